/*
 * Turns two kinds of launcher setting into something that can be opened: a program path resolved
 * against the client folder, and a link judged by its scheme and host without any network access.
 */
#include "LaunchTargets.h"

#include "AsciiText.h"
#include "Utf8Path.h"

#include <string>

namespace kestrova::updater {

namespace fs = std::filesystem;

fs::path gameExecutablePath(const fs::path& applicationFolder, std::string_view nombreMain)
{
    std::string name(nombreMain);
    for (char& c : name)
        if (c == '\\')
            c = '/';
    const fs::path asWritten = pathFromUtf8(name);
    if (asWritten.has_root_name() || (asWritten.is_absolute() && !nombreMain.starts_with('\\')))
        return asWritten.lexically_normal();
    // Joining a path that begins with a separator would drop applicationFolder, so leading ones
    // are cut: "\bin\a.exe" gives bin/a.exe below the folder.
    const std::size_t first = name.find_first_not_of('/');
    return applicationFolder / pathFromUtf8(first == std::string::npos ? "" : name.substr(first));
}

bool isWebAddress(std::string_view setting)
{
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (setting.size() <= scheme.size() ||
            !equalsIgnoringAsciiCase(setting.substr(0, scheme.size()), scheme))
            continue;
        // The host runs up to the first "/", "?" or "#"; it must not be empty
        // and must hold no blank.
        const std::string_view rest = setting.substr(scheme.size());
        const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
        return !host.empty() && host.find_first_of(" \t\r\n") == std::string_view::npos;
    }
    return false;
}

} // namespace kestrova::updater
