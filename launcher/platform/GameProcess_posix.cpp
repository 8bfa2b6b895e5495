/*
 * Starts the game through two forks, so that it is no child of the launcher and leaves no zombie
 * for it to collect. The process that calls exec sends an error number back through a pipe when
 * changing folder or exec fails; the launcher turns it into the error text, and reports success
 * when none arrives.
 */
#include "GameProcess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kestrova::launcher {

bool startGameProcess(const GameCommandLine& line, const std::filesystem::path& workingFolder,
                      std::string* error)
{
    std::vector<std::string> words{line.program};
    words.insert(words.end(), line.arguments.begin(), line.arguments.end());
    std::vector<char*> argv;
    // These pointers refer into `words`, which must not change from here on.
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string folder = workingFolder.string();

    // The grandchild runs the game on its own; a close-on-exec pipe tells us
    // whether exec worked, without waiting for the game.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        int failure = 0;
        // The folder changes before exec, so a relative program path is resolved against the
        // working folder.
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            failure = errno;
        else {
            ::execv(argv[0], argv.data());
            failure = errno;
        }
        [[maybe_unused]] const auto written = ::write(report[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    ::waitpid(child, nullptr, 0);
    int failure = 0;
    // A successful exec closes the write end and the read returns 0 bytes. The parent's own copy
    // has to be closed first, or the read would never end.
    const auto got = ::read(report[0], &failure, sizeof failure);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        if (error)
            *error = std::strerror(failure);
        return false;
    }
    return true;
}

} // namespace kestrova::launcher
