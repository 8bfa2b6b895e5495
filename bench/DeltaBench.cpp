// The synthetic game pack of bench/run-delta.sh, and applying a difference to it as the launcher will.
//
//   delta_bench pack <file> <MiB>                    a pack of 4 KiB records (id, version, payload)
//   delta_bench rewrite <old> <new> <per-mille>      the next version: that share of its records rewritten
//   delta_bench apply <old> <difference> <new>       applies a difference, streaming
//
// Deterministic: the same arguments give the same bytes on every run.
#include "DifferenceApply.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t recordBytes = 4096;

std::uint64_t mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Record `id` at `version`: a small header, then bytes that do not compress.
void fillRecord(std::vector<char>& record, std::uint64_t id, std::uint64_t version)
{
    std::uint64_t state = mix(id * 1000003u + version);
    std::memcpy(record.data(), &id, sizeof id);
    std::memcpy(record.data() + 8, &version, sizeof version);
    for (std::size_t at = 16; at < record.size(); at += 8) {
        state = mix(state);
        std::memcpy(record.data() + at, &state, 8);
    }
}

int pack(const char* file, std::uint64_t mebibytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<char> record(recordBytes);
    const std::uint64_t records = mebibytes * 1024 * 1024 / recordBytes;
    for (std::uint64_t id = 0; id < records; ++id) {
        fillRecord(record, id, 0);
        out.write(record.data(), static_cast<std::streamsize>(record.size()));
    }
    return out ? 0 : 1;
}

int rewrite(const char* from, const char* to, std::uint64_t perMille)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::vector<char> record(recordBytes);
    for (std::uint64_t id = 0; in.read(record.data(), static_cast<std::streamsize>(record.size())); ++id) {
        if (mix(id ^ 0x5eed) % 1000 < perMille)
            fillRecord(record, id, 1);
        out.write(record.data(), static_cast<std::streamsize>(record.size()));
    }
    return out ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "pack" && argc == 4)
        return pack(argv[2], std::stoull(argv[3]));
    if (command == "rewrite" && argc == 5)
        return rewrite(argv[2], argv[3], std::stoull(argv[4]));
    if (command == "apply" && argc == 5) {
        const std::string problem = kestrova::updater::delta::applyDifference(argv[2], argv[3], argv[4]);
        if (!problem.empty()) {
            std::cerr << "delta_bench: " << problem << "\n";
            return 1;
        }
        return 0;
    }
    std::cerr << "uso: delta_bench pack <archivo> <MiB> | rewrite <viejo> <nuevo> <por-mil> | "
                 "apply <viejo> <diferencia> <nuevo>\n";
    return 2;
}
