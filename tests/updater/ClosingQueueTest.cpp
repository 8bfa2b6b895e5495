// Written files closed on threads of their own: each one whole and dated
// once finish() returns, and a close that fails reported in the file's place.
#include "ClosingQueue.h"

#include "ScratchFolder.h"
#include "ZipFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace fs = std::filesystem;
using namespace kestrova::testing;
using kestrova::updater::ClosingQueue;
using kestrova::updater::ExtractionFailure;
using kestrova::updater::StagedFile;

namespace {

// Many files through few closers and a short queue, some of them on
// /dev/full: their bytes wait in the stream's buffer until the close, which
// then fails as a full disk makes it fail.
TEST(ClosingQueueTest, ClosesAndDatesEveryFileAndReportsEachFailedCloseInItsPlace)
{
    ScratchFolder temp;
    constexpr std::size_t kFiles = 200;
    const std::set<std::size_t> failing = {3, 77, 150};
    std::mutex mutex;
    std::map<std::size_t, ExtractionFailure> failed;
    const std::time_t date = 1'500'000'000;
    std::vector<StagedFile> files(kFiles);
    {
        ClosingQueue closing(3, 4, [&](std::size_t order, ExtractionFailure failure) {
            const std::lock_guard lock(mutex);
            failed.emplace(order, std::move(failure));
        });
        for (std::size_t i = 0; i < kFiles; ++i) {
            StagedFile& staged = files[i];
            staged.relativePath = "Data/f" + std::to_string(i) + ".dat";
            staged.file =
                failing.contains(i) ? fs::path("/dev/full") : temp.path() / ("f" + std::to_string(i));
            staged.modified = date;
            std::ofstream out(staged.file, std::ios::binary | std::ios::trunc);
            out << "bytes of " << i;
            ASSERT_TRUE(out) << "the bytes must still be in the stream's buffer";
            closing.close(std::move(out), staged, i);
        }
        closing.finish();
        // Every close has ended: nothing is reported any more after this.
        const std::lock_guard lock(mutex);
        ASSERT_EQ(failed.size(), failing.size());
    }
    for (const std::size_t i : failing) {
        ASSERT_TRUE(failed.contains(i)) << i;
        EXPECT_EQ(failed[i].kind, ExtractionFailure::Kind::EntryNotWritten);
        EXPECT_EQ(failed[i].subject, files[i].relativePath);
    }
    for (std::size_t i = 0; i < kFiles; ++i) {
        if (failing.contains(i))
            continue;
        SCOPED_TRACE(i);
        EXPECT_EQ(readBytes(files[i].file), "bytes of " + std::to_string(i));
        const auto written = fs::last_write_time(files[i].file);
        EXPECT_EQ(std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written)), date);
    }
}

} // namespace
