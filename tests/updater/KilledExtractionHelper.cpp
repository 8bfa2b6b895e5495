// Extracts an archive over a folder and kills itself (SIGKILL, on Windows
// TerminateProcess with exit code 9: nothing cleaned up) right after the given rename: how a crash or a
// player ending the process in the middle of an extraction leaves the client folder. With a version, it is
// placed with the patch as the update check places it. With KESTROVA_TEST_NO_SWAP set, no file is swapped in
// one step: a replaced file goes as on Windows.
#include "VersionFile.h"
#include "modUnzip.h"

#include <clocale>
#ifdef _WIN32
#include <windows.h>
#endif
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s ARCHIVE TARGET_FOLDER KILL_AFTER_MOVE [VERSION]\n", argv[0]);
        return 2;
    }
    // As in the program, where Qt takes the locale from the environment; libarchive
    // needs it to convert non-ASCII names.
    std::setlocale(LC_ALL, "C.UTF-8");
    if (std::getenv("KESTROVA_TEST_NO_SWAP"))
        kestrova::updater::modUnzip::setSwapAllowed(false);
    const std::size_t killAfter = std::stoul(argv[3]);
    kestrova::updater::modUnzip::setAfterMoveObserver([killAfter](std::size_t move) {
        if (move == killAfter) {
#ifdef _WIN32
            ::TerminateProcess(::GetCurrentProcess(), 9);
#else
            std::raise(SIGKILL);
#endif
        }
    });
    std::vector<kestrova::updater::OwnFile> alongside;
    if (argc == 5)
        alongside.push_back(
            {std::string(kestrova::updater::kVersionRecordPath),
             kestrova::updater::versionFileBytes(static_cast<std::int16_t>(std::stoi(argv[4])))});
    kestrova::updater::ApplyReport report;
    if (!kestrova::updater::modUnzip::Descomprimir(argv[1], argv[2], report, nullptr, {alongside})) {
        std::fprintf(stderr, "Unzip: %s\n", report.description.c_str());
        return 1;
    }
    return 0; // never killed: fewer moves than asked for
}
