/*
 * Packs the names chosen in an open-file dialog into NUL-terminated buffers, as a folder and its
 * names or as one joined path.
 */
#include "FileChooser.h"

#include "Utf8Path.h"

namespace kestrova::updater {

FileChooserResult FileChooserResult::fromSelection(const FileChooserRequest& request, std::string_view folder,
                                                   const std::vector<std::string>& names)
{
    FileChooserResult result;
    result.initialDirBuffer = request.initialDir;
    // Without the flag, several names fall through and only the first is kept. The title buffer
    // stays empty for a multiple choice.
    if (names.size() > 1 && (request.flags & OFN_ALLOWMULTISELECT)) {
        result.fileBuffer = std::string(folder) + '\0';
        for (const auto& name : names)
            result.fileBuffer += name + '\0';
        result.fileBuffer += '\0';
        return result;
    }
    if (names.empty())
        return result;
    result.fileBuffer = utf8FromPath(pathFromUtf8(folder) / pathFromUtf8(names.front())) + '\0';
    result.fileTitleBuffer = names.front() + '\0';
    return result;
}

} // namespace kestrova::updater
