// A program that stays running, for the test of a patch that replaces the
// launcher while it runs: it creates the file named by its first argument once
// it is up, then waits until the file named by its second argument appears,
// at most 60 seconds.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    std::ofstream(argv[1]) << "running";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(argv[2])) {
        if (std::chrono::steady_clock::now() > deadline)
            return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}
