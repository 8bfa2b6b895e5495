/*
 * Starts the game with CreateProcessW and returns at once. The program is passed twice: as the
 * application name, which decides what is run, and quoted at the head of the command line, where
 * the game expects its own name before the arguments.
 */
#include "GameProcess.h"

#include "TextEncoding.h"
#include "Utf8Path.h"

#include <windows.h>

#include <vector>

namespace kestrova::launcher {

bool startGameProcess(const GameCommandLine& line, const std::filesystem::path& workingFolder,
                      std::string* error)
{
    // The program path is quoted: a folder such as "C:\Mis Juegos" must not
    // make Windows try "C:\Mis.exe" first.
    std::wstring commandLine = utf8ToWide(buildWindowsCommandLine(line.program, line.arguments));
    // CreateProcessW may write into the command line, so it gets a modifiable, null-terminated
    // copy.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    const std::wstring program = utf8ToWide(line.program);
    const std::wstring folder = workingFolder.wstring();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    // Without a working folder the null makes the game inherit the launcher's current one. No
    // handles are inherited (FALSE).
    if (!CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        if (error)
            *error = "CreateProcess falló con el código " + std::to_string(GetLastError());
        return false;
    }
    // Closing the handles does not end the game; keeping them would leak them, as nothing waits on
    // it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace kestrova::launcher
