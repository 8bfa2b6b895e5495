// The whole update check against a real HTTP server on 127.0.0.1 serving real
// zip files, with the Qt Network transfer and the libarchive extractor.

#include "ThreadedWork.h"
#include "TimerDelay.h"
#include "support/FakeExtractors.h"
#include "support/FifoWatchdog.h"
#include "support/LiveClientTest.h"
#include "support/SmallFileSystem.h"

#include <gtest/gtest.h>

#include <regex>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

namespace fs = std::filesystem;
using namespace kestrova::updater;
using kestrova::testing::readBytes;
using kestrova::testing::snapshotFolder;
using kestrova::testing::writeBytes;
using kestrova::updater::testing::NextPatchWatch;
using kestrova::updater::testing::PatchServer;
using kestrova::updater::testing::RecordingUpdateView;
using kestrova::updater::testing::Reply;
using kestrova::updater::testing::ScriptedExtractor;

namespace {

// The recording view keeps a log line as "log ", the text and the colour in brackets. Comparing
// the whole string therefore checks the colour too, and only("log ") selects such lines by their
// prefix.
const std::string connectionLost = "log Error en la conexión, descarga abortada. (255,0,0)";

// Runs whole checks against a live server, with helpers to publish patches and to look at what a
// check left in the client. Unless a test changes it, the client starts at version 5.
class UpdateCheckNetworkTest : public kestrova::updater::testing::LiveClientTest {
protected:
    void SetUp() override
    {
        LiveClientTest::SetUp();
        // A reply that stalls only ends when this limit runs out, so it is kept short. The server
        // is local and has no reason to pause this long otherwise.
        limits.idleTimeout = std::chrono::milliseconds(500);
        limits.connectTimeout = std::chrono::milliseconds(3000);
    }

    // The size argument grows with the number, 20006 for patch 6 and 20007 for patch 7, so no two
    // patches are built with the same one.
    std::string patchZip(int n) { return LiveClientTest::patchZip(n, 20000 + static_cast<std::size_t>(n)); }

    // Publishes the version and the patches first to last, both included. With last below first,
    // as in serve(5, 0, -1), the loop does not run and only the version is set. Replies set
    // earlier for other patches are not touched, and a test that wants a faulty patch has to set
    // it after this call.
    void serve(int remote, int first, int last)
    {
        server.set("VEREXE.txt", Reply::ok(std::to_string(remote) + "\r\n"));
        for (int n = first; n <= last; ++n)
            server.set("update/Parche" + std::to_string(n) + ".zip", Reply::ok(patchZip(n)));
    }

    CheckOutcome run(const std::string& url) { return runCheck(url); }
    CheckOutcome run() { return run(server.url()); }

    // A patch counts as applied when its own marker file is in place; Juego.exe cannot tell,
    // because each patch overwrites it.
    bool applied(int n) const
    {
        return fs::exists(client() / "data" / ("parche" + std::to_string(n) + ".txt"));
    }

    /// Archives, partial downloads and probe copies left in the client.
    std::vector<std::string> leftovers() const
    {
        // The prefix "Parche" catches the archive as well as its .part and .resume files. The
        // comparison is case sensitive, so the installed data/parche6.txt is not taken for a
        // leftover.
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(client())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("Parche") || name.starts_with("VEREXE") || name.ends_with(".part"))
                names.push_back(name);
        }
        // Directory iteration has no defined order; sorting lets tests compare with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(UpdateCheckNetworkTest, CurrentClientAsksForTheVersionTwiceAndNothingElse)
{
    serve(5, 0, -1);
    EXPECT_EQ(run(), CheckOutcome::Updated);
    // The first request is the probe that shows whether the server answers, the second fetches the
    // version that is then compared. With 5 on both sides no patch follows.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"VEREXE.txt", "VEREXE.txt"}));
    // The escapes spell out the bytes of " 5 \r\n", so a change to the spaces or the line ending
    // would show.
    EXPECT_EQ(local(), "\x20\x35\x20\x0D\x0A");
    EXPECT_EQ(view.only("log ").size(), 4u);
    EXPECT_TRUE(view.playEnabled());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UpdateCheckNetworkTest, ThreePatchesAreDownloadedExtractedAndRemoved)
{
    serve(8, 6, 8);
    EXPECT_EQ(run(), CheckOutcome::Updated);
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"VEREXE.txt", "VEREXE.txt", "update/Parche6.zip",
                                                           "update/Parche7.zip", "update/Parche8.zip"}));
    EXPECT_TRUE(applied(6) && applied(7) && applied(8));
    EXPECT_EQ(readBytes(client() / "Juego.exe"), "game v8");
    EXPECT_EQ(local(), "\x20\x38\x20\x0D\x0A");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(view.playEnabled());
    EXPECT_EQ(view.only("log Descarga finalizada").size(), 3u);
    EXPECT_EQ(view.only("text ").back(), "text [100% Completado.]");
}

TEST_F(UpdateCheckNetworkTest, EveryRequestNamesTheLauncherAndTheClientsVersion)
{
    // An operator's server log shows who asks, and where each player stands.
    const auto sentBy = [](int version) {
        // regex_match has to cover the whole header, so nothing may stand before or after the
        // launcher's name, its version and the client's version.
        return std::regex("KestrovaLauncher/[0-9]+\\.[0-9]+ \\(cliente " + std::to_string(version) + "\\)");
    };
    serve(7, 6, 7);
    EXPECT_EQ(run(), CheckOutcome::Updated);
    std::vector<std::string> requests = server.requests();
    std::vector<std::string> agents = server.userAgents();
    // Requests and agents are paired by index below, which needs lists of equal length.
    ASSERT_EQ(requests.size(), agents.size());
    ASSERT_GE(requests.size(), 3u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i]);
        // Only requests made before a patch is in place are held to version 5; the request for
        // patch 7 is left open.
        if (requests[i] == "VEREXE.txt" || requests[i] == "update/Parche6.zip") {
            EXPECT_TRUE(std::regex_match(agents[i], sentBy(5))) << agents[i];
        }
    }
    // The size of the list after the first check is also the index of the first request of the
    // second one.
    const std::size_t before = requests.size();
    EXPECT_EQ(run(), CheckOutcome::Updated);
    agents = server.userAgents();
    ASSERT_GT(agents.size(), before);
    EXPECT_TRUE(std::regex_match(agents[before], sentBy(7))) << "the next start says 7: " << agents[before];
}

TEST_F(UpdateCheckNetworkTest, ServerBehindTheClientRecordsItsVersion)
{
    // The client is ahead here: 7 - 9 gives the -2 in the log line. No patch is requested, and the
    // recorded version goes down to the server's 7.
    setLocal(" 9 \r\n");
    serve(7, 0, -1);
    EXPECT_EQ(run(), CheckOutcome::Updated);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(local(), " 7 \r\n");
    EXPECT_EQ(view.only("log Iniciando"),
              std::vector<std::string>{"log Iniciando, se descargarán -2 actualizaciones. (200,200,200)"});
}

TEST_F(UpdateCheckNetworkTest, TransferFaultOnTheSecondPatchKeepsAndRecordsTheFirst)
{
    // Built once, because the faulty replies below derive their declared and sent lengths from
    // this same body.
    const std::string zip7 = patchZip(7);
    // A body that broke off leaves its bytes and the resume record together. Error pages and the
    // refused redirect leave neither, as there is nothing to go on from.
    const std::vector<std::string> keptForResume{"Parche7.zip.part", "Parche7.zip.resume"};
    // For the Cut and Stall replies the first number is the declared length and the second the
    // bytes really sent. "Shorter than declared" sends the whole zip but announces 100 bytes more,
    // so it must count as a broken connection although the archive itself is complete.
    const struct {
        const char* name;
        Reply reply;
        std::vector<std::string> leftovers; ///< bytes kept for the next check to go on from
        std::string reason;
    } faults[] = {
        {"500 with a page", Reply::error(500), {}, "log Motivo: el servidor respondió 500. (255,150,150)"},
        {"404 with a page", Reply::error(404), {}, "log Motivo: el servidor respondió 404. (255,150,150)"},
        {"cut mid-body", Reply::make(Reply::Kind::Cut, zip7, zip7.size(), zip7.size() / 2), keptForResume,
         "log Motivo: la conexión se cortó antes de terminar. (255,150,150)"},
        {"shorter than declared", Reply::make(Reply::Kind::Cut, zip7, zip7.size() + 100, zip7.size()),
         keptForResume, "log Motivo: la conexión se cortó antes de terminar. (255,150,150)"},
        {"stall", Reply::make(Reply::Kind::Stall, zip7, zip7.size(), 100), keptForResume,
         "log Motivo: el servidor no respondió a tiempo. (255,150,150)"},
        {"redirect to ftp",
         Reply::redirect("ftp://127.0.0.1/Parche7.zip"),
         {},
         "log Motivo: error de red. (255,150,150)"},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        // Each case starts again from version 5. Without this the marker of patch 6 or the partial
        // file of the case before would still be there, and the check could resume instead of
        // starting afresh.
        fs::remove_all(client() / "data");
        fs::remove(client() / "INIT" / "Parche7.zip.part");
        fs::remove(client() / "INIT" / "Parche7.zip.resume");
        setLocal(" 5 \r\n");
        view.calls.clear();
        serve(8, 6, 8);
        // Set after serve, which has just published a good patch 7. Patch 8 stays available, so
        // its absence from the requests shows that the check stopped at the fault.
        server.set("update/Parche7.zip", fault.reply);
        const std::size_t before = server.requests().size();

        EXPECT_EQ(run(), CheckOutcome::TransferFailed);
        const auto requests = server.requests();
        EXPECT_EQ(std::vector<std::string>(requests.begin() + before, requests.end()),
                  (std::vector<std::string>{"VEREXE.txt", "VEREXE.txt", "update/Parche6.zip",
                                            "update/Parche7.zip"}));
        EXPECT_TRUE(applied(6));
        EXPECT_FALSE(applied(7));
        EXPECT_EQ(readBytes(client() / "Juego.exe"), "game v6");
        EXPECT_EQ(local(), " 6 \r\n");
        const auto logs = view.only("log ");
        // The red line comes next to last and the reason closes the log.
        EXPECT_EQ(logs.rbegin()[1], connectionLost);
        EXPECT_EQ(logs.back(), fault.reason);
        EXPECT_FALSE(view.playEnabled());
        EXPECT_EQ(leftovers(), fault.leftovers);
    }
}

TEST_F(UpdateCheckNetworkTest, CheckBrokenAtPatchFiveOfEightResumesAtFive)
{
    setLocal(" 0 \r\n");
    serve(8, 1, 8);
    server.set("update/Parche5.zip", Reply::error(404));
    EXPECT_EQ(run(), CheckOutcome::TransferFailed);
    // The version is recorded after each applied patch, so the break at 5 leaves 4 and not the 0
    // the check started with.
    EXPECT_EQ(local(), " 4 \r\n");
    EXPECT_TRUE(applied(4));
    EXPECT_FALSE(applied(5));

    // Replaces only the 404 of patch 5; patches 6 to 8 are still published from the first call.
    serve(8, 5, 5);
    const std::size_t before = server.requests().size();
    EXPECT_EQ(run(), CheckOutcome::Updated);
    const auto requests = server.requests();
    EXPECT_EQ(std::vector<std::string>(requests.begin() + before, requests.end()),
              (std::vector<std::string>{"VEREXE.txt", "VEREXE.txt", "update/Parche5.zip",
                                        "update/Parche6.zip", "update/Parche7.zip", "update/Parche8.zip"}));
    EXPECT_EQ(readBytes(client() / "Juego.exe"), "game v8");
    EXPECT_EQ(local(), " 8 \r\n");
}

TEST_F(UpdateCheckNetworkTest, AServerThatIsBusyForAMomentIsTriedAgain)
{
    serve(6, 6, 6);
    Reply busy = Reply::ok(patchZip(6));
    // The first two requests for the patch fail and the third gets the zip. With two waits allowed
    // that is just enough: three requests and two "Reintentando" lines.
    busy.failFirst = 2;
    server.set("update/Parche6.zip", busy);
    NetworkTransfer transfer(limits);
    ZipExtractor extractor;
    TimerDelay delay;
    // Built by hand instead of through run, so that the retry waits can be set before the check
    // starts.
    UpdateCheck check(transfer, extractor, view);
    check.setRetries(&delay, {std::chrono::milliseconds(50), std::chrono::milliseconds(100)});
    std::optional<CheckOutcome> outcome;
    ASSERT_TRUE(check.start(server.url(), client(), [&](CheckOutcome o) { outcome = o; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000));
    EXPECT_EQ(outcome, CheckOutcome::Updated);
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"VEREXE.txt", "VEREXE.txt", "update/Parche6.zip",
                                                           "update/Parche6.zip", "update/Parche6.zip"}));
    EXPECT_EQ(view.only("log Reintentando").size(), 2u);
    EXPECT_TRUE(applied(6));
    EXPECT_EQ(local(), " 6 \r\n");
}

// A body that is no zip is the server's fault (a maintenance page, an upload
// cut short): the red lines say why, one box puts the fault on the server,
// and nothing changes.
TEST_F(UpdateCheckNetworkTest, BodiesThatAreNoArchiveBlameTheServerAndChangeNothing)
{
    const std::string zip6 = patchZip(6);
    // A whole zip whose stored data lost a byte's worth of bits on the way.
    const fs::path stored = client().parent_path() / "stored6.zip";
    // Stored without compression, the 4000 letters stand in the archive as they are and can be
    // found by a plain search. Changing one in their middle leaves the zip's structure whole, so
    // only the check of the entry's data can notice it.
    kestrova::testing::writeZip(
        stored, {kestrova::testing::zipFile("data/parche6.txt", std::string(4000, 'q'))}, {.store = true});
    std::string damaged = readBytes(stored);
    damaged[damaged.find(std::string(4000, 'q')) + 2000] = 'Q';
    // Reuses the same file, whose damaged copy is already in memory. It lies beside the client
    // folder, so the snapshots below do not see it.
    kestrova::testing::writeZip(stored, {kestrova::testing::zipFile("../fuera.txt", "fuera")});
    const std::string outside = readBytes(stored);
    // In the reply that is longer than declared, the client takes the declared length, 300 bytes
    // short of the zip. A zip keeps its directory at the end, so the cut makes it unreadable. An
    // empty reason in the last case accepts any "Motivo" line.
    const struct {
        const char* name;
        Reply reply;
        const char* why; ///< how the "Motivo" line starts
    } bodies[] = {
        {"an HTML page with status 200", Reply::ok("<html><body>Mantenimiento</body></html>"),
         "«Parche6.zip»"},
        {"longer than declared: the archive is cut",
         Reply::make(Reply::Kind::Longer, zip6, zip6.size() - 300), "«Parche6.zip»"},
        {"empty", Reply::ok(""), "«Parche6.zip»"},
        {"a whole zip with damaged data", Reply::ok(damaged), "entrada «data/parche6.txt»: datos dañados"},
        {"a zip with an entry out of the client", Reply::ok(outside), ""},
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body.name);
        // Publishes version 6 without a patch; the body under test then takes the patch's place.
        serve(6, 0, -1);
        server.set("update/Parche6.zip", body.reply);
        view.calls.clear();
        const auto before = snapshotFolder(client());

        EXPECT_EQ(run(), CheckOutcome::ExtractionFailed);
        EXPECT_TRUE(view.only("warning ").empty()) << "one box, not the extraction's warning too";
        const auto logs = view.only("log ");
        // The line before the last is read below, so at least two have to exist.
        ASSERT_GE(logs.size(), 2u);
        EXPECT_EQ(logs.rbegin()[1], "log No se pudo aplicar la actualización 6. (255,0,0)");
        EXPECT_TRUE(logs.back().starts_with(std::string("log Motivo: ") + body.why)) << logs.back();
        EXPECT_EQ(std::count(logs.begin(), logs.end(), connectionLost), 0) << "not a connection error";
        const auto boxes = view.only("box ");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("problema en el servidor del juego: el archivo de la actualización 6 "
                                "(Parche6.zip) está dañado o no es un archivo zip."),
                  std::string::npos)
            << boxes[0];
        EXPECT_EQ(snapshotFolder(client()), before);
        EXPECT_FALSE(view.playEnabled());
    }
}

TEST_F(UpdateCheckNetworkTest, PatchThatDoesNotFitOnTheDiskIsRefusedAndLeavesNothing)
{
    // 8 << 20 is 8 MiB. The test is skipped where such a file system cannot be mounted.
    kestrova::updater::testing::SmallFileSystem disk(8 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    // Moves the client onto the small disk, so that client() and its downloads are bound by that
    // disk's space.
    makeClient(disk.path() / "Cliente Kestrova");
    // The first reply announces 1 GiB and sends four bytes, so the refusal has to come from the
    // declared length; waiting for the body would end as a timeout instead. The second declares
    // nothing, so the lack of space only shows while the bytes are being written.
    const struct {
        const char* what;
        Reply reply;
    } cases[] = {
        {"an announced gigabyte", Reply::make(Reply::Kind::Stall, "PK\x03\x04", 1u << 30, 4)},
        {"no length and no end", Reply::endless(std::string(64 * 1024, 'z'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh view also drops the folder, which therefore has to be given again.
        view = {};
        view.folder = client();
        serve(6, 0, -1);
        server.set("update/Parche6.zip", c.reply);
        const auto before = snapshotFolder(client());
        EXPECT_EQ(run(), CheckOutcome::NoDiskSpace);
        EXPECT_EQ(view.only("log ").back(),
                  "log No hay espacio suficiente en el disco para descargar la actualización 6. (255,0,0)");
        EXPECT_EQ(snapshotFolder(client()), before); // no .part, no .resume, same version
        EXPECT_FALSE(view.playEnabled());
    }
    // The same disk takes a patch that fits.
    serve(6, 6, 6);
    // Succeeds only if the refused downloads gave their space back.
    EXPECT_EQ(run(), CheckOutcome::Updated);
    EXPECT_EQ(local(), " 6 \r\n");
}

TEST_F(UpdateCheckNetworkTest, PlantedLinksAndFifosAreNeitherFollowedNorWaitedOn)
{
    // A link in place of the probe copy would have the server's answer
    // written to its target; a FIFO in place of the resume record would hang
    // the check on reading it.
    const fs::path victim = m_temp.path() / "victim.txt";
    writeBytes(victim, "not the server's");
    fs::create_symlink(victim, client() / "VEREXE.txt");
    // The partial file gives the check a reason to look for the resume record, which is where the
    // FIFO waits.
    writeBytes(client() / "INIT" / "Parche6.zip.part", "PK\x03\x04 some bytes");
    ASSERT_EQ(::mkfifo((client() / "INIT" / "Parche6.zip.resume").c_str(), 0600), 0);
    serve(6, 6, 6);
    // Opening a FIFO for reading blocks until a writer comes. The watchdog bounds that wait to 10
    // s, and fired() tells whether it had to step in.
    kestrova::updater::testing::FifoWatchdog watchdog(client() / "INIT" / "Parche6.zip.resume",
                                                      std::chrono::milliseconds(10000));
    EXPECT_EQ(run(), CheckOutcome::Updated);
    EXPECT_FALSE(watchdog.fired()) << "the check waited on the FIFO";
    EXPECT_EQ(readBytes(victim), "not the server's");
    EXPECT_TRUE(applied(6));
    EXPECT_EQ(local(), " 6 \r\n");
    // Link, partial file and FIFO would each be listed here by name, so an empty list means all
    // three are gone.
    EXPECT_TRUE(leftovers().empty());
    // The whole patch was fetched again: bytes without a readable record are not trusted.
    EXPECT_TRUE(server.seen().back().range.empty());
}

TEST_F(UpdateCheckNetworkTest, ArchivesWithoutContentLengthOrBehindRedirectsApply)
{
    serve(8, 6, 8);
    // Patches 6 and 7 arrive without a Content-Length, one ended by the connection and one in
    // chunks; patch 8 declares its length but sits behind a redirect.
    server.set("update/Parche6.zip", Reply::make(Reply::Kind::NoLength, patchZip(6)));
    server.set("update/Parche7.zip", Reply::make(Reply::Kind::Chunked, patchZip(7)));
    server.set("update/Parche8.zip", Reply::redirect("/cliente/espejo/Parche8.zip"));
    server.set("espejo/Parche8.zip", Reply::ok(patchZip(8)));
    EXPECT_EQ(run(), CheckOutcome::Updated);
    EXPECT_TRUE(applied(6) && applied(7) && applied(8));
    // The server also notes the redirect's target, so the last request is the mirror's path and
    // not the one under update/.
    EXPECT_EQ(server.requests().back(), "espejo/Parche8.zip");
    EXPECT_EQ(local(), " 8 \r\n");
    // Without a declared size the label counts what arrived.
    EXPECT_NE(std::find(view.calls.begin(), view.calls.end(), "max 0"), view.calls.end());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UpdateCheckNetworkTest, NoServerAtAllTakesTheFailurePath)
{
    std::string url;
    {
        // The server ends with this block, which leaves a well-formed address on which nothing
        // listens any more.
        PatchServer gone;
        url = gone.url();
    }
    EXPECT_EQ(run(url), CheckOutcome::ServerUnavailable);
    const auto logs = view.only("log ");
    EXPECT_EQ(logs.rbegin()[1], "log El servidor no esta disponible, intentelo mas tarde (255,0,0)");
    EXPECT_EQ(logs.back(), "log Motivo: el servidor rechazó la conexión. (255,150,150)");
    EXPECT_EQ(view.only("box ").size(), 1u);
    EXPECT_EQ(local(), " 5 \r\n");
    EXPECT_FALSE(view.playEnabled());
}

TEST_F(UpdateCheckNetworkTest, ErrorPageForTheVersionIsNoVersion)
{
    server.set("VEREXE.txt", Reply::error(404));
    EXPECT_EQ(run(), CheckOutcome::ServerUnavailable);
    // The body of an error page must not be kept as the probe copy, or the next check would find
    // it there.
    EXPECT_FALSE(fs::exists(client() / "VEREXE.txt"));

    // A stale probe copy lets the check go on; the version fetch then fails.
    writeBytes(client() / "VEREXE.txt", "9");
    view.calls.clear();
    // The same 404 gives a different outcome than before: the stale copy satisfies the probe, and
    // the failure moves on to the fetch of the version. The 9 in the copy must not be taken for
    // the server's answer.
    EXPECT_EQ(run(), CheckOutcome::BadServerVersion);
    EXPECT_FALSE(fs::exists(client() / "VEREXE.txt"));
    EXPECT_EQ(view.only("log ").rbegin()[1], "log No se pudo leer la versión del servidor. (255,0,0)");
    EXPECT_EQ(view.only("log ").back(), "log Motivo: el servidor respondió 404. (255,150,150)");
    EXPECT_EQ(local(), " 5 \r\n");
    EXPECT_FALSE(view.playEnabled());
}

TEST_F(UpdateCheckNetworkTest, MissingInitFolderIsAFailureNotACrash)
{
    // INIT holds both the recorded version and the downloads, so the check loses the place it
    // would save the patch to. It must report that and not create the folder itself.
    fs::remove_all(client() / "INIT");
    serve(1, 1, 1);
    EXPECT_EQ(run(), CheckOutcome::TransferFailed);
    EXPECT_EQ(view.only("log ").rbegin()[1],
              "log No se pudo guardar la descarga, descarga abortada. (255,0,0)");
    EXPECT_EQ(view.only("log ").back(),
              "log Motivo: no se puede escribir en la carpeta del cliente. (255,150,150)");
    EXPECT_FALSE(fs::exists(client() / "INIT"));
    EXPECT_FALSE(view.playEnabled());
}

// Runs a check whose patches are applied through ThreadedWork, so downloads can go on meanwhile.
// Transfer and background are declared before the check and so outlive it, as locals are destroyed
// in reverse order. The extractor belongs to the caller, who can read its record afterwards.
CheckOutcome runInBackground(const std::string& url, const fs::path& folder, NetworkTransfer::Limits limits,
                             Extractor& extractor, RecordingUpdateView& view)
{
    NetworkTransfer transfer(limits);
    ThreadedWork background;
    UpdateCheck check(transfer, extractor, view);
    check.setBackgroundWork(&background);
    std::optional<CheckOutcome> outcome;
    EXPECT_TRUE(check.start(url, folder, [&](CheckOutcome o) { outcome = o; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000))
        << "waited 30 s for the check to end";
    return outcome.value_or(CheckOutcome::Cancelled);
}

/// Where `line` first stands in `lines` at or after `from`; lines.size() when it is missing.
std::size_t lineAt(const std::vector<std::string>& lines, const std::string& line, std::size_t from = 0)
{
    // The start may equal lines.size(), which is what a failed search returns. Searches can
    // therefore be chained: once one line is missing, a search that starts from its result is
    // missing too.
    const auto found = std::find(lines.begin() + static_cast<long>(from), lines.end(), line);
    return static_cast<std::size_t>(found - lines.begin());
}

TEST_F(UpdateCheckNetworkTest, TheNextPatchDownloadsWhileOneIsAppliedAndTheyApplyInOrder)
{
    serve(8, 6, 8);
    ZipExtractor real;
    ScriptedExtractor extractor;
    // The scripted extractor notes each archive and hands it to the real one, so the files do
    // change.
    extractor.passOn = &real;
    // While patch 6 is applied the watch looks for bytes of patch 7, and during 7 for those of 8.
    // Patch 8 is the last and has no successor, hence two answers for three patches.
    NextPatchWatch watch(client() / "INIT", 8);
    extractor.onApply = [&watch](const std::string& archive) { watch.whileApplying(archive); };
    EXPECT_EQ(runInBackground(server.url(), client(), limits, extractor, view), CheckOutcome::Updated);
    EXPECT_EQ(extractor.appliedPatches(), (std::vector<int>{6, 7, 8}));
    EXPECT_EQ(watch.seen(), (std::vector<bool>{true, true}))
        << "patch N+1 had no bytes on disk while patch N was applied";
    EXPECT_TRUE(applied(6) && applied(7) && applied(8));
    EXPECT_EQ(readBytes(client() / "Juego.exe"), "game v8");
    EXPECT_EQ(local(), " 8 \r\n");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(view.playEnabled());

    // Each patch's lines in their order; the next patch's first lines come
    // while the one before is applied, its end only after that one is in place.
    const auto logs = view.only("log ");
    const std::string grey = " (200,200,200)", green = " (0,255,0)";
    const std::size_t apply6 = lineAt(logs, "log Aplicando la actualización 6..." + green);
    const std::size_t announce7 = lineAt(logs, "log Actualización 2 de 3" + grey);
    // "Descarga iniciada." reads the same for each patch, so the search begins at the announcement
    // of patch 7; from the top it would find the line of patch 6.
    const std::size_t started7 = lineAt(logs, "log Descarga iniciada." + green, announce7);
    const std::size_t finished7 = lineAt(logs, "log Descarga finalizada" + green, started7);
    const std::size_t apply7 = lineAt(logs, "log Aplicando la actualización 7..." + green);
    const std::size_t announce8 = lineAt(logs, "log Actualización 3 de 3" + grey);
    EXPECT_LT(apply6, announce7);
    EXPECT_LT(announce7, started7);
    EXPECT_LT(started7, finished7);
    EXPECT_LT(finished7, apply7);
    EXPECT_LT(apply7, announce8);
    // Closes the chain. A missing line has the position logs.size(), which cannot be smaller than
    // any other result, so with this bound the comparisons also prove that all six lines are
    // there.
    EXPECT_LT(announce8, logs.size());
    EXPECT_EQ(view.only("log Descarga finalizada").size(), 3u);
}

TEST_F(UpdateCheckNetworkTest, APatchThatFailsStopsTheSequenceAndKeepsTheNextOnesBytes)
{
    serve(8, 6, 8);
    const std::string zip8 = patchZip(8);
    // Patch 8 breaks off half way; what arrived must wait for the next check.
    server.set("update/Parche8.zip", Reply::ranged(zip8, "\"p8\"", zip8.size() / 2));
    ZipExtractor real;
    ScriptedExtractor extractor;
    extractor.passOn = &real;
    // The extractor reports this text as its failure for patch 7, and it has to come out unchanged
    // in the final "Motivo" line.
    extractor.failures["Parche7.zip"] = "falla de prueba";
    // The watch gets the same half size at which the server breaks off, since more than that never
    // arrives in this run.
    NextPatchWatch watch(client() / "INIT", 8, zip8.size() / 2);
    extractor.onApply = [&watch](const std::string& archive) { watch.whileApplying(archive); };
    EXPECT_EQ(runInBackground(server.url(), client(), limits, extractor, view),
              CheckOutcome::ExtractionFailed);
    EXPECT_EQ(extractor.appliedPatches(), (std::vector<int>{6, 7})) << "nothing after the failed patch";
    EXPECT_EQ(watch.seen(), (std::vector<bool>{true, true}));
    EXPECT_TRUE(applied(6));
    EXPECT_FALSE(applied(7));
    EXPECT_FALSE(applied(8));
    EXPECT_EQ(local(), " 6 \r\n");
    // Only patch 8 has files left. The archive that failed is gone, so the next check has to
    // download patch 7 again.
    EXPECT_EQ(leftovers(), (std::vector<std::string>{"Parche8.zip.part", "Parche8.zip.resume"}));
    EXPECT_EQ(fs::file_size(client() / "INIT" / "Parche8.zip.part"), zip8.size() / 2);
    const auto logs = view.only("log ");
    EXPECT_EQ(logs.back(), "log Motivo: falla de prueba (255,150,150)");
    EXPECT_FALSE(view.playEnabled());

    // The next check applies 7 and goes on with 8 from where it broke off.
    server.set("update/Parche8.zip", Reply::ranged(zip8, "\"p8\""));
    // A new extractor without failures, whose record holds only the patches of the second check.
    ScriptedExtractor second;
    second.passOn = &real;
    NextPatchWatch secondWatch(client() / "INIT", 8);
    second.onApply = [&secondWatch](const std::string& archive) { secondWatch.whileApplying(archive); };
    // seen() is used here because the path alone does not show whether a request asked for a
    // range.
    const std::size_t before = server.seen().size();
    EXPECT_EQ(runInBackground(server.url(), client(), limits, second, view), CheckOutcome::Updated);
    EXPECT_EQ(second.appliedPatches(), (std::vector<int>{7, 8}));
    const auto seen = server.seen();
    const auto resumed =
        std::find_if(seen.begin() + static_cast<long>(before), seen.end(),
                     [](const auto& r) { return r.path == "update/Parche8.zip" && !r.range.empty(); });
    ASSERT_NE(resumed, seen.end()) << "patch 8 was fetched whole again";
    // The kept half covers offsets 0 to size / 2 - 1, so the request goes on at size / 2. For a
    // zip of 1000 bytes that would be "bytes=500-".
    EXPECT_EQ(resumed->range, "bytes=" + std::to_string(zip8.size() / 2) + "-");
    EXPECT_EQ(readBytes(client() / "Juego.exe"), "game v8");
    EXPECT_EQ(local(), " 8 \r\n");
    EXPECT_TRUE(leftovers().empty());
}

} // namespace

namespace {

/// The one box of a check that ended, or a note that there was none or more.
std::string onlyBox(const RecordingUpdateView& view)
{
    const auto boxes = view.only("box ");
    // With no box or several the note stands in for the text; the searches for a phrase then fail
    // and print how many boxes there were.
    return boxes.size() == 1 ? boxes[0] : "<" + std::to_string(boxes.size()) + " boxes>";
}

} // namespace

TEST_F(UpdateCheckNetworkTest, APatchTheServerLacksEndsWithOneBoxThatSaysSoAndNamesTheLog)
{
    // The operator raised VEREXE.txt before uploading the patch.
    serve(6, 0, -1);
    server.set("update/Parche6.zip", Reply::error(404));
    // Taken before the run to show that a patch the server lacks leaves neither a partial file nor
    // a new version.
    const auto before = snapshotFolder(client());
    EXPECT_EQ(run(), CheckOutcome::TransferFailed);
    const auto logs = view.only("log ");
    ASSERT_GE(logs.size(), 2u);
    // Logs and box are separate channels: the box's explanation comes in addition to the red
    // connection line and does not replace it.
    EXPECT_EQ(logs.rbegin()[1], connectionLost) << "the product's red line stays";
    const std::string box = onlyBox(view);
    for (const std::string& part :
         {std::string("problema en el servidor del juego: falta la actualización 6 (Parche6.zip)."),
          std::string("No es un fallo de su equipo"), (client() / "INIT" / "patchwarden.log").string()})
        EXPECT_NE(box.find(part), std::string::npos) << part << " in " << box;
    EXPECT_EQ(snapshotFolder(client()), before);
    EXPECT_FALSE(view.playEnabled());
}

TEST_F(UpdateCheckNetworkTest, TheOperatorMayLetTheGameStartAfterAFailedUpdate)
{
    // Both rounds begin at version 5 because a failed update changes nothing in the client. Only
    // the setting differs, so the play button and the warning line can be traced to it.
    for (const bool allows : {false, true}) {
        SCOPED_TRACE(allows);
        view.calls.clear();
        serve(6, 0, -1);
        server.set("update/Parche6.zip", Reply::error(404));
        NetworkTransfer transfer(limits);
        ZipExtractor extractor;
        UpdateCheck check(transfer, extractor, view);
        // Set before start, so that it already holds when the failure is handled.
        check.setFailedUpdateAllowsPlay(allows);
        std::optional<CheckOutcome> outcome;
        ASSERT_TRUE(check.start(server.url(), client(), [&](CheckOutcome o) { outcome = o; }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000))
            << "waited 30 s for the check";
        EXPECT_EQ(outcome, CheckOutcome::TransferFailed);
        EXPECT_EQ(view.playEnabled(), allows);
        const auto warning = view.only("log La actualización no se completó");
        // The warning appears only when the game may start despite the failure; otherwise the
        // button stays off and the line is absent.
        EXPECT_EQ(warning.size(), allows ? 1u : 0u);
        EXPECT_EQ(local(), " 5 \r\n");
    }
}

TEST_F(UpdateCheckNetworkTest, APatchRefusedForSpaceIsKeptAndAppliedLaterWithoutDownloadingItAgain)
{
    kestrova::updater::testing::SmallFileSystem disk(8 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    makeClient(disk.path() / "Cliente Kestrova");
    // Small to download, large once extracted: 5 MB of one letter.
    const fs::path built = m_temp.path() / "grande.zip";
    // 5 << 20 is 5 MiB of a repeated letter, which compresses to less than 1 MiB, as asserted
    // below. Download and installation thus need very different amounts of space.
    kestrova::testing::writeZip(built,
                                {kestrova::testing::zipFile("Juego.exe", "game v6"),
                                 kestrova::testing::zipFile("data/parche6.txt", std::string(5 << 20, 'g'))});
    const std::string zip6 = readBytes(built);
    ASSERT_LT(zip6.size(), 1u << 20);
    server.set("VEREXE.txt", Reply::ok("6\r\n"));
    // A ranged reply carries a tag for the body, which the second check needs to go on with the
    // bytes it kept.
    server.set("update/Parche6.zip", Reply::ranged(zip6, "\"v6\""));
    // The disk is nearly full: the archive fits, its files do not.
    const fs::path filler = disk.path() / "relleno.bin";
    // 4 MiB of the 8 MiB are taken, so at most 4 remain: enough for an archive under 1 MiB, too
    // little for 5 MiB of content. Once the filler is gone both fit together.
    writeBytes(filler, std::string(4 << 20, 'x'));

    EXPECT_EQ(run(), CheckOutcome::NoDiskSpace);
    EXPECT_FALSE(applied(6));
    EXPECT_EQ(local(), " 5 \r\n");
    // The download was complete, yet it stays under its partial name with its record, which is how
    // the next check finds it.
    EXPECT_EQ(leftovers(), (std::vector<std::string>{"Parche6.zip.part", "Parche6.zip.resume"}));
    EXPECT_EQ(view.only("log ").rbegin()[1],
              "log No hay espacio suficiente en el disco para instalar la actualización 6. (255,0,0)");
    const std::string box = onlyBox(view);
    EXPECT_NE(box.find("Necesita"), std::string::npos) << box;
    EXPECT_NE(box.find(client().string()), std::string::npos) << box;
    EXPECT_NE(box.find("no se descargará otra vez"), std::string::npos) << box;

    // Room made, the next start asks for the last byte only and applies the kept archive.
    fs::remove(filler);
    view.calls.clear();
    // Marks where the second check's requests begin, so the full download of the first is not
    // counted.
    const std::size_t before = server.seen().size();
    EXPECT_EQ(run(), CheckOutcome::Updated);
    EXPECT_TRUE(applied(6));
    EXPECT_EQ(local(), " 6 \r\n");
    const auto seen = server.seen();
    std::vector<std::string> asked;
    for (std::size_t i = before; i < seen.size(); ++i)
        if (seen[i].path == "update/Parche6.zip")
            asked.push_back(seen[i].range);
    // All bytes are already there, so the request starts at size - 1; a range starting at size
    // would lie beyond the body and could not be served. For 6000 bytes it would read
    // "bytes=5999-". Comparing the whole list also shows that the patch was asked for just once.
    EXPECT_EQ(asked, std::vector<std::string>{"bytes=" + std::to_string(zip6.size() - 1) + "-"});
    EXPECT_TRUE(leftovers().empty());
}
