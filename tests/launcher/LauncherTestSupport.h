#pragma once

// Shared fixtures of the launcher's screen tests: a scratch application
// folder (its path has a space) and a settings store of its own.
#include "ConfigTrailer.h"
#include "FileRegistry.h"
#include "GameSettingsKeys.h"
#include "PropertyBlock.h"
#include "Registro.h"
#include "Utf8Path.h"
#include "WindowServices.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QString>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <memory>

namespace launcher_test {

inline QString toQString(const std::filesystem::path& path)
{
    return QString::fromStdString(kestrova::utf8FromPath(path));
}

/// The launcher's window services for a test: `registry` and `shell`, news
/// panes that are plain labels naming their address (no browser engine), a
/// dialog runner that only shows the dialog and returns at once, and an end
/// of the program that does nothing; a test replaces what it looks at.
inline kestrova::WindowServices testServices(kestrova::RegistryBackend& registry,
                                             kestrova::Shell* shell = nullptr)
{
    kestrova::WindowServices services;
    services.registry = &registry;
    services.shell = shell;
    services.newsPane = [](QWidget* parent, const QString& address) { return new QLabel(address, parent); };
    services.runDialog = [](QDialog& dialog) {
        dialog.show();
        return dialog.result();
    };
    services.endProgram = [](int) {};
    return services;
}

class Scratch {
public:
    Scratch()
    {
        root = kestrova::pathFromUtf8(m_dir.path().toStdString());
        appFolder = root / "carpeta del juego";
        std::filesystem::create_directories(appFolder);
        registry = std::make_unique<kestrova::FileRegistry>(root / "registry.reg");
    }

    /// Creates the game's settings key, as the game client would.
    void createSettingsKey()
    {
        kestrova::RegKey key = 0;
        registry->createKey(kestrova::reg::kCurrentUser, kestrova::kGameSettingsKeyPath, key);
        registry->closeKey(key);
    }

    void store(std::string_view name, const kestrova::TaggedValue& value, std::uint32_t type)
    {
        kestrova::Registro::SetRegSetting(*registry, kestrova::reg::kCurrentUser,
                                          kestrova::kGameSettingsKeyPath, name, value,
                                          static_cast<std::int32_t>(type));
    }

    kestrova::TaggedValue stored(std::string_view name)
    {
        return kestrova::Registro::GetRegSetting(*registry, kestrova::reg::kCurrentUser,
                                                 kestrova::kGameSettingsKeyPath, name);
    }

    /// A launcher file in the application folder; with entries, it carries them as its trailer.
    QString launcherFile(const std::vector<kestrova::launcher::PropertyEntry>& entries = {})
    {
        const auto path = appFolder / "skinrunner";
        std::string bytes(4096, '\x90');
        if (!entries.empty())
            bytes = *kestrova::launcher::replaceConfigTrailer(
                bytes, *kestrova::launcher::buildPropertyBlock(entries));
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return toQString(path);
    }

    std::string registryBytes() const
    {
        std::ifstream in(root / "registry.reg", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path root;
    std::filesystem::path appFolder;
    std::unique_ptr<kestrova::FileRegistry> registry;

private:
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/kestrova launcher-XXXXXX")};
};

} // namespace launcher_test
