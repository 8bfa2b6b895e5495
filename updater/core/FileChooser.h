#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::updater {

/// Open-file dialog flag: the player may choose several files.
inline constexpr std::int32_t OFN_ALLOWMULTISELECT = 0x200;

/// What an open-file dialog is asked to show.
struct FileChooserRequest {
    struct FilterEntry {
        std::string description; ///< e.g. "Todos los Archivos (*.*)"
        std::string pattern;     ///< e.g. "*.*", or several joined by ';'
    };

    std::int32_t owner = 0;           ///< owner window handle, 0 for none
    std::string title;                ///< never empty
    std::vector<FilterEntry> filters; ///< as stored; the default one when none was set
    std::int32_t filterIndex = 0;     ///< filter selected when the dialog opens
    std::string fileName;             ///< initial file name
    std::string fileTitle;            ///< initial file title
    std::string initialDir;           ///< initial folder
    std::int32_t flags = 0;           ///< e.g. OFN_ALLOWMULTISELECT
    std::string defaultExt;           ///< appended when the player types a name without one
};

/// The dialog's three buffers after the player chose. The file buffer holds
/// one full path ended by NUL, or, for several files chosen together, the folder
/// and each name, every one followed by NUL, with one more NUL at the end.
struct FileChooserResult {
    std::string fileBuffer;
    std::string fileTitleBuffer;
    std::string initialDirBuffer;

    /// The buffers for the files the player chose in `folder` (at least one name).
    static FileChooserResult fromSelection(const FileChooserRequest& request, std::string_view folder,
                                           const std::vector<std::string>& names);
};

/// The seam between cFileOpR and the platform's open-file dialog.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    /// Shows the dialog and waits for the player. Returns nothing when the
    /// player cancelled or the dialog failed.
    virtual std::optional<FileChooserResult> chooseFiles(const FileChooserRequest& request) = 0;
};

} // namespace kestrova::updater
