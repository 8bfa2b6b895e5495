// Times the parsers that read what a player's disk holds, on inputs built to
// make a careless parser slow or hungry: the settings store (registry.reg)
// and the configuration trailer's property block.
// Prints one line per case: milliseconds and the growth of the peak resident
// memory. Run by run-parsers.sh; never part of the test suite.
#include "PropertyBlock.h"
#include "RegFile.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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

void put16(std::string& out, std::uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8 & 0xFF));
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

/// A 512 KiB block whose entries start every 12 bytes, each linked to the
/// next and naming a name that runs to the end of the block, the last one
/// closing the ring: a walk that reads every entry would decode the block
/// tens of thousands of times over.
std::string overlappingBlock()
{
    constexpr std::size_t size = 512 * 1024;
    std::string block;
    put32(block, kestrova::launcher::kPropertyBlockSignature);
    put32(block, size);
    while (block.size() + 12 + 16 <= size) {
        const std::size_t units = std::min<std::size_t>(0xFFFF, (size - block.size() - 16) / 2);
        const bool last = block.size() + 12 + 12 + 16 > size;
        put16(block, kestrova::launcher::kIntegerType);
        put16(block, static_cast<std::uint32_t>(units)); // name length in UTF-16 units
        put32(block, 0);                                 // hash
        put32(block, last ? 0 : 12);                     // link: the next entry starts inside this one's name
    }
    block.resize(size, '\0');
    return block;
}

/// A well-formed 512 KiB block of small entries, for comparison.
std::string manyEntriesBlock()
{
    std::vector<kestrova::launcher::PropertyEntry> entries;
    for (int i = 0; i < 12000; ++i)
        entries.push_back({"name" + std::to_string(i), std::string("value")});
    return kestrova::launcher::buildPropertyBlock(entries).value_or("");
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

    const std::string overlapping = overlappingBlock();
    measure("trailer: 512 KiB block of entries overlapping every 12 bytes", overlapping.size(),
            [&] { sink = sink + launcher::parsePropertyBlock(overlapping).entries.size(); });
    const std::string manyEntries = manyEntriesBlock();
    measure("trailer: 512 KiB block of 12,000 entries, parse and 5 lookups", manyEntries.size(), [&] {
        const launcher::PropertyBlock block = launcher::parsePropertyBlock(manyEntries);
        for (const char* name : {"Lpage", "Rpage", "RunString", "SitioWeb", "Foro"})
            sink = sink + launcher::ReadConfigValue(block, name).size();
        sink = sink + block.entries.size();
    });
    return sink == 0 ? 1 : 0;
}
