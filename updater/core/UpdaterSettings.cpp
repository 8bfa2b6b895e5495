/*
 * Reads the launcher's settings from INIT/Config.ini and turns the raw strings into decisions.
 * Cargar_INI fills an UpdaterSettings first; archiveMirrors and the two yes/no questions then work
 * on that struct alone, without touching the disk. Unusable values raise no error here: a mirror
 * is refused with a Spanish reason, and an unknown word counts as no.
 */
#include "UpdaterSettings.h"

#include "AsciiText.h"
#include "IniFile.h"

#include <algorithm>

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
    // Ties a section and key to the member that receives the value, so one loop can serve all the
    // plain string settings.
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
        // The field's present value, trimmed, is the default, so what the caller put there before
        // the call stands in for a missing key.
        field = Leer_INI(file, setting.section, setting.key, trimmed(field));
    }
    // From here on the default is empty: a missing key clears what the field held, unlike in the
    // loop above.
    settings.Clave_Publica = std::string(trimmed(Leer_INI(file, "KORVEN", "Clave_Publica", "")));
    settings.Archivos_sin_reparar =
        std::string(trimmed(Leer_INI(file, "KORVEN", "Archivos_sin_reparar", "")));
    settings.Actualizacion_fallida =
        std::string(trimmed(Leer_INI(file, "KORVEN", "Actualizacion_fallida", "")));
    // A list of addresses outgrows the 254 characters of one value: read whole.
    const auto ini = IniFile::load(file);
    settings.Espejos = ini ? ini->value("KORVEN", "Espejos").value_or("") : "";
}

ArchiveMirrors archiveMirrors(const UpdaterSettings& settings)
{
    ArchiveMirrors mirrors;
    std::string_view rest = settings.Espejos;
    constexpr std::string_view blanks = " \t";
    while (true) {
        const auto first = rest.find_first_not_of(blanks);
        if (first == std::string_view::npos)
            break;
        rest.remove_prefix(first);
        // With no blank left, find_first_of gives npos and substr takes the whole rest. The
        // address is never empty here, so each pass shortens the rest and the loop ends.
        const std::string address(rest.substr(0, rest.find_first_of(blanks)));
        rest.remove_prefix(address.size());

        const auto leftOut = [&](const std::string& why) {
            mirrors.refused.push_back("Se deja fuera el espejo «" + address +
                                      "» de INIT\\Config.ini: " + why + ".");
        };
        const std::string_view text = address;
        const auto scheme = text.find("://");
        const std::string_view name =
            scheme == std::string_view::npos ? std::string_view() : text.substr(0, scheme);
        const std::string_view afterScheme =
            scheme == std::string_view::npos ? std::string_view() : text.substr(scheme + 3);
        if (!equalsIgnoringAsciiCase(name, "http") && !equalsIgnoringAsciiCase(name, "https"))
            leftOut("no es una dirección http:// ni https://");
        else if (afterScheme.empty() || afterScheme.front() == '/')
            leftOut("no nombra ningún servidor");
        else if (!text.ends_with('/'))
            leftOut("no termina en «/»");
        else if (address == settings.INI_Update_url ||
                 std::find(mirrors.addresses.begin(), mirrors.addresses.end(), address) !=
                     mirrors.addresses.end())
            leftOut(address == settings.INI_Update_url
                        ? "es la propia Update_url, a la que siempre se acude la última"
                        : "ya está en la lista");
        else
            mirrors.addresses.push_back(address);
    }
    return mirrors;
}

bool unrepairedFilesBlockPlay(const UpdaterSettings& settings)
{
    // Empty or any other word gives false, so blocking must be asked for explicitly.
    return equalsIgnoringAsciiCase(settings.Archivos_sin_reparar, "bloquear");
}

bool failedUpdateAllowsPlay(const UpdaterSettings& settings)
{
    return equalsIgnoringAsciiCase(settings.Actualizacion_fallida, "permitir");
}

} // namespace kestrova::updater
