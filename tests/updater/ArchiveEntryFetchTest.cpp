// The repair fetch's rules against the scripted transfer, with real zip files and the real entry unpacker.
#include "ArchiveEntryFetch.h"

#include "ByteRanges.h"
#include "FileDigest.h"
#include "RandomBytes.h"
#include "ScratchFolder.h"
#include "Utf8Path.h"
#include "ZipEntryUnpacker.h"
#include "ZipFixture.h"
#include "support/ScriptedTransfer.h"

#include <gtest/gtest.h>

#include <random>

namespace fs = std::filesystem;
using kestrova::testing::randomBytes;
using namespace kestrova::updater;
using kestrova::testing::readBytes;
using kestrova::testing::snapshotFolder;
using kestrova::testing::writeZip;
using kestrova::testing::zipFile;
using kestrova::updater::testing::Answer;
using kestrova::updater::testing::ScriptedTransfer;
using State = FetchedEntry::State;

namespace {

// --- which bytes a partial answer delivers -----------------------------------

TEST(ByteRangesTest, APartialAnswerIsTakenOnlyForExactlyTheBytesAskedFor)
{
    // Each row gives the range asked for, the Content-Range and Content-Length of the answer, and
    // what may be taken from it; nullopt in the last column means the answer is rejected. Ends are
    // inclusive, so 50 bytes from 100 are 100-149. For the last 100 bytes of 1000 the start must
    // be 900, while a suffix of 8192 on that file is satisfied by the whole of it, 0-999.
    const struct {
        const char* what;
        ByteRange asked;
        const char* contentRange;
        // With nullopt the header is absent and Content-Range alone decides; when it is present,
        // it has to agree with the span.
        std::optional<std::int64_t> contentLength;
        std::optional<DeliveredRange> delivered;
    } cases[] = {
        {"the range asked for", ByteRange::at(100, 50), "bytes 100-149/1000", 50,
         DeliveredRange{100, 50, 1000}},
        {"without a Content-Length", ByteRange::at(0, 1), "bytes 0-0/1", std::nullopt,
         DeliveredRange{0, 1, 1}},
        {"another start", ByteRange::at(100, 50), "bytes 101-150/1000", 50, std::nullopt},
        {"shorter", ByteRange::at(100, 50), "bytes 100-148/1000", 49, std::nullopt},
        {"a Content-Length that disagrees", ByteRange::at(100, 50), "bytes 100-149/1000", 51, std::nullopt},
        {"no whole length", ByteRange::at(100, 50), "bytes 100-149/*", 50, std::nullopt},
        {"not a byte range", ByteRange::at(100, 50), "pages 100-149/1000", 50, std::nullopt},
        {"the last bytes", ByteRange::last(100), "bytes 900-999/1000", 100, DeliveredRange{900, 100, 1000}},
        {"a suffix longer than the file", ByteRange::last(8192), "bytes 0-999/1000", 1000,
         DeliveredRange{0, 1000, 1000}},
        {"a suffix that stops short of the end", ByteRange::last(100), "bytes 899-998/1000", 100,
         std::nullopt},
        {"a suffix from the wrong place", ByteRange::last(100), "bytes 0-99/1000", 100, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(deliveredRange(c.asked, c.contentRange, c.contentLength), c.delivered);
    }
    // The header's end is inclusive too: 100 + 50 - 1 = 149. A suffix has no start, only the count
    // after the dash.
    EXPECT_EQ(rangeHeaderValue(ByteRange::at(100, 50)), "bytes=100-149");
    EXPECT_EQ(rangeHeaderValue(ByteRange::last(8192)), "bytes=-8192");
    // A change is reported only when both validators are known and differ. An empty one on either
    // side counts as no change, so servers that send no validator can still be used.
    EXPECT_TRUE(validatorChanged("\"a\"", "\"b\""));
    EXPECT_FALSE(validatorChanged("\"a\"", "\"a\""));
    EXPECT_FALSE(validatorChanged("", "\"b\"")) << "nothing asked: nothing to compare";
    EXPECT_FALSE(validatorChanged("\"a\"", "")) << "a server that identifies nothing";
}

// --- the fetch ---------------------------------------------------------------

const std::string kUrl = "http://server/update/Parche7.zip";

// An answer that ends in a transfer failure. The status carries meaning only together with the
// HttpStatus reason, and the other reasons leave it at 0.
Answer failing(TransferFailure::Reason reason, int status = 0)
{
    Answer answer;
    answer.fails = true;
    answer.reason = reason;
    answer.status = status;
    return answer;
}

// Plays a server that disregards the Range header, which pushes the fetch to its whole-archive
// path.
Answer withoutRanges()
{
    Answer answer;
    answer.ignoresRange = true;
    return answer;
}

// Ranges are cut from the other archive's bytes, while serve() still fills the body with the
// fixture's own.
Answer rangesFrom(std::string other)
{
    Answer answer;
    answer.rangeBody = std::move(other);
    return answer;
}

struct Content {
    std::string name;
    std::string data;
};

class ArchiveEntryFetchTest : public ::testing::Test {
protected:
    // The archive is built last because it is made from the file list. The entries are chosen to
    // differ: two large ones, of which one compresses well and the other not at all, one with a
    // UTF-8 name, and one at the top level without a folder.
    void SetUp() override
    {
        fs::create_directories(target);
        fs::create_directories(work);
        files = {
            {"Data/mapa.pak", randomBytes(300 * 1024, 1)},                // incompressible
            {"Data/texto.txt", std::string(200 * 1024, 'a') + "fin"},     // compresses well
            {"Música/canción.ogg", "ritmo " + randomBytes(10 * 1024, 2)}, // a UTF-8 name
            {"Juego.exe", "MZ" + randomBytes(5000, 3)},
        };
        archive = makeArchive(files, {});
    }

    // Writes a real zip and returns its bytes for the scripted server. The temporary file lies in
    // the scratch folder beside the target, so the checks for leftovers do not come across it, and
    // each call replaces the one before.
    std::string makeArchive(const std::vector<Content>& contents, kestrova::testing::ZipWriteOptions options)
    {
        std::vector<kestrova::testing::ZipEntrySpec> entries;
        for (const Content& content : contents)
            entries.push_back(zipFile(content.name, content.data));
        const fs::path file = scratch.path() / "made.zip";
        writeZip(file, entries, options);
        return readBytes(file);
    }

    // The record a fetched file is held to, taken from the fixture's data. Tests that need a
    // mismatch alter a copy of it.
    WantedEntry wanted(std::size_t index) const
    {
        return {files[index].name, files[index].data.size(), sha256Of(files[index].data)};
    }

    // Registers the answer for the archive's URL, replacing the previous one. Only an empty body
    // or validator is filled in, so a plain default answer serves the current archive as "v1".
    // Call it after changing the archive, since the bytes are copied here.
    void serve(Answer answer)
    {
        if (answer.body.empty())
            answer.body = archive;
        if (answer.validator.empty())
            answer.validator = "\"v1\"";
        transfer.answers[kUrl] = std::move(answer);
    }

    // Starts a fetch; the result once the scripted events have run.
    std::optional<EntryFetchResult> fetch(std::vector<WantedEntry> wantedEntries,
                                          std::size_t events = SIZE_MAX)
    {
        // Stays empty if the fetch has not ended when the scripted events run out, which is why
        // callers assert on the returned optional before reading it.
        std::optional<EntryFetchResult> result;
        fetcher.start({kUrl, 7, target, work}, std::move(wantedEntries),
                      [&result](const EntryFetchResult& r) { result = r; });
        // The result has to arrive through an event, never during start() itself, so that a caller
        // can finish its own setup before it is told.
        EXPECT_FALSE(result) << "told from inside start()";
        transfer.run(events);
        return result;
    }

    std::string fileAt(const std::string& path) const
    {
        return readBytes(target / kestrova::pathFromUtf8(path));
    }

    // Whatever the fetch did, no piece, no whole archive and no half file stays.
    void expectNoLeftovers()
    {
        // The work folder must still exist here, as is_empty throws on a missing path. Tests that
        // wipe the target therefore create the work folder again.
        EXPECT_TRUE(fs::is_empty(work)) << "the work folder keeps what the fetch put there";
        for (const auto& entry : fs::recursive_directory_iterator(target))
            EXPECT_EQ(entry.path().string().find(".kestrova-parcial"), std::string::npos) << entry.path();
    }

    // Paths are built from scratch, and fetcher refers to transfer and unpacker, so these
    // declarations cannot be reordered freely. The work folder lies inside the target, so removing
    // the target removes it too.
    ScratchFolder scratch;
    fs::path target = scratch.path() / "cliente";
    fs::path work = scratch.path() / "cliente" / "INIT";
    std::vector<Content> files;
    std::string archive;
    ScriptedTransfer transfer;
    ZipEntryUnpacker unpacker;
    ArchiveEntryFetch fetcher{transfer, unpacker};
};

TEST_F(ArchiveEntryFetchTest, TheWantedFilesComeWithTheirBytesOnlyFromAServerWithRanges)
{
    serve({});
    const auto result = fetch({wanted(1), wanted(2), wanted(3)});
    ASSERT_TRUE(result) << "the fetch never ended";
    ASSERT_EQ(result->entries.size(), 3u);
    // Entry 0 was not asked for, so the result for files[i] stands at position i - 1: results keep
    // the order of the request.
    for (std::size_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(files[i].name);
        EXPECT_EQ(result->entries[i - 1].state, State::Fetched) << result->entries[i - 1].reason;
        EXPECT_EQ(fileAt(files[i].name), files[i].data);
    }
    EXPECT_FALSE(fs::exists(target / "Data/mapa.pak")) << "an entry nobody asked for was written";
    EXPECT_FALSE(result->wholeArchive);
    EXPECT_FALSE(result->archiveChanged);
    EXPECT_EQ(transfer.count("get "), 0) << "the whole archive was fetched";
    std::int64_t asked = 0;
    // Adds up the lengths of the ranges requested, to compare with what the fetch reports. The
    // first request is exempt from the validator check because no answer has yet given one; the
    // later ones must carry "v1", so that bytes of a replaced archive are not accepted.
    for (std::size_t i = 0; i < transfer.ranges.size(); ++i) {
        asked += transfer.ranges[i].range.length;
        if (i > 0) {
            EXPECT_EQ(transfer.ranges[i].validator, "\"v1\"") << "a later request without If-Range";
        }
    }
    // The sums match only because each requested range lies wholly within the archive, which is
    // larger than 300 KiB. With an archive shorter than the first tail, the request would ask for
    // more than arrives.
    EXPECT_EQ(result->bytesDownloaded, asked);
    // The entry left out (300 KiB that do not compress) was never fetched:
    // beyond the other entries only the tail and their local headers came.
    EXPECT_LT(result->bytesDownloaded,
              static_cast<std::int64_t>(archive.size()) - 300 * 1024 + ArchiveEntryFetch::kFirstTail + 1024);
    expectNoLeftovers();
}

TEST_F(ArchiveEntryFetchTest, EachFileEndsAsTheServerAndTheRecordAllow)
{
    std::vector<Content> others = files;
    // With the size unchanged, the size check passes and only the digest can tell the two contents
    // apart.
    others[0].data = randomBytes(files[0].data.size(), 9); // same size, other bytes
    const std::string otherArchive = makeArchive(others, {});
    WantedEntry wrongSize = wanted(1);
    // The record says 204804 bytes where the archive's entry has 204803, so the directory alone is
    // enough to refuse it.
    wrongSize.size += 1;
    WantedEntry wrongSha = wanted(2);
    // Name and size stay right here, so the refusal can only come after the bytes have been
    // fetched and hashed.
    wrongSha.sha256 = sha256Of("otra cosa");

    // The states stand in the order of the entries asked for. Several rows pair a failing entry
    // with Juego.exe, to show that one refusal does not stop the others: in the last row its bytes
    // are the same in both archives, so it is fetched while mapa.pak is refused.
    const struct {
        const char* what;
        Answer answer;
        std::vector<WantedEntry> asked;
        std::vector<State> states;
        const char* reason; ///< in the first entry's reason
    } cases[] = {
        {"an archive no longer on the server",
         failing(TransferFailure::Reason::HttpStatus, 404),
         {wanted(0), wanted(3)},
         {State::Unavailable, State::Unavailable},
         "la actualización 7 ya no está en el servidor"},
        {"no server at all",
         failing(TransferFailure::Reason::Refused),
         {wanted(0)},
         {State::Unavailable},
         "rechazó la conexión"},
        {"an entry the archive does not hold",
         {},
         {{"Data/falta.pak", 10, sha256Of("x")}, wanted(3)},
         {State::Unavailable, State::Fetched},
         "no está en la actualización 7"},
        {"a name the client cannot hold",
         {},
         {{"../fuera.txt", 1, sha256Of("x")}},
         {State::Unavailable},
         "nombre"},
        {"an entry of another size than recorded: not fetched at all",
         {},
         {wrongSize},
         {State::Refused},
         "otro contenido"},
        {"bytes other than the recorded ones", {}, {wrongSha}, {State::Refused}, "SHA-256"},
        {"a server whose ranges come from another archive of the same names",
         rangesFrom(otherArchive),
         {wanted(0), wanted(3)},
         {State::Refused, State::Fetched},
         "SHA-256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the target also removes the work folder, so it is made anew before the fetch is
        // given its path.
        fs::remove_all(target);
        fs::create_directories(work);
        serve(c.answer);
        const auto result = fetch(c.asked);
        ASSERT_TRUE(result) << "the fetch never ended";
        ASSERT_EQ(result->entries.size(), c.states.size());
        for (std::size_t i = 0; i < c.states.size(); ++i) {
            EXPECT_EQ(result->entries[i].state, c.states[i]) << result->entries[i].reason;
            // For "../fuera.txt" this path leads out of the target into the scratch folder, so the
            // check also notices a file written outside.
            const fs::path placed = target / kestrova::pathFromUtf8(c.asked[i].path);
            EXPECT_EQ(fs::exists(placed), c.states[i] == State::Fetched) << placed;
        }
        EXPECT_NE(result->entries[0].reason.find(c.reason), std::string::npos) << result->entries[0].reason;
        // Holds for every row because the only entry fetched in this table, Juego.exe, has no
        // folder. A new row that successfully fetches something under Data would need a different
        // check.
        EXPECT_FALSE(fs::exists(target / "Data")) << "a refused file left its folder behind";
        expectNoLeftovers();
    }
}

TEST_F(ArchiveEntryFetchTest, AServerWithoutRangesGetsTheWholeArchiveFetchedOnceAndRemoved)
{
    serve(withoutRanges());
    // Two entries that exist and one that does not: a single download of the archive has to serve
    // both and still report the third.
    const auto result = fetch({wanted(1), wanted(2), {"Data/falta.pak", 1, sha256Of("x")}});
    ASSERT_TRUE(result) << "the fetch never ended";
    EXPECT_TRUE(result->wholeArchive);
    EXPECT_EQ(result->entries[0].state, State::Fetched) << result->entries[0].reason;
    EXPECT_EQ(result->entries[1].state, State::Fetched) << result->entries[1].reason;
    EXPECT_EQ(result->entries[2].state, State::Unavailable);
    EXPECT_EQ(fileAt(files[1].name), files[1].data);
    EXPECT_EQ(fileAt(files[2].name), files[2].data);
    EXPECT_EQ(transfer.count("get "), 1);
    EXPECT_EQ(transfer.count("range "), 1) << "ranges were asked for after the server showed it has none";
    // Only the archive itself is counted; the answer that ignored the range is not added on top.
    EXPECT_EQ(result->bytesDownloaded, static_cast<std::int64_t>(archive.size()));
    ASSERT_EQ(result->logLines.size(), 1u);
    EXPECT_EQ(result->logLines[0],
              "El servidor no admite descargas parciales; se descarga la actualización 7 completa.");
    expectNoLeftovers();
}

TEST_F(ArchiveEntryFetchTest, ArchivesOfEveryShapeGiveTheirEntries)
{
    // Each row changes the end of the archive or the way entries are stored, both of which the
    // fetch must read from ranges alone. A long comment pushes the end record further from the end
    // of the file than the first tail reaches, so one request is not enough to find it.
    const struct {
        const char* what;
        kestrova::testing::ZipWriteOptions options;
        std::string comment; ///< appended to the end record
    } cases[] = {
        {"deflated", {}, {}},
        {"stored", {.store = true}, {}},
        {"with Zip64 records", {.zip64 = true}, {}},
        {"with a comment longer than the first tail", {}, std::string(20000, 'c')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(target);
        fs::create_directories(work);
        // Replaces the fixture's archive, because serve() takes the body from there.
        archive = makeArchive(files, c.options);
        if (!c.comment.empty()) {
            // The end record's comment length is its last two bytes.
            ASSERT_EQ(archive.substr(archive.size() - 2), std::string(2, '\0'));
            // The length is stored low byte first: 20000 is 0x4E20, so 0x20 is written and then
            // 0x4E. Two bytes limit a comment to 65535. The assertion above confirms that the
            // archive had no comment, so these really are the length bytes and the text can simply
            // be appended.
            archive[archive.size() - 2] = static_cast<char>(c.comment.size() & 0xFF);
            archive[archive.size() - 1] = static_cast<char>(c.comment.size() >> 8);
            archive += c.comment;
        }
        serve({});
        const auto result = fetch({wanted(0), wanted(2), wanted(3)});
        ASSERT_TRUE(result) << "the fetch never ended";
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(result->entries[i].state, State::Fetched) << result->entries[i].reason;
        EXPECT_EQ(fileAt(files[3].name), files[3].data);
        // None of these shapes may be handled by falling back to a download of the whole archive.
        EXPECT_EQ(transfer.count("get "), 0);
        expectNoLeftovers();
    }
}

TEST_F(ArchiveEntryFetchTest, AnArchiveThatChangesOnTheServerIsNotMixedWithTheOneBefore)
{
    serve({});
    // Started by hand instead of through the helper, whose callback writes to a variable that ends
    // with the call. This fetch goes on over two runs, so its result has to live in the test.
    std::optional<EntryFetchResult> result;
    fetcher.start({kUrl, 7, target, work}, {wanted(0), wanted(3)},
                  [&result](const EntryFetchResult& r) { result = r; });
    // The end and the directory arrive (and the first header is asked
    // for); then the operator publishes another archive under the same name.
    transfer.run(1);
    // The swap below is only meaningful while the fetch is still under way.
    ASSERT_FALSE(result);
    std::vector<Content> others = files;
    others[0].data = randomBytes(files[0].data.size(), 11);
    // Body and validator change together, as when a file is replaced. The fetch goes on asking
    // with "v1", which no longer matches "v2".
    transfer.answers[kUrl].body = makeArchive(others, {});
    transfer.answers[kUrl].validator = "\"v2\"";
    transfer.run();
    ASSERT_TRUE(result) << "the fetch never ended";
    EXPECT_TRUE(result->archiveChanged);
    // Juego.exe is the same in both archives and still counts as unavailable: once the archive has
    // changed, nothing more is taken from it, whichever entry it is.
    for (const FetchedEntry& entry : result->entries) {
        EXPECT_EQ(entry.state, State::Unavailable) << entry.path;
        EXPECT_NE(entry.reason.find("cambió en el servidor"), std::string::npos) << entry.reason;
    }
    EXPECT_FALSE(fs::exists(target / "Data"));
    ASSERT_EQ(result->logLines.size(), 1u);
    EXPECT_NE(result->logLines[0].find("La actualización 7 cambió en el servidor"), std::string::npos);
    expectNoLeftovers();
}

TEST_F(ArchiveEntryFetchTest, ACancelStopsEverythingAndLeavesNothing)
{
    // Stops the fetch at four successive depths. The same fetcher serves each round, so a cancel
    // must also leave it ready for another start().
    for (std::size_t events = 1; events <= 4; ++events) {
        SCOPED_TRACE("cancelled after " + std::to_string(events) + " events");
        fs::remove_all(target);
        fs::create_directories(work);
        serve({});
        bool told = false;
        fetcher.start({kUrl, 7, target, work}, {wanted(0), wanted(1)},
                      [&told](const EntryFetchResult&) { told = true; });
        transfer.run(events);
        // Guards the loop's upper limit: if the fetch came to need fewer events, a round would end
        // by itself and the cancel would go untested.
        ASSERT_FALSE(told) << "ended before the cancel: the case tests nothing";
        fetcher.cancel();
        EXPECT_FALSE(fetcher.running());
        // Runs whatever the script still had queued, since a late answer must neither reach the
        // callback nor make the fetch write anything.
        transfer.run();
        EXPECT_FALSE(told) << "told after a cancel";
        // The last entry in the log is the cancel itself, so no request followed it, not even
        // during the run above.
        EXPECT_EQ(transfer.requests.back(), "cancel");
        expectNoLeftovers();
    }
}

} // namespace
