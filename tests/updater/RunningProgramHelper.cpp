// A program that stays running, for the tests of patches over a running
// program: it creates the file named by its first argument once it is up,
// then waits until the file named by its second argument appears, at most
// 60 seconds. With a third argument it holds that file open meanwhile,
// sharing only reading, as a game holds its own files.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
        return 2;
    HANDLE held = INVALID_HANDLE_VALUE;
    if (argc == 4) {
        held = ::CreateFileW(std::filesystem::path(argv[3]).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE)
            return 4;
    }
    std::ofstream(argv[1]) << "running";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(argv[2])) {
        if (std::chrono::steady_clock::now() > deadline)
            return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (held != INVALID_HANDLE_VALUE)
        ::CloseHandle(held);
    return 0;
}
