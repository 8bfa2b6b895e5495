// The look at the client's recorded files: the quick look (a query per file)
// and the full check (every byte hashed), timed over a folder the script made.
//
// Usage: repair_bench <client folder>
// Every file under the folder is recorded first (as the patches would have),
// then the quick look and the full check run, best of a few runs each.
#include "ClientFilesOnDisk.h"
#include "FileDigest.h"
#include "FileRecord.h"
#include "Utf8Path.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;
using namespace kestrova::updater;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: repair_bench <client folder>\n");
        return 2;
    }
    const fs::path client = argv[1];
    FileRecord record;
    std::uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(client)) {
        if (!entry.is_regular_file())
            continue;
        const std::string path =
            kestrova::utf8FromPath(fs::relative(entry.path(), client).generic_u8string());
        const auto digest = sha256OfFile(entry.path());
        if (!digest) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        record.put({path, entry.file_size(), recordedTime(entry.last_write_time()), *digest, 1});
        bytes += entry.file_size();
    }

    double quickBest = 1e9;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        const auto damaged = quickCheck(record, client);
        quickBest = std::min(quickBest, std::chrono::duration<double>(Clock::now() - start).count());
        if (!damaged.empty()) {
            std::fprintf(stderr, "the quick look found %zu damaged files in an untouched folder\n",
                         damaged.size());
            return 1;
        }
    }
    ClientFilesOnDisk files;
    double fullBest = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        const auto damaged = files.fullCheck(client, record, {});
        fullBest = std::min(fullBest, std::chrono::duration<double>(Clock::now() - start).count());
        if (!damaged.empty()) {
            std::fprintf(stderr, "the full check found %zu damaged files in an untouched folder\n",
                         damaged.size());
            return 1;
        }
    }
    std::printf("files %zu bytes %llu quick_s %.4f full_s %.3f\n", record.size(),
                static_cast<unsigned long long>(bytes), quickBest, fullBest);
    return 0;
}
