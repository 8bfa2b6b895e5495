#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::updater {

/// The updater's settings record, filled once at start from INIT\Config.ini.
/// Each member keeps the name of the hidden field that held it in the original
/// window and starts as "Text1", which is what a missing or empty key leaves.
struct UpdaterSettings {
    std::string INI_Update_url = "Text1";
    std::string INI_Noticia_izquierda = "Text1";
    std::string INI_Noticia_derecha = "Text1";
    std::string INI_Nombre_Main = "Text1";
    std::string INI_Url_Web = "Text1";
    std::string INI_Url_Facebook = "Text1";
    std::string INI_Url_Foro = "Text1";
    /// Optional: the operator's Ed25519 public key (base64). When present,
    /// every version file and patch must carry a valid signature.
    std::string Clave_Publica;
    /// Optional: "bloquear" keeps the game from starting while files the
    /// patches wrote are missing or damaged and could not be fetched again;
    /// anything else lets it start with a warning.
    std::string Archivos_sin_reparar;
    /// Optional: "permitir" lets the game start after an update that failed
    /// (with the version the client has, and a warning in the log); anything
    /// else keeps it from starting until an update succeeds.
    std::string Actualizacion_fallida;
    /// Optional: the mirrors of the patch archives, addresses separated by
    /// blanks, read whole (see archiveMirrors).
    std::string Espejos;
};

/// The mirrors `Espejos` lists, in its order, and why any was left out.
struct ArchiveMirrors {
    /// Each an http:// or https:// address ending with "/", laid out like
    /// Update_url (update/Parche<N>.zip below it).
    std::vector<std::string> addresses;
    /// One Spanish line for the run log per address left out.
    std::vector<std::string> refused;
};

/// The settings' mirrors: an address that is not http:// or https://, names
/// no server, does not end with "/", or is already listed (Update_url
/// among them) is left out, saying why.
ArchiveMirrors archiveMirrors(const UpdaterSettings& settings);

/// Whether the settings have files left unrepaired block the game.
bool unrepairedFilesBlockPlay(const UpdaterSettings& settings);

/// Whether the settings let the game start after a failed update.
bool failedUpdateAllowsPlay(const UpdaterSettings& settings);

/// INIT/Config.ini under the application folder (the running executable's folder).
std::filesystem::path configFilePath(const std::filesystem::path& applicationFolder);

/// One value of an INI file: `defaultValue` when the file, section or key is
/// missing or the value is empty, otherwise the value's first 254 characters.
std::string Leer_INI(const std::filesystem::path& file, std::string_view section, std::string_view key,
                     std::string_view defaultValue);

/// Fills the seven settings from INIT/Config.ini; a setting the file does not
/// give keeps its current text, without leading and trailing spaces.
void Cargar_INI(const std::filesystem::path& applicationFolder, UpdaterSettings& settings);

} // namespace kestrova::updater
