/*
 * Checks who owns the end of a download when the next patch is fetched while the one before is
 * still being applied. A test starts the prefetch for a patch number, feeds it ends built by hand
 * through hold, and then calls takeOver or stop. A true from hold means the prefetch has kept the
 * end; a false means the caller must treat it as the current patch's. Both takeOver and stop leave
 * the prefetch idle, so an end that comes after them is refused.
 */
#include "NextPatchPrefetch.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kestrova::updater;

namespace {

/// Counts what the prefetch asks of the transfer: only ever to stop.
class CountingTransfer final : public Transfer {
public:
    void probe(const std::string&, const std::filesystem::path&, std::function<void()>) override {}
    void fetchText(const std::string&, std::function<void(std::optional<std::string>)>) override {}
    void startDownload(const std::string&, const std::filesystem::path&, const std::optional<ResumePoint>&,
                       std::optional<std::int64_t>, DownloadListener&) override
    {
    }
    void fetchRange(const RangeRequest&, std::function<void(const RangeAnswer&)>) override {}
    void fetchRangeToFile(const RangeRequest&, const std::filesystem::path&,
                          std::function<void(const RangeAnswer&)>) override
    {
    }
    // Tests compare the exact count, so a second cancel for one stop fails just as a missing one
    // does.
    void cancel() override { ++cancels; }
    int cancels = 0;
};

const TransferFailure cut{TransferFailure::Kind::Connection, "cut", TransferFailure::Reason::ConnectionLost};

TEST(NextPatchPrefetchTest, WithNothingAheadEveryEndIsTheCurrentPatchsOwn)
{
    NextPatchPrefetch prefetch;
    EXPECT_FALSE(prefetch.running());
    // With no start before it, hold refuses a good end and a failed one alike.
    EXPECT_FALSE(prefetch.hold(DownloadEnd::finished(3000)));
    EXPECT_FALSE(prefetch.hold(DownloadEnd::failed(cut)));
    EXPECT_FALSE(prefetch.takeOver().has_value());
}

TEST(NextPatchPrefetchTest, AnEndThatComesWhileThePatchBeforeIsAppliedIsHandedOverOnce)
{
    const struct {
        const char* what;
        DownloadEnd end;
    } cases[] = {
        {"a whole body", DownloadEnd::finished(3000)},
        {"a broken connection", DownloadEnd::failed(cut)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NextPatchPrefetch prefetch;
        prefetch.start(7);
        ASSERT_TRUE(prefetch.running());
        EXPECT_EQ(prefetch.patch(), 7);
        EXPECT_TRUE(prefetch.hold(c.end));
        // The state lasts from start until takeOver or stop, not until the transfer ends. It must
        // not be read as "bytes are still arriving".
        EXPECT_TRUE(prefetch.running()) << "an ended download waits to be looked at";

        const auto handed = prefetch.takeOver();
        ASSERT_TRUE(handed.has_value());
        EXPECT_EQ(handed->bytesWritten, c.end.bytesWritten);
        ASSERT_EQ(handed->failure.has_value(), c.end.failure.has_value());
        if (handed->failure) {
            EXPECT_EQ(handed->failure->reason, TransferFailure::Reason::ConnectionLost);
            EXPECT_EQ(handed->failure->description, "cut");
        }
        EXPECT_FALSE(prefetch.running());
        EXPECT_FALSE(prefetch.takeOver().has_value()) << "handed over twice";
        EXPECT_FALSE(prefetch.hold(DownloadEnd::finished(1))) << "the next end is the current patch's own";
    }
}

TEST(NextPatchPrefetchTest, ADownloadStillRunningWhenThePatchBeforeIsInPlaceEndsAsItsOwn)
{
    NextPatchPrefetch prefetch;
    prefetch.start(7);
    // An empty result means either that nothing was ahead or that the download has not ended yet.
    // This is the second case, and the call still gives up the claim on the download. A caller
    // that needs to tell the two apart must ask running first.
    EXPECT_FALSE(prefetch.takeOver().has_value());
    EXPECT_FALSE(prefetch.running());
    EXPECT_FALSE(prefetch.hold(DownloadEnd::finished(3000))) << "its end now belongs to the current patch";
}

TEST(NextPatchPrefetchTest, StoppingStopsTheTransferOnlyWhileItWorksForTheDownloadAhead)
{
    const struct {
        const char* what;
        bool start;
        // The end fed in before stop, if there is one. A held end means the transfer has finished
        // with this download, so the expected count falls from 1 to 0.
        std::optional<DownloadEnd> endBefore;
        int cancels;
    } cases[] = {
        {"nothing ahead", false, std::nullopt, 0},
        {"still downloading", true, std::nullopt, 1},
        {"already finished", true, DownloadEnd::finished(3000), 0},
        {"already failed", true, DownloadEnd::failed(cut), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CountingTransfer transfer;
        NextPatchPrefetch prefetch;
        if (c.start)
            prefetch.start(9);
        if (c.endBefore)
            prefetch.hold(*c.endBefore);
        prefetch.stop(transfer);
        EXPECT_EQ(transfer.cancels, c.cancels);
        EXPECT_FALSE(prefetch.running());
        EXPECT_FALSE(prefetch.takeOver().has_value()) << "a stopped download's end is dropped unseen";
    }
}

TEST(NextPatchPrefetchTest, ANewDownloadAheadForgetsHowTheLastOneEnded)
{
    NextPatchPrefetch prefetch;
    prefetch.start(7);
    prefetch.hold(DownloadEnd::failed(cut));
    // A start over a held end replaces it. If the failure of patch 7 stayed, takeOver would report
    // it as the end of patch 8.
    prefetch.start(8);
    EXPECT_EQ(prefetch.patch(), 8);
    EXPECT_FALSE(prefetch.takeOver().has_value());
}

} // namespace
