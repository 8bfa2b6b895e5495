// Stands in for the game: writes the program path, arguments and working
// folder it was started with to GAME_START_RECORD, one "key=value" a line.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
// windows.h first: shellapi.h needs its declarations.
#include <windows.h>

#include <shellapi.h>

static std::string utf8(const wchar_t* text)
{
    // With a length of -1 the size counts the terminating zero, so the string is made one shorter:
    // "ab" reports 3 and gets 2 characters. A failed conversion reports 0 and gives an empty
    // string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}
#endif

int main(int argc, char** argv)
{
    const char* target = std::getenv("GAME_START_RECORD");
    // Without a target there is nowhere to report to, so the exit code is the only sign.
    if (!target)
        return 2;
    std::vector<std::string> arguments;
    std::string program;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    // The wide command line is used because the narrow argv cannot hold every character. Index 0
    // is the program and is skipped.
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i)
        arguments.push_back(utf8(wide[i]));
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    program = utf8(path);
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    const std::string workingFolder = utf8(folder);
#else
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    // Asks the system which file is running, instead of relying on argv[0], which the starter
    // chooses.
    program = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string workingFolder = std::filesystem::current_path().string();
#endif
    // The inner block closes the stream before the rename, so the final name only appears once
    // everything is written.
    const std::string temporary = std::string(target) + ".part";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << "program=" << program << "\n";
        out << "cwd=" << workingFolder << "\n";
        for (const auto& argument : arguments)
            out << "arg=" << argument << "\n";
    }
    std::rename(temporary.c_str(), target);
    return 0;
}
