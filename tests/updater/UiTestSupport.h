#pragma once

// Stand-ins for the edges the updater's windows reach: the settings store,
// the message boxes and the client folder with the default skin.

#include "ForwardingRegistry.h"
#include "GameSettingsKeys.h"
#include "MessageBoxes.h"
#include "Registros.h"
#include "TreeRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

#include <string>
#include <vector>

namespace kestrova::updater::testing {

/// Holds the memory store so that it exists before the forwarding base.
struct MemoryStoreHolder {
    MemoryRegistry m_store;
};

/// A memory store that remembers every value written, in order.
class RecordingRegistry final : private MemoryStoreHolder, public ForwardingRegistry {
public:
    struct Write {
        std::string name;
        std::uint32_t type;
        std::int32_t number; ///< the value of a 4-byte write
        bool operator==(const Write&) const = default;
    };

    RecordingRegistry() : ForwardingRegistry(m_store) {}

    std::int32_t setValue(RegKey key, std::string_view name, std::uint32_t type, const char* data,
                          std::uint32_t size) override
    {
        std::int32_t number = 0;
        if (size == 4)
            std::memcpy(&number, data, 4);
        writes.push_back({std::string(name), type, number});
        return ForwardingRegistry::setValue(key, name, type, data, size);
    }

    /// Stores a number before the test, without recording it.
    void store(std::string_view name, std::int32_t value)
    {
        Registros::Guardar_Registro(m_store, reg::kCurrentUser, kGameSettingsKeyPath, name, value);
    }
    /// Stores a text value before the test, without recording it.
    void storeText(std::string_view name, const std::string& text)
    {
        RegKey key = 0;
        m_store.createKey(reg::kCurrentUser, kGameSettingsKeyPath, key);
        m_store.setValue(key, name, reg::kTypeSz, text.data(), static_cast<std::uint32_t>(text.size()));
        m_store.closeKey(key);
    }
    std::int32_t read(std::string_view name, std::int32_t fallback = -999)
    {
        return Registros::Leer_Registro(m_store, reg::kCurrentUser, kGameSettingsKeyPath, name, fallback);
    }
    bool keyExists()
    {
        RegKey key = 0;
        const bool found = m_store.openKey(reg::kCurrentUser, kGameSettingsKeyPath, reg::kAccessAllBasic,
                                           key) == reg::kSuccess;
        m_store.closeKey(key);
        return found;
    }

    std::vector<Write> writes;
};

/// Message boxes answered at once, remembered.
class RecordingMessages final : public MessageBoxes {
public:
    struct Shown {
        QString text, caption;
        QMessageBox::Icon icon;
    };
    void show(const QString& text, const QString& caption, QMessageBox::Icon icon) override
    {
        shown.push_back({text, caption, icon});
    }
    std::vector<Shown> shown;
};

/// A client folder holding INIT/GRAFICOS with the default skin.
class ClientFolder {
public:
    ClientFolder()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("INIT/GRAFICOS"));
        const QDir skin(QStringLiteral(KESTROVA_DEFAULT_SKIN_DIR));
        for (const QString& name : skin.entryList(QDir::Files))
            QFile::copy(skin.filePath(name), path(QStringLiteral("INIT/GRAFICOS/") + name));
    }
    QString path() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    void write(const QString& relative, const QByteArray& bytes) const
    {
        QFile file(path(relative));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace kestrova::updater::testing
