/*
 * Runs the updater's network client against a local server whose replies are scripted per path. A
 * test sets a reply, starts a download, probe or text fetch, lets the Qt event loop run until a
 * callback reports the end, and then compares three things: what the callbacks said, what lies on
 * disk and which requests the server saw. The fixture shares the limits, the target file, the
 * optional signed length and the server; download() reads them when called, so a test has to set
 * them first. Other tests drive a NetworkTransfer directly, to cancel it, reuse it or give it a
 * foreign address.
 */
#include "NetworkTransfer.h"

#include "AtomicFile.h"
#include "DiskSpace.h"
#include "RandomBytes.h"
#include "ScratchFolder.h"
#include "support/FifoWatchdog.h"
#include "support/PatchServer.h"
#include "support/SmallFileSystem.h"

#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>

namespace fs = std::filesystem;
using kestrova::testing::randomBytes;
using namespace kestrova::updater;
using kestrova::updater::testing::PatchServer;
using kestrova::updater::testing::Reply;

namespace {

// Keeps a transfer's reports so that they can be checked after it has ended. The optional fields
// tell "not reported" apart from a reported zero, and the progress values stay in the order they
// came.
struct RecordingListener final : DownloadListener {
    int startedCalls = 0;
    std::optional<std::int64_t> declared;
    DownloadStart start;
    std::vector<std::int64_t> progress;
    std::optional<std::int64_t> finished;
    std::optional<TransferFailure> failure;

    void downloadStarted(const DownloadStart& s) override
    {
        ++startedCalls;
        start = s;
        // Empty both when no start was reported and when the answer gave no length; startedCalls
        // tells the two apart.
        declared = s.totalLength;
    }
    void downloadProgress(std::int64_t bytes) override { progress.push_back(bytes); }
    void downloadFinished(std::int64_t bytes) override { finished = bytes; }
    void downloadFailed(const TransferFailure& f) override { failure = f; }
    bool ended() const { return finished.has_value() || failure.has_value(); }
};

class NetworkTransferTest : public ::testing::Test {
protected:
    // Short timeouts let a stalled reply fail in under half a second. The cancel tests count on
    // this: their waits of 800 and 600 ms are chosen to outlast the 400 ms idle timeout.
    void SetUp() override
    {
        limits.idleTimeout = std::chrono::milliseconds(400);
        limits.connectTimeout = std::chrono::milliseconds(2000);
    }

    // Runs one download to its end and returns what was reported. The client is new on each call,
    // so two downloads in one test share nothing but the file on disk and the resume point passed
    // in. If the wait runs out, the listener comes back with neither finished nor failure set, and
    // the caller's own assertions fail as well.
    RecordingListener download(const std::string& path,
                               const std::optional<ResumePoint>& resume = std::nullopt)
    {
        NetworkTransfer transfer(limits);
        RecordingListener listener;
        transfer.startDownload(server.url() + path, file, resume, maximum, listener);
        // Even a failure known at once, such as an unwritable file, has to be reported later from
        // the event loop. Callers may then finish their own setup after startDownload() returns.
        EXPECT_FALSE(listener.ended()) << "reported from inside the call";
        // qWaitFor runs the event loop between checks of the condition; without it no callback
        // would be delivered on this thread.
        EXPECT_TRUE(QTest::qWaitFor([&] { return listener.ended(); }, 20000))
            << "waited 20 s for the transfer to end";
        return listener;
    }

    // The placeholder keeps a file that could not be read distinct from an empty one: it is 9
    // characters long, so a check for size 0 fails on it.
    std::string fileBytes() const { return kestrova::readWholeFile(file).value_or("<missing>"); }

    ScratchFolder scratch;
    // Members are initialised in the order of declaration, so scratch has to stay above this line.
    fs::path folder = scratch.path();
    // A stand-by value; tests that call download() point it into their own folder first.
    fs::path file = fs::temp_directory_path() / "unused";
    NetworkTransfer::Limits limits;
    std::optional<std::int64_t> maximum; ///< the signed length download() passes
    PatchServer server;
};

TEST_F(NetworkTransferTest, BodyIsStreamedToTheFileWithRunningTotals)
{
    file = folder / "Parche1.zip.part";
    // 3 MiB + 17 is 3145745 bytes: 48 buffers of 64 KiB and 17 bytes over, so a short last piece
    // is covered too.
    const std::string body = randomBytes(3 * 1024 * 1024 + 17);
    server.set("update/Parche1.zip", Reply::ok(body));
    // A buffer much smaller than the body makes it arrive in several reads, which the progress
    // count below depends on.
    limits.readBufferSize = 64 * 1024;
    const auto result = download("update/Parche1.zip");

    ASSERT_EQ(result.finished, static_cast<std::int64_t>(body.size()))
        << (result.failure ? result.failure->description : "");
    EXPECT_EQ(result.startedCalls, 1);
    EXPECT_EQ(result.declared, static_cast<std::int64_t>(body.size()));
    const std::string stored = fileBytes();
    // The form with four iterators stops at the end of the shorter range, so a truncated file is
    // compared without reading past it. The offset goes into the message in place of megabytes of
    // random data.
    const auto mismatch = std::mismatch(stored.begin(), stored.end(), body.begin(), body.end());
    EXPECT_TRUE(stored == body) << "stored " << stored.size() << " bytes, first difference at "
                                << (mismatch.first - stored.begin());
    ASSERT_FALSE(result.progress.empty());
    // Progress values are running totals, not piece sizes, so they may repeat but must not fall.
    EXPECT_TRUE(std::is_sorted(result.progress.begin(), result.progress.end()));
    EXPECT_EQ(result.progress.back(), static_cast<std::int64_t>(body.size()));
    EXPECT_GT(result.progress.size(), 3u); // arrived in pieces, not as one buffer
    EXPECT_EQ(server.requests(), std::vector<std::string>{"update/Parche1.zip"});
}

TEST_F(NetworkTransferTest, BrokenDownloadGoesOnWithARangeAndEndsByteIdentical)
{
    file = folder / "p.part";
    const std::string body = randomBytes(1024 * 1024 + 333, 11);
    // The body has 1048909 bytes, so the server breaks the connection after 524454 of them.
    const std::size_t half = body.size() / 2;
    server.set("p.zip", Reply::ranged(body, "\"v1\"", half));
    const auto broken = download("p.zip");
    ASSERT_TRUE(broken.failure.has_value());
    EXPECT_EQ(broken.failure->kind, TransferFailure::Kind::Connection);
    // The validator is known from the start report although the download failed later. It is what
    // a caller needs to keep for the resume.
    EXPECT_EQ(broken.start.validator, "\"v1\"");
    // What arrived is kept. Qt may drop the last bytes still in flight when
    // the connection breaks, so the file can end a little before the cut.
    const std::string kept = fileBytes();
    // The bounds are loose on purpose: more than 262227 bytes shows that data was kept, and at
    // most 524454 that nothing was added. These are assertions because the resume below is built
    // from this file.
    ASSERT_GT(kept.size(), half / 2);
    ASSERT_LE(kept.size(), half);
    // Size alone would not do: a resume appends after these bytes, so they must be a true prefix
    // of the body.
    ASSERT_TRUE(kept == body.substr(0, kept.size()));

    // Same body and same tag, this time without the cut, so the server can continue from the
    // offset asked for.
    server.set("p.zip", Reply::ranged(body, "\"v1\""));
    const auto resumed = download("p.zip", ResumePoint{static_cast<std::int64_t>(kept.size()), "\"v1\""});
    ASSERT_EQ(resumed.finished, static_cast<std::int64_t>(body.size()))
        << (resumed.failure ? resumed.failure->description : "");
    EXPECT_TRUE(fileBytes() == body);
    EXPECT_EQ(resumed.start.resumedFrom, static_cast<std::int64_t>(kept.size()));
    // The total is that of the whole file, not of the part still to come.
    EXPECT_EQ(resumed.start.totalLength, static_cast<std::int64_t>(body.size()));
    ASSERT_FALSE(resumed.progress.empty());
    // Totals go on from the bytes already on disk. A count that began at zero for the resumed part
    // could fall below the kept size here.
    EXPECT_GT(resumed.progress.front(), static_cast<std::int64_t>(kept.size()));
    EXPECT_EQ(resumed.progress.back(), static_cast<std::int64_t>(body.size()));
    // The range is open-ended and starts at the first missing byte. With N bytes kept, numbered 0
    // to N-1, that is byte N. The tag goes along so that the server can tell whether its file is
    // still the same one.
    EXPECT_EQ(server.seen().back(), (kestrova::updater::testing::SeenRequest{
                                        "p.zip", "bytes=" + std::to_string(kept.size()) + "-", "\"v1\""}));
}

// There are three ways to start over: take the whole body from an answer that ignored the range,
// drop an unsuitable answer and ask again without a range, or send no range at all when the file
// on disk contradicts the resume point. The expected requests in each row show which way was
// taken.
TEST_F(NetworkTransferTest, AnswersThatDoNotContinueTheFileStartItOver)
{
    file = folder / "p.part";
    const std::string old = randomBytes(320000, 12);
    // Shorter than the old file and made from another seed. A range from byte 320000 thus lies
    // past the end of these 310000 bytes, while one from 160000 lies inside, and old bytes left in
    // the result would show.
    const std::string fresh = randomBytes(310000, 13);
    const std::size_t half = old.size() / 2;
    const std::string halfRange = "bytes=" + std::to_string(half) + "-";
    using kestrova::updater::testing::SeenRequest;
    const struct {
        const char* what;
        Reply reply;
        std::size_t kept;      ///< bytes of the old file on disk
        std::int64_t offset;   ///< where the resume point says they end
        std::string validator; ///< of the old file
        // Path, range and validator of the requests this case should cause, in order; empty
        // strings mark a plain request.
        std::vector<SeenRequest> requests;
    } cases[] = {
        {"the server ignores Range",
         [&] {
             // The range is ignored, so the first answer already holds the complete new body and
             // no second request is expected.
             Reply reply = Reply::ranged(fresh, "\"v1\"");
             reply.ignoresRange = true;
             return reply;
         }(),
         half,
         static_cast<std::int64_t>(half),
         "\"v1\"",
         {{"p.zip", halfRange, "\"v1\""}}},
        {"the entity tag changed",
         Reply::ranged(fresh, "\"v2\""),
         half,
         static_cast<std::int64_t>(half),
         "\"v1\"",
         {{"p.zip", halfRange, "\"v1\""}, {"p.zip", "", ""}}},
        {"a tag appeared where there was none",
         Reply::ranged(fresh, "\"v2\""),
         half,
         static_cast<std::int64_t>(half),
         "",
         {{"p.zip", halfRange, ""}, {"p.zip", "", ""}}},
        {"the bytes on disk reach past the end (416)",
         Reply::ranged(fresh, "\"v1\""),
         old.size(),
         static_cast<std::int64_t>(old.size()),
         "\"v1\"",
         {{"p.zip", "bytes=" + std::to_string(old.size()) + "-", "\"v1\""}, {"p.zip", "", ""}}},
        {"the file is not as long as recorded",
         Reply::ranged(fresh, "\"v1\""),
         10,
         5000,
         "\"v1\"",
         {{"p.zip", "", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left the complete new file behind, so the old bytes are put back
        // first. In the last case 10 bytes are on disk while the resume point says 5000.
        kestrova::writeFileAtomically(file, old.substr(0, c.kept));
        server.set("p.zip", c.reply);
        // The server's record grows through the whole loop; this index marks where the current
        // case begins.
        const std::size_t before = server.seen().size();
        const auto result = download("p.zip", ResumePoint{c.offset, c.validator});
        ASSERT_EQ(result.finished, static_cast<std::int64_t>(fresh.size()))
            << (result.failure ? result.failure->description : "");
        EXPECT_TRUE(fileBytes() == fresh);
        // One start is reported even where two requests were needed: an answer that is thrown away
        // does not reach the listener.
        EXPECT_EQ(result.startedCalls, 1);
        EXPECT_EQ(result.start.resumedFrom, 0);
        // The validator has to be that of the new file. Keeping the old one would make a later
        // resume ask for a version that is gone.
        EXPECT_EQ(result.start.validator, c.reply.etag);
        const auto seen = server.seen();
        EXPECT_EQ(std::vector<SeenRequest>(seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end()),
                  c.requests);
    }
}

TEST_F(NetworkTransferTest, BodiesWithoutContentLengthArriveWhole)
{
    file = folder / "p.part";
    const std::string body = randomBytes(200000, 3);
    for (const auto kind : {Reply::Kind::NoLength, Reply::Kind::Chunked}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // With neither kind is the length known in advance, so the client has to recognise the end
        // of the body from the transfer itself.
        server.set("p.zip", Reply::make(kind, body));
        const auto result = download("p.zip");
        ASSERT_EQ(result.finished, static_cast<std::int64_t>(body.size()))
            << (result.failure ? result.failure->description : "");
        // No total may be made up: the listener is told that the length is unknown, although the
        // finished size is exact.
        EXPECT_EQ(result.declared, std::nullopt);
        EXPECT_TRUE(fileBytes() == body);
    }
}

TEST_F(NetworkTransferTest, FaultsEndAsConnectionFailures)
{
    file = folder / "p.part";
    const std::string body = randomBytes(100000, 5);
    // Reply::make takes the kind, the body, the length to declare and the number of bytes to send.
    // "Cut" thus promises 100000 bytes and breaks off after 40000, while "stall" falls silent
    // after 1000 and is ended by the idle timeout. The last row redirects p.zip to itself.
    const struct {
        const char* name;
        Reply reply;
    } cases[] = {
        {"404", Reply::error(404)},
        {"500", Reply::error(500)},
        {"cut mid-body", Reply::make(Reply::Kind::Cut, body, body.size(), 40000)},
        {"stall", Reply::make(Reply::Kind::Stall, body, body.size(), 1000)},
        {"redirect to ftp", Reply::redirect("ftp://127.0.0.1/p.zip")},
        {"redirect to file", Reply::redirect("file:///etc/passwd")},
        {"redirect loop", Reply::redirect("/cliente/p.zip")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.set("p.zip", c.reply);
        // Ten seconds is half of what download() would wait, so a stall or a redirect loop has to
        // be ended by the client's own limits.
        QElapsedTimer clock;
        clock.start();
        const auto result = download("p.zip");
        ASSERT_TRUE(result.failure.has_value());
        EXPECT_EQ(result.failure->kind, TransferFailure::Kind::Connection);
        EXPECT_FALSE(result.finished.has_value());
        EXPECT_LT(clock.elapsed(), 10000);
        // An error page never reaches the file.
        EXPECT_EQ(fileBytes().find("<html>"), std::string::npos);
    }
}

TEST_F(NetworkTransferTest, BodyLongerThanDeclaredIsCutAtTheDeclaredLength)
{
    file = folder / "p.part";
    const std::string body = randomBytes(5000, 9);
    // The body has 5000 bytes but the header declares 1000, so 4000 bytes follow the declared end.
    server.set("p.zip", Reply::make(Reply::Kind::Longer, body, 1000));
    const auto result = download("p.zip");
    // Whatever the connection carries past the declared end is not the body.
    ASSERT_EQ(result.finished, 1000);
    EXPECT_EQ(fileBytes(), body.substr(0, 1000));
    EXPECT_EQ(result.declared, 1000);
}

TEST_F(NetworkTransferTest, RedirectsAreFollowed)
{
    file = folder / "p.part";
    const std::string body = randomBytes(70000, 11);
    // Two forms of redirect in a row: the first target is a path on the same host, the second a
    // full address. The path starts with /cliente/ because the server's keys are relative to that
    // prefix.
    server.set("update/Parche2.zip", Reply::redirect("/cliente/mirror/Parche2.zip"));
    server.set("mirror/Parche2.zip", Reply::redirect(server.url() + "real/Parche2.zip"));
    server.set("real/Parche2.zip", Reply::ok(body));
    const auto result = download("update/Parche2.zip");
    ASSERT_EQ(result.finished, static_cast<std::int64_t>(body.size()))
        << (result.failure ? result.failure->description : "");
    EXPECT_TRUE(fileBytes() == body);
    // The two redirect answers are not reported as starts; the listener hears of the final answer
    // alone.
    EXPECT_EQ(result.startedCalls, 1);
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{"update/Parche2.zip", "mirror/Parche2.zip", "real/Parche2.zip"}));
}

TEST_F(NetworkTransferTest, UnwritableFileIsALocalFailure)
{
    // The parent folder does not exist, and the transfer is not expected to create it.
    file = folder / "no-such-folder" / "p.part";
    server.set("p.zip", Reply::ok("data"));
    const auto result = download("p.zip");
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_EQ(result.failure->kind, TransferFailure::Kind::LocalFile);
    // The target file is opened before the request goes out, so a local problem costs no traffic.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(NetworkTransferTest, NoServerAndBadAddressesFail)
{
    int closedPort = 0;
    {
        // Borrows a port the system has just handed out. The server is destroyed at the end of the
        // block, so nothing listens there when the loop connects.
        PatchServer gone;
        closedPort = gone.port();
    }
    file = folder / "p.part";
    // The explicit std::string is needed because the elements of a braced list in a range-for must
    // have one type. The second address has no scheme, the third one the client does not accept.
    for (const std::string& url :
         {"http://127.0.0.1:" + std::to_string(closedPort) + "/x.zip", std::string("Text1update/Parche1.zip"),
          std::string("ftp://127.0.0.1/x.zip")}) {
        SCOPED_TRACE(url);
        // download() is not used here because it puts the server's address in front of the path.
        NetworkTransfer transfer(limits);
        RecordingListener listener;
        transfer.startDownload(url, file, std::nullopt, std::nullopt, listener);
        EXPECT_FALSE(listener.ended());
        ASSERT_TRUE(QTest::qWaitFor([&] { return listener.ended(); }, 10000))
            << "waited 10 s for the transfer to end";
        ASSERT_TRUE(listener.failure.has_value());
        EXPECT_EQ(listener.failure->kind, TransferFailure::Kind::Connection);
    }
}

TEST_F(NetworkTransferTest, ProbeStoresOnlyACompleteSuccessfulAnswer)
{
    const fs::path probeFile = folder / "VEREXE.txt";
    NetworkTransfer transfer(limits);
    bool done = false;
    // The probe's callback carries no result, so success is judged by the file. One
    // NetworkTransfer serves the probes in turn, which also checks that a failed one does not
    // spoil the next.
    auto probe = [&](const std::string& path) {
        done = false;
        transfer.probe(server.url() + path, probeFile, [&] { done = true; });
        EXPECT_FALSE(done);
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000)) << "waited 10 s for the fetch to end";
    };

    server.set("VEREXE.txt", Reply::ok("12\r\n"));
    probe("VEREXE.txt");
    EXPECT_EQ(kestrova::readWholeFile(probeFile), "12\r\n");
    // Without this the following checks for a missing file would find the copy stored here.
    fs::remove(probeFile);

    server.set("VEREXE.txt", Reply::error(404));
    probe("VEREXE.txt");
    EXPECT_FALSE(fs::exists(probeFile));

    // Ten bytes are declared and four are sent. The answer itself counts as successful, so the
    // missing bytes alone must keep it from being stored.
    server.set("VEREXE.txt", Reply::make(Reply::Kind::Cut, "1234567890", 10, 4));
    probe("VEREXE.txt");
    EXPECT_FALSE(fs::exists(probeFile));

    // A failed probe leaves an earlier copy as it was.
    kestrova::writeFileAtomically(probeFile, "old");
    // No reply was set for this path.
    probe("missing.txt");
    EXPECT_EQ(kestrova::readWholeFile(probeFile), "old");
    EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "VEREXE.txt"); // no temporary left
}

TEST_F(NetworkTransferTest, TextIsFetchedOnlyFromASuccessfulSmallAnswer)
{
    NetworkTransfer transfer(limits);
    // The text is empty when the fetch failed, and otherwise holds the body unchanged, line ending
    // included.
    auto fetch = [&](const std::string& path) {
        bool done = false;
        std::optional<std::string> text;
        transfer.fetchText(server.url() + path, [&](std::optional<std::string> t) {
            text = std::move(t);
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000)) << "waited 10 s for the fetch to end";
        return text;
    };
    server.set("VEREXE.txt", Reply::ok("8\r\n"));
    EXPECT_EQ(fetch("VEREXE.txt"), "8\r\n");
    // An empty body is still an answer: the result is an empty string, not a missing one.
    server.set("VEREXE.txt", Reply::ok(""));
    EXPECT_EQ(fetch("VEREXE.txt"), "");
    server.set("VEREXE.txt", Reply::error(500));
    EXPECT_EQ(fetch("VEREXE.txt"), std::nullopt);
    // 1 MiB is more than a text fetch accepts. The answer is refused as a whole, not shortened.
    server.set("VEREXE.txt", Reply::ok(std::string(1 << 20, '7')));
    EXPECT_EQ(fetch("VEREXE.txt"), std::nullopt);
}

/// Bytes in all files below `folder`, for watching what a transfer leaves on disk.
std::uintmax_t bytesBelow(const fs::path& folder)
{
    std::uintmax_t total = 0;
    std::error_code ec;
    // The overloads with an error code are used because files can come and go while the walk runs.
    // A folder that cannot be opened counts as 0 bytes, and an error on the way ends the walk with
    // the sum so far.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec so that one entry that cannot be sized is left out of the sum without
        // ending the walk.
        std::error_code sizeError;
        const auto size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
        if (!sizeError)
            total += size;
    }
    return total;
}

TEST_F(NetworkTransferTest, EndlessAnswerToTheProbeNeverGrowsPastItsLimit)
{
    // Has to be set before the transfer is constructed from the limits.
    limits.maximumProbeSize = 4096;
    const fs::path probeFile = folder / "VEREXE.txt";
    // The repeated piece is 16 KiB, four times the limit, so writing even one piece unchecked
    // would show.
    server.set("VEREXE.txt", Reply::endless(std::string(16 * 1024, '7')));
    NetworkTransfer transfer(limits);
    bool done = false;
    transfer.probe(server.url() + "VEREXE.txt", probeFile, [&] { done = true; });
    std::uintmax_t largest = 0;
    // Watched while it runs: the copy (or its temporary) never holds more than the limit.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The condition is evaluated again and again between events, which makes it a sampling
            // point: it records the largest size seen before it says whether the probe has ended.
            largest = std::max(largest, bytesBelow(folder));
            return done;
        },
        10000))
        << "the probe of an endless answer did not end";
    EXPECT_LE(largest, 4096u);
    EXPECT_FALSE(fs::exists(probeFile));
    EXPECT_TRUE(fs::is_empty(folder)); // no temporary left behind

    // An answer within the limit is still stored.
    server.set("VEREXE.txt", Reply::ok(std::string(4096, '7')));
    // Reset before the next start, or the wait below would return at once. The new body is exactly
    // 4096 bytes, so the limit itself is still allowed.
    done = false;
    transfer.probe(server.url() + "VEREXE.txt", probeFile, [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_EQ(fs::file_size(probeFile), 4096u);
}

TEST_F(NetworkTransferTest, TricklingServerCannotHoldTheSmallFetchesPastTheirDeadline)
{
    // One byte every 50 ms keeps the idle timer (400 ms) happy for ever;
    // the whole body would take 100 s.
    limits.smallFetchDeadline = std::chrono::milliseconds(1500);
    const std::string slowBody(2000, '7');
    server.set("VEREXE.txt", Reply::trickle(slowBody, 50));
    server.set("VEREXE.txt.sig", Reply::trickle(slowBody, 50));
    NetworkTransfer transfer(limits);

    bool probed = false;
    transfer.probe(server.url() + "VEREXE.txt", folder / "VEREXE.txt", [&] { probed = true; });
    // The wait is ten times the deadline and far below the 100 s of the full body, so it tells a
    // working deadline from a missing one even on a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return probed; }, 15000)) << "the probe waited for the trickle";
    EXPECT_FALSE(fs::exists(folder / "VEREXE.txt"));

    for (const char* name : {"VEREXE.txt", "VEREXE.txt.sig"}) {
        SCOPED_TRACE(name);
        bool fetched = false;
        // Starts with a value so that the empty result checked below can have come only from the
        // callback.
        std::optional<std::string> text = "unset";
        transfer.fetchText(server.url() + name, [&](std::optional<std::string> t) {
            text = std::move(t);
            fetched = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return fetched; }, 15000)) << "the fetch waited for the trickle";
        EXPECT_EQ(text, std::nullopt);
    }

    // A patch download is allowed to be slow: only silence ends it. This one
    // takes longer than the small fetches' deadline and still arrives whole.
    file = folder / "Parche1.zip.part";
    // 40 bytes at 50 ms each take about 2 s, more than the 1.5 s deadline, while the gaps stay
    // well under the 400 ms idle timeout.
    const std::string patch = randomBytes(40, 3);
    server.set("update/Parche1.zip", Reply::trickle(patch, 50));
    const auto result = download("update/Parche1.zip");
    ASSERT_EQ(result.finished, static_cast<std::int64_t>(patch.size()))
        << (result.failure ? result.failure->description : "");
    EXPECT_TRUE(fileBytes() == patch);
}

TEST_F(NetworkTransferTest, PatchThatWouldEatIntoTheDiskReserveIsRefused)
{
    kestrova::updater::testing::SmallFileSystem disk(8 << 20);
    // Mounting a file system may not be possible where the tests run; the test is then skipped
    // with the reason.
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    // The reserve depends on the size of the disk, so the cases below are computed from it instead
    // of using fixed numbers.
    const std::uintmax_t reserve = diskReserve(disk.capacity());
    // The announced lengths that do not fit send 4 bytes and then fall silent, so waiting for the
    // body would end in a connection failure instead. In the second case the file would fit into
    // the free space but leave just half the reserve. The endless reply announces nothing and can
    // be caught only while it is being written.
    const struct {
        const char* what;
        Reply reply;
        bool fits;
    } cases[] = {
        {"an announced length larger than the disk",
         Reply::make(Reply::Kind::Stall, "PK\x03\x04", 1u << 30, 4), false},
        {"an announced length that fits but for the reserve",
         Reply::make(Reply::Kind::Stall, "PK\x03\x04", disk.available() - reserve / 2, 4), false},
        {"no length and no end", Reply::endless(randomBytes(64 * 1024, 5)), false},
        {"an announced length that fits", Reply::ok(randomBytes(1 << 20, 9)), true},
        {"no length, and a body that fits", Reply::make(Reply::Kind::NoLength, randomBytes(1 << 20, 9)),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        file = disk.path() / "Parche1.zip.part";
        server.set("update/Parche1.zip", c.reply);
        const auto result = download("update/Parche1.zip");
        if (c.fits) {
            EXPECT_EQ(result.finished, static_cast<std::int64_t>(c.reply.body.size()))
                << (result.failure ? result.failure->description : "");
            EXPECT_TRUE(fileBytes() == c.reply.body);
        } else {
            ASSERT_TRUE(result.failure.has_value());
            EXPECT_EQ(result.failure->kind, TransferFailure::Kind::DiskFull) << result.failure->description;
            // Measured while whatever the refused download wrote is still on the disk, so the
            // transfer itself has to stop before it touches the reserve.
            EXPECT_GE(disk.available(), reserve);
        }
        // Gives the space back; the table's sizes were computed while the disk was still empty.
        fs::remove(file);
    }
}

TEST_F(NetworkTransferTest, BodyPastTheSignedLengthIsRefusedAsItArrives)
{
    // A body that never ends would keep the download waiting if the length
    // were only compared at its end: each refusal here comes as bytes arrive.
    const std::size_t signedLength = 64 * 1024;
    const std::string body = randomBytes(signedLength, 21);
    // Has the signed body as its prefix and goes on for 100 bytes, 65636 against 65536, so nothing
    // but the length gives it away.
    const std::string longer = body + randomBytes(100, 22);
    const struct {
        const char* what;
        Reply reply;
        std::optional<ResumePoint> resume;
        bool refused;
        bool anyByteWritten; ///< whether the refusal may come after some bytes of the body
    } cases[] = {
        {"exactly the signed length, announced", Reply::ok(body), std::nullopt, false, true},
        {"exactly the signed length, not announced", Reply::make(Reply::Kind::NoLength, body), std::nullopt,
         false, true},
        {"a longer length announced, then silence",
         Reply::make(Reply::Kind::Stall, longer.substr(0, 4), longer.size(), 4), std::nullopt, true, false},
        {"no length and no end", Reply::endless(randomBytes(4096, 23)), std::nullopt, true, true},
        {"no length and one piece too many", Reply::make(Reply::Kind::NoLength, longer), std::nullopt, true,
         true},
        {"a resumed answer whose whole is longer", Reply::ranged(longer, "\"v\""), ResumePoint{1000, "\"v\""},
         true, false},
    };
    // Reaches the transfer through download(), for the accepted cases as well as the refused ones.
    // A length equal to it must pass.
    maximum = static_cast<std::int64_t>(signedLength);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        file = folder / "Parche1.zip.part";
        fs::remove(file);
        // The kept bytes are a true prefix of what the server holds. The resume is therefore
        // continued, and the refusal comes from the total of 65636, not from a mismatch.
        if (c.resume)
            kestrova::writeFileAtomically(file, longer.substr(0, c.resume->offset));
        server.set("update/Parche1.zip", c.reply);
        const auto result = download("update/Parche1.zip", c.resume);
        if (!c.refused) {
            EXPECT_EQ(result.finished, static_cast<std::int64_t>(signedLength))
                << (result.failure ? result.failure->description : "");
            EXPECT_TRUE(fileBytes() == body);
            continue;
        }
        ASSERT_TRUE(result.failure.has_value());
        EXPECT_EQ(result.failure->kind, TransferFailure::Kind::TooLong) << result.failure->description;
        // The reason is shown to the user, so its wording is checked exactly.
        EXPECT_EQ(failureReasonText(*result.failure),
                  "Motivo: el archivo del servidor es más largo de lo que indica su firma.");
        const std::string stored = fileBytes();
        // Also holds where bytes were written before the refusal: the piece that would cross the
        // limit must not be stored beyond it.
        EXPECT_LE(stored.size(), signedLength);
        // Refused on the announced length: no start is reported and the file stays as it was
        // opened, with 0 bytes, or with the 1000 of the resume point.
        if (!c.anyByteWritten) {
            EXPECT_EQ(result.startedCalls, 0);
            EXPECT_EQ(stored.size(), c.resume ? c.resume->offset : 0u);
        }
    }
}

TEST_F(NetworkTransferTest, ADownloadIsNeitherWrittenThroughALinkNorHeldByAFifo)
{
    // What stands under the download's name is judged on the file opened,
    // not before: a link (to a file, or to nowhere) is not followed, a FIFO
    // is not waited on; the download fails as a local one.
    const fs::path victim = folder / "victim.txt";
    const fs::path elsewhere = folder / "elsewhere.txt";
    kestrova::writeFileAtomically(victim, "not the server's");
    server.set("update/Parche1.zip", Reply::ok(randomBytes(64 * 1024, 31)));
    file = folder / "Parche1.zip.part";
    const struct {
        const char* what;
        // Puts the obstacle in place just before the download, since the cases use the same name
        // one after another.
        std::function<void()> plant;
        std::optional<ResumePoint> resume;
    } cases[] = {
        {"a link to a file", [&] { fs::create_symlink(victim, file); }, std::nullopt},
        {"a link to a file, resumed", [&] { fs::create_symlink(victim, file); }, ResumePoint{4, "\"v\""}},
        {"a dangling link", [&] { fs::create_symlink(elsewhere, file); }, std::nullopt},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the link itself, not its target. The name has to be free, because creating a
        // link or a FIFO fails on an existing one.
        fs::remove(file);
        c.plant();
        // Declared outside the block so that the result can be checked after the watchdog is gone.
        std::optional<RecordingListener> result;
        {
            // Opening a FIFO for writing normally blocks until a reader appears, which would hang
            // the test inside startDownload(), where no qWaitFor timeout can help. The watchdog
            // covers that case.
            const kestrova::updater::testing::FifoWatchdog watchdog(
                file, std::chrono::milliseconds(10000),
                kestrova::updater::testing::FifoWatchdog::Waiter::Writer);
            result = download("update/Parche1.zip", c.resume);
            EXPECT_FALSE(watchdog.fired()) << "the download waited on the FIFO";
        }
        ASSERT_TRUE(result->failure.has_value());
        EXPECT_EQ(result->failure->kind, TransferFailure::Kind::LocalFile) << result->failure->description;
        EXPECT_EQ(result->startedCalls, 0);
        EXPECT_EQ(kestrova::readWholeFile(victim).value_or("<missing>"), "not the server's");
        EXPECT_FALSE(fs::exists(elsewhere)) << "created through a dangling link";
        // The server's record is not reset between cases, so this covers the ones before as well.
        EXPECT_TRUE(server.requests().empty()) << "asked for a body it had nowhere to put";
    }
}

TEST_F(NetworkTransferTest, CancelStopsCallbacks)
{
    file = folder / "p.part";
    const std::string body = randomBytes(100000, 13);
    server.set("p.zip", Reply::make(Reply::Kind::Stall, body, body.size(), 5000));
    NetworkTransfer transfer(limits);
    RecordingListener listener;
    transfer.startDownload(server.url() + "p.zip", file, std::nullopt, std::nullopt, listener);
    // Waits for the first bytes so that the cancel hits a body in progress and not a connection
    // still being made.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listener.progress.empty(); }, 10000))
        << "waited 10 s for progress";
    transfer.cancel();
    QTest::qWait(800); // past the idle timeout
    // Without the cancel, the stalled reply would have been reported as a failure by now.
    EXPECT_FALSE(listener.ended());
}

// The update check reacts inside the listener's calls: it may stop the
// download there, or start the next one from the end of the last.
TEST_F(NetworkTransferTest, ListenerMayCancelOrStartAgainFromInsideItsCalls)
{
    file = folder / "p.part";
    const std::string body = randomBytes(300000, 17);
    server.set("p.zip", Reply::ok(body));
    // Cancels the transfer at a chosen callback and counts what still arrives afterwards. The call
    // comes while the transfer's own code is on the stack, so the transfer must not go on to
    // report once cancel() returns.
    struct ReenteringListener final : DownloadListener {
        enum class At { Started, Progress } at = At::Started;
        Transfer* transfer = nullptr;
        bool cancelled = false;
        int callsAfterCancel = 0;
        void call(At here)
        {
            if (cancelled)
                ++callsAfterCancel;
            else if (here == at) {
                // Set before cancel(), so that a callback made from inside cancel() is counted
                // too.
                cancelled = true;
                transfer->cancel();
            }
        }
        void downloadStarted(const DownloadStart&) override { call(At::Started); }
        void downloadProgress(std::int64_t) override { call(At::Progress); }
        // An end of either kind counts as an error here, since the download is cancelled before it
        // can get that far.
        void downloadFinished(std::int64_t) override { ++callsAfterCancel; }
        void downloadFailed(const TransferFailure&) override { ++callsAfterCancel; }
    };
    for (const auto at : {ReenteringListener::At::Started, ReenteringListener::At::Progress}) {
        SCOPED_TRACE(at == ReenteringListener::At::Started ? "cancelled when started"
                                                           : "cancelled on progress");
        NetworkTransfer transfer(limits);
        ReenteringListener listener;
        listener.at = at;
        listener.transfer = &transfer;
        transfer.startDownload(server.url() + "p.zip", file, std::nullopt, std::nullopt, listener);
        ASSERT_TRUE(QTest::qWaitFor([&] { return listener.cancelled; }, 10000)) << "waited 10 s for the call";
        QTest::qWait(600); // past the idle timeout
        EXPECT_EQ(listener.callsAfterCancel, 0);
        // A cancel is the caller's wish, not a failure, so it leaves no reason behind.
        EXPECT_FALSE(transfer.lastFailure().has_value());

        // The same client serves the next download in full.
        RecordingListener next;
        // Started without a resume point, so the part left by the cancelled download has to be
        // replaced, not continued.
        transfer.startDownload(server.url() + "p.zip", file, std::nullopt, std::nullopt, next);
        ASSERT_TRUE(QTest::qWaitFor([&] { return next.ended(); }, 10000))
            << "waited 10 s for the next download";
        EXPECT_EQ(next.finished, static_cast<std::int64_t>(body.size()));
        EXPECT_TRUE(fileBytes() == body);
    }

    // A text fetch started from the end of a download runs on its own.
    NetworkTransfer transfer(limits);
    server.set("VEREXE.txt", Reply::ok("7"));
    std::optional<std::string> text;
    // Hands the end of a download to a function, so that the next operation starts from inside
    // downloadFinished().
    struct ChainingListener final : DownloadListener {
        std::function<void()> onFinished;
        void downloadStarted(const DownloadStart&) override {}
        void downloadProgress(std::int64_t) override {}
        void downloadFinished(std::int64_t) override { onFinished(); }
        void downloadFailed(const TransferFailure&) override {}
    } chaining;
    bool textDone = false;
    // The text arrives after this function has returned, so the inner callback writes to variables
    // of the test, not to locals of the function.
    chaining.onFinished = [&] {
        transfer.fetchText(server.url() + "VEREXE.txt", [&](std::optional<std::string> got) {
            text = std::move(got);
            textDone = true;
        });
    };
    transfer.startDownload(server.url() + "p.zip", file, std::nullopt, std::nullopt, chaining);
    ASSERT_TRUE(QTest::qWaitFor([&] { return textDone; }, 10000)) << "waited 10 s for the chained fetch";
    EXPECT_EQ(text, std::optional<std::string>("7"));
}

TEST_F(NetworkTransferTest, HttpsNeedsACertificateTheSystemTrusts)
{
    const fs::path certificate = folder / "cert.pem";
    const fs::path key = folder / "key.pem";
    // Creates a self-signed certificate for one day. The address is also given as an alternative
    // name, because that is where the host is looked up when a connection is verified. The openssl
    // command has to be installed.
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                             "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                             key.string() + "' -out '" + certificate.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    PatchServer secure(certificate.string(), key.string());
    secure.set("VEREXE.txt", Reply::ok("9"));

    // Uses a new NetworkTransfer for each fetch, so that nothing of the refused connection carries
    // over to the trusted one.
    auto fetch = [&] {
        NetworkTransfer transfer(limits);
        bool done = false;
        std::optional<std::string> text;
        transfer.fetchText(secure.url() + "VEREXE.txt", [&](std::optional<std::string> t) {
            text = std::move(t);
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000)) << "waited 10 s for the fetch to end";
        return text;
    };
    // A self-signed certificate is a certificate error: no answer.
    EXPECT_EQ(fetch(), std::nullopt);

    // Once its issuer is trusted the same server answers.
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = original;
    trusting.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(certificate.string())));
    QSslConfiguration::setDefaultConfiguration(trusting);
    const auto trusted = fetch();
    QSslConfiguration::setDefaultConfiguration(original);
    EXPECT_EQ(trusted, "9");
    // Two fetches but one request: the first ended at the certificate, before a request was sent.
    EXPECT_EQ(secure.requests(), std::vector<std::string>{"VEREXE.txt"});
}

} // namespace

namespace {

TEST_F(NetworkTransferTest, EachFailureTellsItsReason)
{
    using Reason = TransferFailure::Reason;
    std::string gone;
    {
        // Its address stays usable as text after the server is gone, which gives a port where
        // connections are refused.
        PatchServer stopped;
        gone = stopped.url();
    }
    const std::string body = randomBytes(300000, 5);
    server.set("404.zip", Reply::error(404));
    server.set("503.zip", Reply::error(503));
    server.set("body.zip", Reply::ok(body));
    server.set("stall.zip", Reply::make(Reply::Kind::Stall, body, body.size(), 100));
    // Full addresses, because two cases do not point at the running server. The status is 0 unless
    // an HTTP error status was the reason, so the stalled download has 0 although its answer had
    // begun. The device has to be refused for what it is, not reported as a full disk.
    const struct {
        const char* what;
        std::string url;
        fs::path file;
        Reason reason;
        int status;
    } cases[] = {
        {"not found", server.url() + "404.zip", folder / "a.part", Reason::HttpStatus, 404},
        {"server error", server.url() + "503.zip", folder / "b.part", Reason::HttpStatus, 503},
        {"nobody listening", gone + "body.zip", folder / "c.part", Reason::Refused, 0},
        {"no data", server.url() + "stall.zip", folder / "d.part", Reason::TimedOut, 0},
        {"no such folder", server.url() + "body.zip", folder / "falta" / "e.part", Reason::NotWritable, 0},
        // A device is no place for a download, whatever it would do with the bytes.
        {"a device in place of the file", server.url() + "body.zip", "/dev/full", Reason::NotWritable, 0},
        {"not a web address", "Text1update/Parche1.zip", folder / "f.part", Reason::BadAddress, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // New for each case, so lastFailure() cannot hold the reason of the case before.
        NetworkTransfer transfer(limits);
        RecordingListener listener;
        transfer.startDownload(c.url, c.file, std::nullopt, std::nullopt, listener);
        ASSERT_TRUE(QTest::qWaitFor([&] { return listener.ended(); }, 20000));
        ASSERT_TRUE(listener.failure.has_value());
        EXPECT_EQ(listener.failure->reason, c.reason) << listener.failure->description;
        EXPECT_EQ(listener.failure->httpStatus, c.status);
        // The client keeps the same reason it gave the listener, for callers that ask later.
        ASSERT_TRUE(transfer.lastFailure().has_value());
        EXPECT_EQ(transfer.lastFailure()->reason, c.reason);
    }
}

TEST_F(NetworkTransferTest, FailedFetchesLeaveTheirReasonAndSuccessesNone)
{
    server.set("VEREXE.txt", Reply::ok("5"));
    server.set("falta.txt", Reply::error(404));
    NetworkTransfer transfer(limits);
    // Two levels: the outer one says whether the callback has run, the inner one whether there was
    // a text. A failed fetch is thus a value that holds an empty one.
    std::optional<std::optional<std::string>> text;
    transfer.fetchText(server.url() + "falta.txt", [&](std::optional<std::string> body) { text = body; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return text.has_value(); }, 20000));
    EXPECT_FALSE(text->has_value());
    ASSERT_TRUE(transfer.lastFailure().has_value());
    EXPECT_EQ(transfer.lastFailure()->httpStatus, 404);

    bool probed = false;
    transfer.probe(server.url() + "VEREXE.txt", folder / "VEREXE.txt", [&] { probed = true; });
    // Checked before the event loop runs again, so the old reason has to be cleared inside probe()
    // itself, not when the answer arrives.
    EXPECT_FALSE(transfer.lastFailure().has_value()) << "cleared when the next operation starts";
    ASSERT_TRUE(QTest::qWaitFor([&] { return probed; }, 20000));
    EXPECT_FALSE(transfer.lastFailure().has_value());
    EXPECT_TRUE(fs::exists(folder / "VEREXE.txt"));
}

} // namespace
