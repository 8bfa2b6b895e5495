// MirroredTransfer: which requests go to the mirrors, in which order, and what makes a source give way.
#include "MirroredTransfer.h"

#include "ByteRanges.h"
#include "ScratchFolder.h"
#include "support/ScriptedTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrova::updater;
using kestrova::updater::testing::Answer;
using kestrova::updater::testing::ScriptedTransfer;
using Reason = TransferFailure::Reason;

namespace {

// The three addresses end in a slash because the tests build a full address by plain concatenation
// with a relative name. They differ in scheme, host and folder, so a request sent to the wrong
// source cannot compare equal.
const std::string origin = "http://origen.example/cliente/";
const std::string mirror1 = "http://espejo1.example/c/";
const std::string mirror2 = "https://espejo2.example/";
const std::string archive = "update/Parche7.zip";

/// A patch download as the check sees it, one line per event but the progress.
class RecordingListener final : public DownloadListener {
public:
    std::vector<std::string> events;

    void downloadStarted(const DownloadStart& start) override
    {
        // An unknown total is written as a question mark and the validator comes last, so a
        // resumed download of 1000 bytes reads as started at 300 of 1000 followed by its quoted
        // version.
        events.push_back("started at " + std::to_string(start.resumedFrom) + " of " +
                         (start.totalLength ? std::to_string(*start.totalLength) : "?") + " " +
                         start.validator);
    }
    // Progress is dropped so that the event list does not depend on how many chunks a body arrives
    // in.
    void downloadProgress(std::int64_t) override {}
    void downloadFinished(std::int64_t bytesWritten) override
    {
        events.push_back("finished " + std::to_string(bytesWritten));
    }
    void downloadFailed(const TransferFailure& failure) override
    {
        // The failure is kept as its user-facing text, which lets a table row compare the cause
        // and the status number in one string.
        events.push_back("failed: " + failureCauseText(failure));
    }
};

/// Two mirrors before the update address, over a scripted transfer.
struct Rig {
    Rig()
    {
        // With chunks of 100 bytes the bodies of 1000 arrive in several pieces, and a break after
        // 300 falls on a chunk edge.
        inner.chunkSize = 100;
        mirrored.setMirrors(origin, {mirror1, mirror2});
        // The callback holds this rig's address, so a rig must stay where it was built and not be
        // copied or moved.
        mirrored.setNote([this](const std::string& line) { notes.push_back(line); });
    }

    /// Answers `relative` at `source` (one of the three addresses).
    Answer& at(const std::string& source, const std::string& relative = archive)
    {
        // Indexing creates the entry when it is missing, so merely calling this makes a source
        // known. A source meant to refuse connections must be left untouched or have its entry
        // erased afterwards.
        return inner.answers[source + relative];
    }

    /// Downloads `relative` through the mirrors to its end; the events.
    std::vector<std::string> download(const std::string& relative = archive,
                                      const std::optional<ResumePoint>& resume = std::nullopt,
                                      std::optional<std::int64_t> maximum = std::nullopt)
    {
        // The events are cleared for each download, while the requests, the notes and what the
        // mirrors have been found to do carry over. That is what lets a test follow several
        // downloads on one rig.
        listener.events.clear();
        mirrored.startDownload(origin + relative, file, resume, maximum, listener);
        // Callbacks may come only while the transfer beneath runs; one from inside the call would
        // reach a caller that has not finished starting the download.
        EXPECT_TRUE(listener.events.empty()) << "a callback came from inside startDownload";
        inner.run();
        return listener.events;
    }

    /// The downloads asked of the transfer beneath since `from`.
    std::vector<std::string> gets(std::size_t from = 0) const
    {
        // The index counts requests of all kinds, not just downloads, so a caller takes the size
        // of the request list beforehand and passes it here. The four characters cut off are the
        // word get and its space.
        std::vector<std::string> picked;
        for (std::size_t i = from; i < inner.requests.size(); ++i)
            if (inner.requests[i].starts_with("get "))
                picked.push_back(inner.requests[i].substr(4));
        return picked;
    }

    /// The notes of a source giving way.
    std::vector<std::string> gaveWay() const
    {
        // Notes are told apart by how they begin. Those on where an archive came from, or on a
        // signature that did not match, start with the archive's name and are therefore left out
        // of this count.
        std::vector<std::string> picked;
        std::copy_if(notes.begin(), notes.end(), std::back_inserter(picked),
                     [](const std::string& note) { return note.starts_with("El espejo "); });
        return picked;
    }

    // The order of these members matters: the file path is built from the scratch folder, and the
    // mirrored transfer is built on the scripted one, so each must follow what it uses.
    ScratchFolder scratch;
    fs::path file = scratch.path() / "Parche7.zip.part";
    ScriptedTransfer inner;
    MirroredTransfer mirrored{inner};
    RecordingListener listener;
    std::vector<std::string> notes;
};

// The pattern repeats every 23 bytes, so a piece taken from the wrong place shows: offset 300
// falls on step 1 of the pattern, not on step 0. Seeds a and A give bodies with no byte in common,
// which exposes a file mixed from two versions.
std::string bytes(std::size_t count, char seed)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += static_cast<char>(seed + i % 23);
    return text;
}

std::string readBytes(const fs::path& file)
{
    // Binary mode keeps line-end bytes as they are on disk. A file that cannot be opened reads as
    // an empty string, which then fails the comparison with the expected body.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The validator carries its own double quotes, as an HTTP entity tag does. Passing an empty one
// stands for a server that names no version of its copy.
Answer served(const std::string& body, const std::string& validator = "\"v1\"")
{
    Answer answer{body};
    answer.validator = validator;
    return answer;
}

// The status has a meaning only together with the HttpStatus reason; the other reasons leave it at
// zero.
Answer failing(Reason reason, int status = 0)
{
    Answer answer;
    answer.fails = true;
    answer.reason = reason;
    answer.status = status;
    return answer;
}

// Each row makes one call and compares the first request that reaches the transfer beneath, with
// and without mirrors. Text, probes, names that do not fit the archive pattern and addresses
// elsewhere must come out the same both ways.
TEST(MirroredTransferTest, OnlyTheArchivesUnderTheUpdateAddressGoToTheMirrors)
{
    const fs::path file = "Parche7.zip.part";
    RecordingListener listener;
    const struct {
        const char* what;
        // The call is stored as a function so that one row can be replayed against a fresh
        // transfer in both modes.
        std::function<void(Transfer&)> ask;
        std::string viaMirrors; ///< the first request the transfer beneath gets
        std::string asAsked;    ///< the same without mirrors
    } cases[] = {
        {"an archive", [&](Transfer& t) { t.startDownload(origin + archive, file, {}, {}, listener); },
         "get " + mirror1 + archive, "get " + origin + archive},
        {"its companion of differences",
         [&](Transfer& t) { t.startDownload(origin + "update/Parche12.dif.zip", file, {}, {}, listener); },
         "get " + mirror1 + "update/Parche12.dif.zip", "get " + origin + "update/Parche12.dif.zip"},
        {"an archive's signature", [](Transfer& t) { t.fetchText(origin + archive + ".sig", [](auto) {}); },
         "text " + origin + archive + ".sig", "text " + origin + archive + ".sig"},
        {"the version file", [](Transfer& t) { t.fetchText(origin + "VEREXE.txt", [](auto) {}); },
         "text " + origin + "VEREXE.txt", "text " + origin + "VEREXE.txt"},
        {"the probe", [&](Transfer& t) { t.probe(origin + "VEREXE.txt", file, [] {}); },
         "probe " + origin + "VEREXE.txt", "probe " + origin + "VEREXE.txt"},
        {"a name without a patch number",
         [&](Transfer& t) { t.startDownload(origin + "update/ParcheX.zip", file, {}, {}, listener); },
         "get " + origin + "update/ParcheX.zip", "get " + origin + "update/ParcheX.zip"},
        {"an archive outside update/",
         [&](Transfer& t) { t.startDownload(origin + "Parche7.zip", file, {}, {}, listener); },
         "get " + origin + "Parche7.zip", "get " + origin + "Parche7.zip"},
        {"an archive under another address",
         [&](Transfer& t) {
             // The relative part is the same as for a real archive, so this row proves that the
             // address in front of it is compared too.
             t.startDownload("http://otro.example/cliente/" + archive, file, {}, {}, listener);
         },
         "get http://otro.example/cliente/" + archive, "get http://otro.example/cliente/" + archive},
        {"a range of an archive",
         [](Transfer& t) {
             t.fetchRange({origin + archive, ByteRange::last(100), ""}, [](auto&) {});
         },
         "range " + mirror1 + archive + " bytes=-100", "range " + origin + archive + " bytes=-100"},
        {"a range of an archive into a file",
         [&](Transfer& t) {
             // The range is given as offset and length, while the request names first and last
             // byte: 10 and 20 become 10-29, since 10 + 20 - 1 = 29.
             t.fetchRangeToFile({origin + archive, ByteRange::at(10, 20), ""}, file, [](auto&) {});
         },
         "range " + mirror1 + archive + " bytes=10-29", "range " + origin + archive + " bytes=10-29"},
        {"a range too long to hold, which no source is asked for",
         [](Transfer& t) {
             // One byte more than the limit, starting at 0, ends at the byte whose index equals
             // the limit. Such a request goes on unchanged even with mirrors set, because changing
             // the source would not make it fit.
             t.fetchRange({origin + archive, ByteRange::at(0, kMaximumRangeInMemory + 1), ""}, [](auto&) {});
         },
         "range " + origin + archive + " bytes=0-" + std::to_string(kMaximumRangeInMemory),
         "range " + origin + archive + " bytes=0-" + std::to_string(kMaximumRangeInMemory)},
    };
    for (const bool withMirrors : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (withMirrors ? ", with mirrors" : ", without mirrors"));
            ScriptedTransfer inner;
            MirroredTransfer mirrored(inner);
            if (withMirrors)
                mirrored.setMirrors(origin, {mirror1, mirror2});
            // The scripted transfer is not run here, so the request has to be passed down during
            // the call itself, and no answer can trigger a second one.
            c.ask(mirrored);
            ASSERT_FALSE(inner.requests.empty());
            EXPECT_EQ(inner.requests.front(), withMirrors ? c.viaMirrors : c.asAsked);
            // The operation is still open at this point and is ended before both transfers go out
            // of scope.
            mirrored.cancel();
        }
    }
}

// A failure of the source moves the download on to the next address, while a failure on this
// machine ends it at once. The order is first mirror, second mirror, update address, and the
// listener sees a single end whatever happened in between.
TEST(MirroredTransferTest, EachSourceGivesWayOnlyOnAFailureOfItsOwn)
{
    const std::string body = bytes(1000, 'a');
    const struct {
        const char* what;
        std::map<std::string, Answer> answers; ///< by source; none: nobody listens there
        std::vector<std::string> asked;
        std::string end;
        std::size_t notes;
    } cases[] = {
        {"the first mirror serves it",
         {{mirror1, served(body)}, {mirror2, served(body)}, {origin, served(body)}},
         {mirror1},
         "finished 1000",
         0},
        {"nobody listens at the first mirror",
         {{mirror2, served(body)}, {origin, served(body)}},
         {mirror1, mirror2},
         "finished 1000",
         1},
        {"error statuses at both mirrors",
         {{mirror1, failing(Reason::HttpStatus, 404)},
          {mirror2, failing(Reason::HttpStatus, 503)},
          {origin, served(body)}},
         {mirror1, mirror2, origin},
         "finished 1000",
         2},
        {"a mirror that times out",
         {{mirror1, failing(Reason::TimedOut)}, {mirror2, served(body)}},
         {mirror1, mirror2},
         "finished 1000",
         1},
        {"every source lacks it: the update address's own failure",
         {{mirror1, failing(Reason::HttpStatus, 503)},
          {mirror2, failing(Reason::HttpStatus, 503)},
          {origin, failing(Reason::HttpStatus, 404)}},
         {mirror1, mirror2, origin},
         "failed: el servidor respondió 404",
         2},
        {"a body cut off",
         {{mirror1,
           [&] {
               // The connection breaks after 300 of 1000 bytes. The listener must not hear of it,
               // since the second mirror can still complete the download.
               Answer cut = served(body);
               cut.breaksAfter = 300;
               return cut;
           }()},
          {mirror2, served(body)}},
         {mirror1, mirror2},
         "finished 1000",
         1},
        {"a body that ends short of its announced length",
         {{mirror1,
           [&] {
               // The server announces 2000 bytes and sends 1000. That equals the signed length
               // used below, so the row shows that a broken announcement alone is enough to leave
               // a mirror.
               Answer shorter = served(body);
               shorter.declared = 2000;
               return shorter;
           }()},
          {mirror2, served(body)}},
         {mirror1, mirror2},
         "finished 1000",
         1},
        {"a body that ends short of the signed length",
         {{mirror1, served(body.substr(0, 600))}, {mirror2, served(body)}},
         {mirror1, mirror2},
         "finished 1000",
         1},
        {"a body longer than signed",
         {{mirror1, failing(Reason::LongerThanSigned)}, {mirror2, served(body)}},
         {mirror1, mirror2},
         "finished 1000",
         1},
        {"the disk is full here",
         {{mirror1,
           [] {
               // A full disk would stop the next source just the same, so the second mirror must
               // not be asked even though it has the body ready, and no note may blame the first.
               Answer full;
               full.localFileFails = true;
               full.reason = Reason::DiskFull;
               return full;
           }()},
          {mirror2, served(body)}},
         {mirror1},
         "failed: el disco está lleno",
         0},
        {"the download cannot be written here",
         {{mirror1,
           [] {
               // As with the full disk, the fault lies on this side: the failure goes straight to
               // the listener and the first mirror keeps its standing.
               Answer locked;
               locked.localFileFails = true;
               locked.reason = Reason::NotWritable;
               return locked;
           }()},
          {mirror2, served(body)}},
         {mirror1},
         "failed: no se puede escribir en la carpeta del cliente",
         0},
        {"the update address ends short, last: the check judges it",
         {{origin,
           [&] {
               // The same short body makes a mirror give way, but after the update address there
               // is nobody left to ask, so it is reported as finished with the 1000 bytes that
               // came.
               Answer shorter = served(body);
               shorter.declared = 2000;
               return shorter;
           }()}},
         {mirror1, mirror2, origin},
         "finished 1000",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A rig per row is needed because a source that failed is remembered, and would be skipped
        // in the rows after it.
        Rig rig;
        // Sources that a row does not list get no entry, which the scripted transfer plays as a
        // refused connection.
        for (const auto& [source, answer] : c.answers)
            rig.at(source) = answer;
        // The last argument is the signed length. It is what makes the 600-byte body of one row
        // count as short although its server announced nothing wrong.
        const auto events = rig.download(archive, std::nullopt, 1000);
        std::vector<std::string> expected;
        for (const std::string& source : c.asked)
            expected.push_back(source + archive);
        // Comparing the whole list checks the order and also that no source is asked twice or
        // asked after the download has ended.
        EXPECT_EQ(rig.gets(), expected);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), c.end);
        // Checking the last event alone would miss a mirror's failure passed on before the next
        // source was tried, so the ends are counted as well.
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const std::string& e) {
                                    return e.starts_with("finished") || e.starts_with("failed");
                                }),
                  1)
            << ::testing::PrintToString(events);
        EXPECT_EQ(rig.gaveWay().size(), c.notes) << ::testing::PrintToString(rig.notes);
    }
}

TEST(MirroredTransferTest, ACompanionTheFirstMirrorLacksIsNoFaultOfIt)
{
    // A companion of differences is optional: a 404 for it is the answer,
    // not a broken mirror, and the same mirror then serves the full archive.
    Rig rig;
    const std::string companion = "update/Parche7.dif.zip";
    rig.at(mirror1, companion) = failing(Reason::HttpStatus, 404);
    // The update address does have the companion, so a wrong move to another source would end in
    // finished 10 instead of the 404.
    rig.at(origin, companion) = served(bytes(10, 'd'));
    EXPECT_EQ(rig.download(companion).back(), "failed: el servidor respondió 404");
    EXPECT_EQ(rig.gets(), std::vector<std::string>{mirror1 + companion});
    EXPECT_TRUE(rig.gaveWay().empty()) << ::testing::PrintToString(rig.notes);
    rig.at(mirror1) = served(bytes(1000, 'a'));
    EXPECT_EQ(rig.download(archive).back(), "finished 1000");
    // Starting at index 1 skips the companion's request. The archive going to the first mirror
    // shows that the 404 did not mark that mirror as failed.
    EXPECT_EQ(rig.gets(1), std::vector<std::string>{mirror1 + archive});
}

TEST(MirroredTransferTest, ASourceThatFailedIsSkippedUntilTheNextCheckBegins)
{
    Rig rig;
    const std::string body = bytes(500, 'k');
    // Both archives are left unscripted at the first mirror but are present at the other two, so
    // whether the first is asked again for the second archive can be seen in the requests.
    for (const std::string& name : {std::string(archive), std::string("update/Parche8.zip")}) {
        rig.at(mirror2, name) = served(body);
        rig.at(origin, name) = served(body);
    }
    // Nobody listens at the first mirror.
    EXPECT_EQ(rig.download().back(), "finished 500");
    // Two notes are expected: one when the mirror gives way, naming the cause and the next source,
    // and one telling which mirror the archive finally came from.
    EXPECT_EQ(rig.notes, (std::vector<std::string>{
                             "El espejo http://espejo1.example/c/ no sirvió update/Parche7.zip (el servidor "
                             "rechazó la conexión); se pide al espejo https://espejo2.example/.",
                             "update/Parche7.zip llega del espejo https://espejo2.example/."}));

    // The rest of the check: downloads and ranges alike start at the second.
    std::size_t before = rig.inner.requests.size();
    EXPECT_EQ(rig.download("update/Parche8.zip").back(), "finished 500");
    EXPECT_EQ(rig.gets(before), (std::vector<std::string>{mirror2 + "update/Parche8.zip"}));
    std::optional<RangeAnswer> answer;
    // The failure was met in a download, yet a range must skip the same mirror, so both kinds of
    // request share one memory of failed sources.
    rig.mirrored.fetchRange({origin + archive, ByteRange::last(50), ""},
                            [&](const RangeAnswer& a) { answer = a; });
    rig.inner.run();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, RangeAnswer::Kind::Partial);
    EXPECT_EQ(rig.inner.ranges.back().url, mirror2 + archive);
    // Skipping a source already known to fail adds no further note; the count stays at the one
    // from the first download.
    EXPECT_EQ(rig.gaveWay().size(), 1u);

    // A new check begins with its probe: the first mirror is asked again.
    rig.mirrored.probe(origin + "VEREXE.txt", rig.scratch.path() / "VEREXE.txt", [] {});
    rig.inner.run();
    // The count is taken again after the probe so that the list below holds just what the new
    // check asks for.
    before = rig.inner.requests.size();
    EXPECT_EQ(rig.download().back(), "finished 500");
    EXPECT_EQ(rig.gets(before), (std::vector<std::string>{mirror1 + archive, mirror2 + archive}));
}

// Bytes already on disk may be continued at another source only under the validator they came
// with. Each row gives the resume point handed to the second mirror and the bytes the file must
// hold at the end.
TEST(MirroredTransferTest, ADownloadGoesOnAtTheNextSourceOnlyWithTheSameVersion)
{
    const std::string body = bytes(1000, 'a');
    const std::string other = bytes(1000, 'A');
    // This is both the resume point a check may bring along and the one expected after a break at
    // 300 bytes of the first version.
    const ResumePoint kept{300, "\"v1\""};
    const struct {
        const char* what;
        Answer first;                         ///< at the first mirror
        Answer second;                        ///< at the second
        std::optional<ResumePoint> given;     ///< what the check asked to go on from
        std::optional<ResumePoint> secondGot; ///< what the second mirror was asked to go on from
        std::string file;                     ///< the download's bytes at the end
    } cases[] = {
        {"cut off, the next names the same version",
         [&] {
             Answer cut = served(body);
             cut.breaksAfter = 300;
             return cut;
         }(),
         served(body), std::nullopt, kept, body},
        {"cut off, the next names another version",
         [&] {
             // The second mirror is still asked to go on from 300 under the first version. As its
             // copy has another one, the whole body must be written from the start; keeping the
             // 300 old bytes would leave a file mixed from both.
             Answer cut = served(body);
             cut.breaksAfter = 300;
             return cut;
         }(),
         served(other, "\"v2\""), std::nullopt, kept, other},
        {"cut off by a source that named no version",
         [&] {
             // Without a validator there is nothing to tie the 300 bytes to a version, so the
             // second mirror is asked for the whole archive and the partial file is replaced.
             Answer cut = served(body, "");
             cut.breaksAfter = 300;
             return cut;
         }(),
         served(other, ""), std::nullopt, std::nullopt, other},
        {"no answer at the first: the check's resume point as it was", Answer{}, served(body), kept, kept,
         body},
        {"longer than signed at the first: from the start", failing(Reason::LongerThanSigned), served(body),
         kept, std::nullopt, body},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.at(mirror1) = c.first;
        // An answer with no body that does not fail is this table's sign for a silent source. The
        // assignment above has already created an entry, so it must be taken out again for the
        // connection to be refused.
        if (c.first.body.empty() && !c.first.fails)
            rig.inner.answers.erase(mirror1 + archive); // nobody listens
        rig.at(mirror2) = c.second;
        // The resume point is only true if the file really holds that many bytes, so the first 300
        // of the body are written before the download starts.
        if (c.given)
            ScratchFolder::write(rig.file, body.substr(0, static_cast<std::size_t>(c.given->offset)));
        EXPECT_EQ(rig.download(archive, c.given, 1000).back(), "finished 1000");
        // One resume entry is recorded per download asked of the transfer beneath. The assertion
        // stops the test here because the next line reads the second entry.
        ASSERT_EQ(rig.inner.resumes.size(), 2u);
        const auto& secondGot = rig.inner.resumes[1];
        // Presence is compared first and the fields only when both exist, so a missing resume
        // point is reported as a mismatch rather than read.
        EXPECT_EQ(secondGot.has_value(), c.secondGot.has_value());
        if (secondGot && c.secondGot) {
            EXPECT_EQ(secondGot->offset, c.secondGot->offset);
            EXPECT_EQ(secondGot->validator, c.secondGot->validator);
        }
        EXPECT_EQ(readBytes(rig.file), c.file);
    }

    // Bytes no validator names may be any source's: the first is asked for all.
    Rig rig;
    rig.at(mirror1) = served(body, "");
    ScratchFolder::write(rig.file, body.substr(0, 300));
    EXPECT_EQ(rig.download(archive, ResumePoint{300, ""}).back(), "finished 1000");
    // The first mirror serves the download alone, and the empty validator must have been dropped
    // before the request reached it; otherwise the 300 bytes would be continued without knowing
    // whose they are.
    ASSERT_EQ(rig.inner.resumes.size(), 1u);
    EXPECT_FALSE(rig.inner.resumes[0].has_value());
}

TEST(MirroredTransferTest, RangesGiveWayLikeDownloadsAndCarryEachSourcesOwnValidator)
{
    const std::string body = bytes(4000, 'r');
    Rig rig;
    // Three different validators for the same body show which source's name travels with a
    // request, and would reveal one mirror's name being sent to another.
    rig.at(mirror1) = served(body, "\"uno\"");
    rig.at(mirror2) = served(body, "\"dos\"");
    rig.at(origin) = served(body, "\"tres\"");
    std::vector<RangeAnswer> answers;
    // Asks for one range, runs it to its end and returns the single answer. The list is emptied
    // each time, which lets the next call check again that nothing was answered before the run.
    const auto ask = [&](ByteRange range, const std::string& validator, bool toFile = false) {
        const auto done = [&](const RangeAnswer& answer) { answers.push_back(answer); };
        if (toFile)
            rig.mirrored.fetchRangeToFile({origin + archive, range, validator}, rig.file, done);
        else
            rig.mirrored.fetchRange({origin + archive, range, validator}, done);
        EXPECT_TRUE(answers.empty()) << "a callback came from inside the call";
        rig.inner.run();
        EXPECT_EQ(answers.size(), 1u);
        // The count above is an expectation that does not stop the test, so an empty list is
        // replaced by a default answer instead of reading its last element.
        const RangeAnswer answer = answers.empty() ? RangeAnswer{} : answers.back();
        answers.clear();
        return answer;
    };

    // The archive's end from the first mirror, which names its copy "uno".
    RangeAnswer tail = ask(ByteRange::last(100), "");
    EXPECT_EQ(tail.kind, RangeAnswer::Kind::Partial);
    EXPECT_EQ(tail.validator, "\"uno\"");

    // It stops answering: the second is asked without "uno", which names
    // nothing of its own, and then with its own "dos".
    rig.at(mirror1).fails = true;
    // The entry is changed in place: the mirror keeps its body and validator but now answers with
    // status 502, like a server that breaks down between two ranges.
    rig.at(mirror1).reason = Reason::HttpStatus;
    rig.at(mirror1).status = 502;
    EXPECT_EQ(ask(ByteRange::at(0, 100), "\"uno\"").body, body.substr(0, 100));
    // The caller still passes the first mirror's validator, since it knows no other. The request
    // that goes out must carry the second mirror's own name, learned from its previous answer. The
    // range covers bytes 100 to 299 and goes into the file.
    EXPECT_EQ(ask(ByteRange::at(100, 200), "\"uno\"", true).kind, RangeAnswer::Kind::Partial);
    EXPECT_EQ(readBytes(rig.file), body.substr(100, 200));
    std::vector<std::string> asked;
    // Cutting the archive's name off the end leaves the source, followed by a space and the
    // validator sent, so an empty validator shows as a trailing space.
    for (const RangeRequest& request : rig.inner.ranges)
        asked.push_back(request.url.substr(0, request.url.size() - archive.size()) + " " + request.validator);
    // Three calls make four requests, because the second call is tried at the first mirror before
    // it moves on. The third call goes straight to the second mirror.
    EXPECT_EQ(asked, (std::vector<std::string>{mirror1 + " ", mirror1 + " \"uno\"", mirror2 + " ",
                                               mirror2 + " \"dos\""}));
    EXPECT_EQ(rig.notes.size(), 1u);

    // A server without ranges is no failure: the whole archive is fetched instead.
    rig.at(mirror2).ignoresRange = true;
    EXPECT_EQ(ask(ByteRange::last(100), "").kind, RangeAnswer::Kind::NoRanges);
    // Nor is a piece file that cannot be written here.
    rig.at(mirror2).ignoresRange = false;
    rig.at(mirror2).localFileFails = true;
    const RangeAnswer local = ask(ByteRange::at(0, 10), "", true);
    EXPECT_EQ(local.kind, RangeAnswer::Kind::Failed);
    ASSERT_TRUE(local.failure);
    EXPECT_EQ(local.failure->kind, TransferFailure::Kind::LocalFile);
    // The failed write is returned to the caller as it is: the last request is still the one to
    // the second mirror, and the update address was not asked.
    EXPECT_EQ(rig.inner.ranges.back().url, mirror2 + archive);
    EXPECT_EQ(rig.notes.size(), 1u);
}

TEST(MirroredTransferTest, AnArchiveThatFailsItsSignatureIsAskedOfTheNextSource)
{
    const std::string body = bytes(700, 's');
    Rig rig;
    for (const std::string& source : {mirror1, mirror2, origin})
        rig.at(source) = served(body);
    const std::string url = origin + archive;

    // The result tells the caller whether asking for the same address again will reach another
    // source. Before the first download there is no copy to refuse, so it is false.
    EXPECT_FALSE(rig.mirrored.distrust(url)) << "nothing fetched yet";
    rig.download();
    EXPECT_TRUE(rig.mirrored.distrust(url));
    EXPECT_EQ(rig.notes.back(), "update/Parche7.zip del espejo http://espejo1.example/c/ no coincide con su "
                                "firma; se pide de nuevo al espejo https://espejo2.example/.");
    // Refusing a copy does not fetch anything by itself; the caller starts the download again, and
    // that request then goes to the next source.
    rig.download();
    EXPECT_TRUE(rig.mirrored.distrust(url));
    EXPECT_EQ(rig.notes.back(), "update/Parche7.zip del espejo https://espejo2.example/ no coincide con su "
                                "firma; se pide de nuevo a la dirección de actualización "
                                "http://origen.example/cliente/.");
    rig.download();
    // What the update address itself sent is refused as it always was.
    EXPECT_FALSE(rig.mirrored.distrust(url));
    // Each source is asked once. A refused mirror is passed over like one that failed, even though
    // its download finished without an error.
    EXPECT_EQ(rig.gets(), (std::vector<std::string>{mirror1 + archive, mirror2 + archive, origin + archive}));
    // The four are arrival and refusal for each of the two mirrors. The copy from the update
    // address adds none.
    EXPECT_EQ(rig.notes.size(), 4u) << "where each copy came from, and each refusal";
    // The version file does not go through the mirrors, so there is no other source to offer for
    // it.
    EXPECT_FALSE(rig.mirrored.distrust(origin + "VEREXE.txt"));

    // Without mirrors, and from any other transfer, there is no other source.
    ScriptedTransfer plain;
    MirroredTransfer unmirrored(plain);
    plain.answers[url] = served(body);
    RecordingListener listener;
    unmirrored.startDownload(url, rig.file, std::nullopt, std::nullopt, listener);
    plain.run();
    EXPECT_EQ(listener.events.back(), "finished 700");
    // The download did finish, so the refusal rests on the lack of another source and not on the
    // lack of a copy.
    EXPECT_FALSE(unmirrored.distrust(url));
    EXPECT_FALSE(plain.distrust(url));
}

TEST(MirroredTransferTest, NothingIsReportedAfterCancelOrWhenAnotherOperationTakesOver)
{
    const std::string body = bytes(500, 'c');
    {
        SCOPED_TRACE("cancelled while the next source is asked");
        Rig rig;
        rig.at(mirror2) = served(body);
        rig.mirrored.startDownload(origin + archive, rig.file, std::nullopt, std::nullopt, rig.listener);
        // A single step is enough for the first mirror's refusal, and the second request is sent
        // within that step. Cancelling now hits the moment between two sources, when the first has
        // ended and the second has not answered.
        rig.inner.run(1); // the first mirror refuses; the second is asked
        EXPECT_EQ(rig.gets(), (std::vector<std::string>{mirror1 + archive, mirror2 + archive}));
        rig.mirrored.cancel();
        rig.inner.run();
        // A cancelled download reports no failure either: the listener hears nothing at all,
        // though the second mirror had the body ready.
        EXPECT_TRUE(rig.listener.events.empty()) << ::testing::PrintToString(rig.listener.events);
    }
    {
        SCOPED_TRACE("a range cancelled");
        Rig rig;
        rig.at(mirror1) = served(body);
        bool called = false;
        rig.mirrored.fetchRange({origin + archive, ByteRange::last(10), ""}, [&](auto&) { called = true; });
        // Cancelling before the run means that the answer is still pending, so the callback has to
        // be dropped and not merely delayed.
        rig.mirrored.cancel();
        rig.inner.run();
        EXPECT_FALSE(called);
    }
    {
        SCOPED_TRACE("a download replaced by the next operation");
        Rig rig;
        rig.at(mirror1) = served(body);
        rig.at(origin, "VEREXE.txt") = Answer{"7\r\n"};
        rig.mirrored.startDownload(origin + archive, rig.file, std::nullopt, std::nullopt, rig.listener);
        std::optional<std::string> version;
        // Starting the text takes the place of the open download without a cancel in between. Its
        // own callback must still arrive, while the listener of the download stays silent.
        rig.mirrored.fetchText(origin + "VEREXE.txt",
                               [&](std::optional<std::string> text) { version = text; });
        rig.inner.run();
        // The text arrives with its line end untouched; trimming it is left to the caller.
        EXPECT_EQ(version, "7\r\n");
        EXPECT_TRUE(rig.listener.events.empty()) << ::testing::PrintToString(rig.listener.events);
    }
}

} // namespace
