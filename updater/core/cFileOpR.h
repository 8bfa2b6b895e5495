// cFileOpR: patchwarden's file and INI helpers, path separators and the open-file dialog's rules.
#pragma once

#include "FileChooser.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::updater {

/// The last failure of a dialog call: number, where it happened, what it was.
/// A number of 0 means no failure.
struct ErrorRecord {
    std::int32_t number = 0;
    std::string source;
    std::string description;
};

/// Arguments of ShowOpen; each one left out keeps the matching field as it is.
struct ShowOpenArguments {
    std::optional<std::string> vFileName = {};
    std::optional<std::string> vTitle = {};
    std::optional<std::string> vFilter = {};
    std::optional<std::int32_t> vFlags = {};
    std::optional<std::int32_t> vhWnd = {};
};

/// General file chores of the updater: INI values, path splitting, character
/// replacement and the open-file dialog. Paths given as strings are UTF-8 and
/// use "\" as their separator where a routine splits or joins them.
class cFileOpR {
public:
    std::int32_t hWnd = 0;    ///< owner window of the open-file dialog
    std::string DialogTitle;  ///< "Abrir" when empty as the dialog is shown
    bool CancelError = false; ///< a cancelled dialog fills the error record
    std::int32_t Flags = 0;   ///< dialog flags, passed on unchanged
    std::string DefaultExt;
    std::string FileName;  ///< in: initial name; out: the chosen file(s)
    std::string FileTitle; ///< in: initial title; out: the chosen name without folder
    std::int32_t FilterIndex = 0;
    std::string InitDir; ///< in: initial folder; out: as the dialog left it

    /// Removes a key, or the whole section when `sKey` is empty. Returns false
    /// when an existing file could not be rewritten.
    bool DeleteSetting(std::string_view sIniFile, std::string_view sSection, std::string_view sKey);

    /// Splits `sTodo` at its last "\" into `sPath` and `vNombre`; `vExt` gets
    /// what follows the last "." anywhere in the text, or "*" when nothing does.
    static void SplitPath(std::string_view sTodo, std::string& sPath, std::string* vNombre = nullptr,
                          std::string* vExt = nullptr);

    /// `sValor` with every `sCaracter` replaced by `sPoner`, or removed when it
    /// is left out. A `sCaracter` starting with NUL first drops the NULs that
    /// end the text and then replaces only the first character of each match.
    static std::string QuitarCaracterEx(std::string_view sValor, std::string_view sCaracter,
                                        std::optional<std::string_view> sPoner = std::nullopt);

    /// Shows the open-file dialog. True when the player chose a file; the
    /// choice is then in FileName, FileTitle and InitDir.
    bool ShowOpen(const ShowOpenArguments& arguments = {});

    /// Write-only: 1 shows the open-file dialog with no arguments.
    void Action(std::int16_t vNewValue);

    /// Write-only: stores a filter given as "description|pattern|...", or one
    /// already in NUL-separated form; anything else stores no filter.
    void Filter(std::string_view sNewFilter);

    /// A value read with the INI rules: `vDefault` (or "") when the file,
    /// section or key is missing or the value is empty; at most 254 characters.
    std::string LeerIni(std::string_view lpFileName, std::string_view lpAppName, std::string_view lpKeyName,
                        std::optional<std::string_view> vDefault = std::nullopt);
    std::string GetSetting(std::string_view lpFileName, std::string_view lpAppName,
                           std::string_view lpKeyName,
                           std::optional<std::string_view> vDefault = std::nullopt);

    /// Writes a value, creating file, section and key as needed. Returns false
    /// when the file could not be written; it is then left as it was.
    bool GuardarIni(std::string_view lpFileName, std::string_view lpAppName, std::string_view lpKeyName,
                    std::string_view lpString);
    bool SaveSetting(std::string_view lpFileName, std::string_view lpAppName, std::string_view lpKeyName,
                     std::string_view lpString);

    /// Appends "\" to a non-empty path that does not end in one.
    static std::string AddBackSlash(std::string_view sPath);
    /// Drops one "\" from the end of a path.
    static std::string QuitarBackSlash(std::string_view sPath);

    /// Where ShowOpen asks the player; without one, every dialog fails.
    void setFileChooser(std::shared_ptr<FileChooser> chooser) { m_chooser = std::move(chooser); }
    /// Cleared by every ShowOpen, filled when a dialog fails with CancelError set.
    const ErrorRecord& lastError() const { return m_lastError; }
    /// The filter in the dialog's form: description, NUL, pattern, NUL, ..., NUL.
    const std::string& storedFilter() const { return m_filter; }

private:
    FileChooserRequest dialogRequest() const;

    std::string m_filter;
    ErrorRecord m_lastError;
    std::shared_ptr<FileChooser> m_chooser;
};

} // namespace kestrova::updater
