// Times the parsers that read what a player's disk holds, on inputs built to
// make a careless parser slow or hungry: the settings store (registry.reg).
// Prints one line per case: milliseconds and the growth of the peak resident
// memory. Run by run-parsers.sh; never part of the test suite.
#include "RegFile.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void measure(const char* what, std::size_t inputBytes, const std::function<void()>& run)
{
    const long before = peakKilobytes();
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    std::printf("%-58s %8zu bytes in %9.1f ms, peak memory +%ld KiB\n", what, inputBytes, elapsed.count(),
                peakKilobytes() - before);
}

const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
const std::string kKey = "HKEY_CURRENT_USER\\Software\\Kestrova\\Client\\Config";

std::string deepKeyFile(std::size_t nameLength, std::size_t bytes)
{
    std::string path = "HKEY_CURRENT_USER";
    while (path.size() + nameLength + 1 < bytes)
        path += "\\" + std::string(nameLength, 'k');
    return header + "[" + path + "]\r\n\"V\"=dword:00000001\r\n";
}

std::string manyValuesFile(int count)
{
    std::string text = header + "[" + kKey + "]\r\n";
    for (int i = 0; i < count; ++i)
        text += "\"Value" + std::to_string(i) + "\"=dword:00000001\r\n";
    return text;
}

} // namespace

int main()
{
    using namespace kestrova;
    volatile std::size_t sink = 0;

    const std::string deepShort = deepKeyFile(1, 64 * 1024);
    measure("registry.reg: 64 KB key path of one-letter names", deepShort.size(),
            [&] { sink = sink + parseRegFile(deepShort).tree.keys().size(); });

    std::string deepAllowed = header + "[HKEY_CURRENT_USER";
    for (std::size_t level = 1; level < kMaxKeyDepth; ++level)
        deepAllowed += "\\" + std::string(120, 'k');
    deepAllowed += "]\r\n\"V\"=dword:00000001\r\n";
    measure("registry.reg: 512 levels of 120-letter names", deepAllowed.size(), [&] {
        RegistryTree tree = parseRegFile(deepAllowed).tree;
        // What a write does to such a store: create the game's key, write the file.
        tree.addKey(kKey);
        sink = sink + formatRegFile(tree).size();
    });

    const std::string manyValues = manyValuesFile(40000);
    measure("registry.reg: 40,000 values, read", manyValues.size(),
            [&] { sink = sink + parseRegFile(manyValues).tree.keys().size(); });
    measure("registry.reg: 40,000 values, one write", manyValues.size(), [&] {
        RegistryTree tree = parseRegFile(manyValues).tree;
        tree.setValue(kKey, RegistryValue{"WindowMode", 4, std::string("\1\0\0\0", 4)});
        sink = sink + formatRegFile(tree).size();
    });
    return sink == 0 ? 1 : 0;
}
