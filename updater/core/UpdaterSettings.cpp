#include "UpdaterSettings.h"

#include "AsciiText.h"
#include "IniFile.h"

namespace kestrova::updater {

std::filesystem::path configFilePath(const std::filesystem::path& applicationFolder)
{
    return applicationFolder / "INIT" / "Config.ini";
}

std::string Leer_INI(const std::filesystem::path& file, std::string_view section, std::string_view key,
                     std::string_view defaultValue)
{
    return IniFile::readString(file, section, key, defaultValue);
}

void Cargar_INI(const std::filesystem::path& applicationFolder, UpdaterSettings& settings)
{
    struct Setting {
        std::string_view section;
        std::string_view key;
        std::string UpdaterSettings::*field;
    };
    static constexpr Setting kSettings[] = {
        {"KORVEN", "Update_url", &UpdaterSettings::INI_Update_url},
        {"KORVEN", "Noticia_izquierda", &UpdaterSettings::INI_Noticia_izquierda},
        {"KORVEN", "Noticia_derecha", &UpdaterSettings::INI_Noticia_derecha},
        {"KORVEN", "Nombre_Main", &UpdaterSettings::INI_Nombre_Main},
        {"BOTONES", "Url_Web", &UpdaterSettings::INI_Url_Web},
        {"BOTONES", "Url_Facebook", &UpdaterSettings::INI_Url_Facebook},
        {"BOTONES", "Url_Foro", &UpdaterSettings::INI_Url_Foro},
    };
    const auto file = configFilePath(applicationFolder);
    for (const auto& setting : kSettings) {
        auto& field = settings.*setting.field;
        field = Leer_INI(file, setting.section, setting.key, trimmed(field));
    }
    settings.Clave_Publica = std::string(trimmed(Leer_INI(file, "KORVEN", "Clave_Publica", "")));
    settings.Archivos_sin_reparar =
        std::string(trimmed(Leer_INI(file, "KORVEN", "Archivos_sin_reparar", "")));
    settings.Actualizacion_fallida =
        std::string(trimmed(Leer_INI(file, "KORVEN", "Actualizacion_fallida", "")));
}

bool unrepairedFilesBlockPlay(const UpdaterSettings& settings)
{
    return equalsIgnoringAsciiCase(settings.Archivos_sin_reparar, "bloquear");
}

bool failedUpdateAllowsPlay(const UpdaterSettings& settings)
{
    return equalsIgnoringAsciiCase(settings.Actualizacion_fallida, "permitir");
}

} // namespace kestrova::updater
