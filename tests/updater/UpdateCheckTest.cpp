/*
 * Drives whole update checks against scripted doubles for the network, the extraction, the window,
 * the timers and the worker, while the client folder is real and on disk. The scripted delay,
 * background work and repair fetch put their events into the scripted transfer's queue, so a test
 * fixes the order of events by running that queue dry or a few events at a time. The ManualDelay
 * is the exception: the test itself ends its wait. The base fixture writes the local version and
 * the server's answers, runs a check and reads back log, requests and files; the derived fixtures
 * add the display, repair and companion patches.
 */
#include "UpdateCheck.h"

#include "ExtractionFailure.h"

#include "AtomicFile.h"
#include "CompanionApplier.h"
#include "ScratchFolder.h"
#include "VersionFile.h"
#include "support/FakeExtractors.h"
#include "support/RecordingUpdateView.h"
#include "support/ScriptedTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>

namespace fs = std::filesystem;
using namespace kestrova::updater;
using kestrova::updater::testing::Answer;
using kestrova::updater::testing::RecordingUpdateView;
using kestrova::updater::testing::ScriptedExtractor;
using kestrova::updater::testing::ScriptedTransfer;

namespace {

// Ends in a slash because addresses are built by plain concatenation, as in server +
// "update/Parche6.zip", and the answers are looked up by the whole address.
const std::string server = "http://updates.test/cliente/";

/// Waits that pass at once: the callback joins the transfer's queue, and the
/// wait asked for is written down.
class ScriptedDelay final : public Delay {
public:
    explicit ScriptedDelay(ScriptedTransfer& transfer) : m_transfer(transfer) {}
    void after(std::chrono::milliseconds wait, std::function<void()> then) override
    {
        waits.push_back(wait);
        // The generation is copied when the wait is asked for. cancel() raises the member without
        // touching the queue, so the event of a cancelled wait still runs, finds for example 0
        // against 1, and does not call back.
        m_transfer.later([this, generation = m_generation, then = std::move(then)] {
            if (generation == m_generation)
                then();
        });
    }
    void cancel() override { ++m_generation; }
    std::vector<std::chrono::milliseconds> waits;

private:
    // Held by reference: the transfer must be declared before this object and outlive it, which is
    // why the tests that build their own set begin with the transfer.
    ScriptedTransfer& m_transfer;
    int m_generation = 0;
};

/// Work that runs later, from the transfer's queue, as a worker thread's end
/// would arrive through the event loop. With `holdsWork` it joins the queue
/// only once the test releases it: a large archive, applied while
/// everything the transfer has to say comes first.
class ScriptedBackground final : public BackgroundWork {
public:
    explicit ScriptedBackground(ScriptedTransfer& transfer) : m_transfer(transfer) {}
    // Wraps the work and its end in a single event. The work runs whenever that event runs, even
    // after finishNow(), because placing files is not undone by closing; done is called only if
    // the generation is still the one copied here. With holdsWork set, the event waits in m_held
    // and running the transfer's queue does not reach it until release() has moved it there.
    void run(std::function<void()> work, std::function<void()> done) override
    {
        ++runs;
        std::function<void()> event = [this, generation = m_generation, work = std::move(work),
                                       done = std::move(done)] {
            work();
            if (generation == m_generation)
                done();
        };
        if (holdsWork)
            m_held.push_back(std::move(event));
        else
            m_transfer.later(std::move(event));
    }
    // Runs nothing and waits for nothing: raising the generation makes the callbacks of earlier
    // run() and post() calls stale. Their events stay where they are, and held or queued work is
    // still carried out when its turn comes.
    void finishNow() override { ++m_generation; }
    // Goes straight to the transfer's queue even while holdsWork is set, so only what was handed
    // to run() is held back. Like done, the callback is dropped if finishNow() came in between.
    void post(std::function<void()> then) override
    {
        m_transfer.later([this, generation = m_generation, then = std::move(then)] {
            if (generation == m_generation)
                then();
        });
    }
    void release()
    {
        // The exchange empties m_held before anything is queued, so each event is queued once. It
        // releases what is held at this moment: work handed over later, while holdsWork is still
        // set, needs another release(). Nothing runs here either, since the test has to run the
        // transfer afterwards.
        for (auto& event : std::exchange(m_held, {}))
            m_transfer.later(std::move(event));
    }
    int runs = 0;
    bool holdsWork = false;

private:
    ScriptedTransfer& m_transfer;
    int m_generation = 0;
    std::vector<std::function<void()>> m_held;
};

// Plain text rather than a zip. The scripted extractor takes it all the same, and the number lets
// a test see whose bytes were applied, as in "Parche6.zip=zip of patch 6". That it is no zip
// matters to the test of refused extractions, which puts the blame on the server for such a body.
std::string patchBody(int n)
{
    return "zip of patch " + std::to_string(n);
}

// GoogleTest builds a new fixture for each test, so no test sees the log, queue or requests of
// another. Within one test they pile up over several checks: a test that compares whole lists
// after a second runCheck() has to clear view.calls, transfer.requests or the applied archives
// first.
class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(folder / "INIT" / "GRAFICOS");
        view.folder = folder;
        // The check reads the transfer's simulated time instead of the real clock, so the
        // throttling of redraws follows from perChunk and no test has to sleep.
        check.setClock([this] { return transfer.now; });
    }

    // Scripts VEREXE.txt and one archive for each patch from firstPatch to lastPatch. A last patch
    // below the first, as in serve(5, 0, -1), adds no archive. Every assignment replaces the whole
    // answer, so failures and special bodies have to be set after this call or they are lost;
    // answers for other addresses stay as they were.
    void serve(int remoteVersion, int firstPatch, int lastPatch)
    {
        transfer.answers[server + "VEREXE.txt"] = {std::to_string(remoteVersion) + "\r\n"};
        for (int n = firstPatch; n <= lastPatch; ++n)
            transfer.answers[server + "update/Parche" + std::to_string(n) + ".zip"] = {patchBody(n)};
    }

    void setLocal(const std::string& bytes)
    {
        // Binary mode keeps the bytes as given; in text mode Windows would write "\r\n" as
        // "\r\r\n", and tests compare the file byte for byte. The stream is a temporary, closed at
        // the end of the statement, so the file is complete before a check reads it.
        std::ofstream(folder / "INIT" / "Update.ini", std::ios::binary) << bytes;
    }
    std::string local() const
    {
        // A file that cannot be read gives the text "<missing>", so a comparison fails with a
        // readable message instead of an empty optional being read.
        return kestrova::readWholeFile(folder / "INIT" / "Update.ini").value_or("<missing>");
    }

    // Starts a check, runs the queue dry and hands back the outcome. It fits only checks that can
    // end by the queue alone: with held background work the outcome would still be unset and the
    // expectations here would fail. The Cancelled at the end is no more than a value to go on with
    // after such a failure.
    CheckOutcome runCheck()
    {
        std::optional<CheckOutcome> outcome;
        EXPECT_TRUE(check.start(server, folder, [&](CheckOutcome o) { outcome = o; }));
        transfer.run();
        EXPECT_TRUE(outcome.has_value());
        EXPECT_FALSE(check.running());
        return outcome.value_or(CheckOutcome::Cancelled);
    }

    std::vector<std::string> lastLogs(std::size_t n) const
    {
        const auto logs = view.only("log ");
        // The smaller of the two counts keeps the start inside the list: asking for 2 lines when 1
        // was logged gives that 1 line, not an iterator before the beginning.
        return {logs.end() - static_cast<std::ptrdiff_t>(std::min(n, logs.size())), logs.end()};
    }

    /// Files left in INIT besides Update.ini and GRAFICOS.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder / "INIT"))
            if (entry.path().filename() != "Update.ini" && entry.path().filename() != "GRAFICOS")
                names.push_back(entry.path().filename().string());
        // The probe's copy lies in the client folder itself and not in INIT, so the loop above
        // cannot find it.
        if (fs::exists(folder / "VEREXE.txt"))
            names.push_back("VEREXE.txt");
        // A directory iterator promises no order; sorting lets the tests compare against a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The order of these members matters. folder is read from scratch, and check is built from
    // transfer, extractor and view, so they have to exist before it. Destruction runs the other
    // way round, so check goes while the objects it was given are still there.
    ScratchFolder scratch;
    fs::path folder = scratch.path();
    ScriptedTransfer transfer;
    ScriptedExtractor extractor;
    RecordingUpdateView view;
    UpdateCheck check{transfer, extractor, view};
};

// Local 5 and server 5 leave no patch to fetch, so the check ends after the probe and the version.
// The bar is not shown, no archive is applied, and play is enabled by the "play" call with its
// picture.
TEST_F(UpdateCheckTest, CurrentClientIsConfirmedWithoutFetchingAnything)
{
    setLocal(" 5 \r\n");
    serve(5, 0, -1);
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);

    EXPECT_EQ(view.only("log "), (std::vector<std::string>{
                                     "log Conectando con servidor... (255,255,255)",
                                     "log Conectado... (255,100,200)",
                                     "log Buscando Actualizaciones... (255,255,255)",
                                     "log Cliente actualizado correctamente. (255,255,0)",
                                 }));
    // VEREXE.txt is asked for twice, in two ways: the probe leaves a copy in the client folder,
    // whose presence tells that the server answers, and the text request brings the number that is
    // compared.
    EXPECT_EQ(transfer.requests,
              (std::vector<std::string>{"probe " + server + "VEREXE.txt", "text " + server + "VEREXE.txt"}));
    // The bytes are a space, the digit 5, a space, CR and LF. Spelled in hex, they pin down the
    // exact form of the version file, which the later tests write as " 5 \r\n".
    EXPECT_EQ(local(), "\x20\x35\x20\x0D\x0A");
    EXPECT_EQ(view.only("play "), std::vector<std::string>{"play INIT/GRAFICOS/start1.bmp"});
    EXPECT_EQ(view.only("label ").back(), "label Puede ingresar al juego");
    EXPECT_TRUE(view.only("bar ").empty());
    EXPECT_EQ(view.calls.back(), "value 0");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(extractor.applied().empty());
}

// Local 5 and server 8 give the patches 6, 7 and 8. The requests show the order of the downloads,
// and the applied list shows the order of the extractions together with the bytes each one was
// given. The local version itself is not fetched again as a patch.
TEST_F(UpdateCheckTest, MissingPatchesAreFetchedAndAppliedInAscendingOrder)
{
    setLocal(" 5 \r\n");
    serve(8, 6, 8);
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);

    EXPECT_EQ(transfer.requests, (std::vector<std::string>{
                                     "probe " + server + "VEREXE.txt",
                                     "text " + server + "VEREXE.txt",
                                     "get " + server + "update/Parche6.zip",
                                     "get " + server + "update/Parche7.zip",
                                     "get " + server + "update/Parche8.zip",
                                 }));
    EXPECT_EQ(extractor.applied(),
              (std::vector<std::string>{"Parche6.zip=" + patchBody(6), "Parche7.zip=" + patchBody(7),
                                        "Parche8.zip=" + patchBody(8)}));
    EXPECT_EQ(extractor.target(), folder);
    EXPECT_EQ(local(), "\x20\x38\x20\x0D\x0A");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(view.playEnabled());

    const auto logs = view.only("log ");
    ASSERT_EQ(logs.size(), 17u);
    EXPECT_EQ(logs[3], "log Iniciando, se descargarán 3 actualizaciones. (200,200,200)");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(logs[4 + 4 * i], "log Actualización " + std::to_string(i + 1) + " de 3 (200,200,200)");
        EXPECT_EQ(logs[5 + 4 * i], "log Descarga iniciada. (0,255,0)");
        EXPECT_EQ(logs[6 + 4 * i], "log Descarga finalizada (0,255,0)");
        EXPECT_EQ(logs[7 + 4 * i],
                  "log Aplicando la actualización " + std::to_string(6 + i) + "... (0,255,0)");
    }
    EXPECT_EQ(logs[16], "log Cliente actualizado correctamente. (255,255,0)");
    EXPECT_EQ(view.only("bar "), std::vector<std::string>{"bar shown"});
    EXPECT_EQ(view.only("fill ").size(), 3u);
    EXPECT_EQ(view.only("fill ").front(), "fill INIT/GRAFICOS/AU_Barra.jpg");
}

// A patch that replaced the running launcher applies; the log says when the
// new launcher takes effect, and the sequence goes on.
TEST_F(UpdateCheckTest, ANoticeOfTheExtractionIsLoggedAndTheSequenceGoesOn)
{
    // A bare digit without spaces or line end is read as a version too. Once a patch is recorded,
    // the file has the usual form again, " 7 \r\n".
    setLocal("5");
    serve(7, 6, 7);
    const std::string notice = "Se actualizó «patchwarden.exe», que estaba en uso: la nueva versión se usará "
                               "en el próximo inicio.";
    extractor.notices["Parche6.zip"] = notice;
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);
    EXPECT_EQ(extractor.applied().size(), 2u);
    EXPECT_EQ(local(), " 7 \r\n");
    const auto logs = view.only("log ");
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "log " + notice + " (255,255,0)"), 1)
        << ::testing::PrintToString(logs);
}

// The count is server minus client, 7 - 9 = -2, and is logged as it comes out. No patch lies
// between the two, so only the two VEREXE.txt requests are made. The version file is still set to
// 7, which lets the client follow a server that went back.
TEST_F(UpdateCheckTest, ServerBehindTheClientLowersTheRecordedVersion)
{
    setLocal(" 9 \r\n");
    serve(7, 0, -1);
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);

    EXPECT_EQ(view.only("log ")[3], "log Iniciando, se descargarán -2 actualizaciones. (200,200,200)");
    EXPECT_EQ(view.only("bar "), std::vector<std::string>{"bar shown"});
    EXPECT_EQ(transfer.requests.size(), 2u);
    EXPECT_EQ(local(), " 7 \r\n");
    EXPECT_TRUE(view.playEnabled());
}

TEST_F(UpdateCheckTest, MissingVersionFileCountsAsVersionZero)
{
    // Makes sure no version file is there. Its absence counts as version 0, so a server at 2 gives
    // patches 1 and 2. A file that is there but cannot be read as a number is another case, and
    // ends the check with BadLocalVersion.
    fs::remove(folder / "INIT" / "Update.ini");
    serve(2, 1, 2);
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);
    EXPECT_EQ(extractor.applied().size(), 2u);
    EXPECT_EQ(local(), " 2 \r\n");
}

// The version is written after each patch and not once at the end. Patch 6 is applied and
// recorded, patch 7 fails, and patch 8 is not asked for. Were the version saved only at the end,
// the file would still say 5 and the next check would apply patch 6 a second time.
TEST_F(UpdateCheckTest, FailedTransferStopsTheSequenceKeepingWhatWasApplied)
{
    setLocal(" 5 \r\n");
    serve(8, 6, 8);
    transfer.answers[server + "update/Parche7.zip"].fails = true;
    EXPECT_EQ(runCheck(), CheckOutcome::TransferFailed);

    EXPECT_EQ(extractor.applied(), std::vector<std::string>{"Parche6.zip=" + patchBody(6)});
    EXPECT_EQ(transfer.requests.back(), "get " + server + "update/Parche7.zip");
    EXPECT_EQ(lastLogs(2),
              (std::vector<std::string>{"log Error en la conexión, descarga abortada. (255,0,0)",
                                        "log Motivo: el servidor rechazó la conexión. (255,150,150)"}));
    EXPECT_EQ(local(), " 6 \r\n") << "patch 6 is on disk, and so in the record";
    EXPECT_FALSE(view.playEnabled());
    EXPECT_TRUE(leftovers().empty());
}

// With stagesEarly set, the extractor is told of an archive while it still downloads: begin and
// length at the start, complete at the end, dropped when it is of no more use. The early copy goes
// by the name of the .part file, while the apply names the finished archive and the .part it was
// prepared from.
TEST_F(UpdateCheckTest, EachPatchIsWrittenAsideAsItDownloadsAndAppliedWithWhatWasWritten)
{
    setLocal(" 5 \r\n");
    serve(8, 6, 8);
    transfer.answers[server + "update/Parche6.zip"].body = std::string(3000, '6');
    // Patch 7 breaks off after 2048 of its 3000 bytes. Its early copy therefore has a begin and a
    // length event but no complete one, and it is dropped without an apply.
    transfer.answers[server + "update/Parche7.zip"] = {std::string(3000, '7'), false, false, -1, "", 2048};
    extractor.stagesEarly = true;
    extractor.earlyStagingFolder = folder;
    EXPECT_EQ(runCheck(), CheckOutcome::TransferFailed);

    // Patch 6 whole, then applied with its own; patch 7 broke off: dropped,
    // never applied, its bytes kept for the next check.
    EXPECT_EQ(extractor.earlyEvents(), (std::vector<std::string>{
                                           "begin Parche6.zip.part",
                                           "length Parche6.zip.part 3000",
                                           "complete Parche6.zip.part at 3000",
                                           "apply Parche6.zip with Parche6.zip.part",
                                           "dropped Parche6.zip.part",
                                           "begin Parche7.zip.part",
                                           "length Parche7.zip.part 3000",
                                           "dropped Parche7.zip.part",
                                       }));
    EXPECT_EQ(local(), " 6 \r\n");
}

// Setting a verifier turns early staging off: although the extractor offers it, no early event may
// appear, because the bytes of an archive must not be worked on before verifyFile() has accepted
// the whole of it. VEREXE.txt and both patches need an answer for their .sig, since a missing
// signature ends the check.
TEST_F(UpdateCheckTest, SignedPatchesAreNotReadBeforeTheirSignatureIsChecked)
{
    struct AcceptingVerifier final : SignatureVerifier {
        bool verifyText(const std::string&, const std::string&, const std::string&) override { return true; }
        bool verifyFile(const std::string&, const fs::path&, const std::string&) override { return true; }
    } verifier;
    check.setSignatureVerifier(&verifier);
    setLocal(" 5 \r\n");
    serve(7, 6, 7);
    for (const char* name : {"VEREXE.txt.sig", "update/Parche6.zip.sig", "update/Parche7.zip.sig"})
        transfer.answers[server + name] = {"firma"};
    extractor.stagesEarly = true;
    extractor.earlyStagingFolder = folder;
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);
    EXPECT_EQ(extractor.applied().size(), 2u);
    EXPECT_TRUE(extractor.earlyEvents().empty());
}

// The first check applies 1 to 4 and breaks at 5, leaving version 4. The second one takes its
// start from that file alone: 8 - 4 = 4 patches, numbered 5 to 8, with nothing of the first four
// asked for again.
TEST_F(UpdateCheckTest, ABrokenUpdateGoesOnFromTheFirstPatchNotApplied)
{
    setLocal(" 0 \r\n");
    serve(8, 1, 8);
    transfer.answers[server + "update/Parche5.zip"].fails = true;
    EXPECT_EQ(runCheck(), CheckOutcome::TransferFailed);
    EXPECT_EQ(extractor.applied().size(), 4u);
    EXPECT_EQ(local(), " 4 \r\n");
    EXPECT_FALSE(view.playEnabled());

    transfer.answers[server + "update/Parche5.zip"].fails = false;
    // Requests and applied archives are emptied so that the second check can be compared as a
    // whole. The view keeps the lines of both checks, so the expectations on the log look at its
    // end.
    transfer.requests.clear();
    extractor.clearApplied();
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);
    EXPECT_EQ(transfer.requests, (std::vector<std::string>{
                                     "probe " + server + "VEREXE.txt",
                                     "text " + server + "VEREXE.txt",
                                     "get " + server + "update/Parche5.zip",
                                     "get " + server + "update/Parche6.zip",
                                     "get " + server + "update/Parche7.zip",
                                     "get " + server + "update/Parche8.zip",
                                 }));
    EXPECT_EQ(view.only("log Iniciando").back(),
              "log Iniciando, se descargarán 4 actualizaciones. (200,200,200)");
    // Counted from 1 in each run, not from the client's first version.
    const auto counts = view.only("log Actualización ");
    EXPECT_EQ(std::vector<std::string>(counts.end() - 4, counts.end()),
              (std::vector<std::string>{
                  "log Actualización 1 de 4 (200,200,200)", "log Actualización 2 de 4 (200,200,200)",
                  "log Actualización 3 de 4 (200,200,200)", "log Actualización 4 de 4 (200,200,200)"}));
    EXPECT_EQ(local(), " 8 \r\n");
}

// Patch 6 is applied, but its version cannot be written. The check must stop there: going on to
// patch 7 would change more files while the record still stands at an older version. The outcome
// has its own value and red line, apart from those of a failed extraction.
TEST_F(UpdateCheckTest, AVersionThatCannotBeRecordedStopsBeforeTheNextPatch)
{
    setLocal(" 5 \r\n");
    serve(8, 6, 8);
    // While patch 6 is applied the version file becomes a folder that no
    // file can replace.
    extractor.onApply = [this](const std::string& archive) {
        if (archive != "Parche6.zip")
            return;
        fs::remove(folder / "INIT" / "Update.ini");
        // The inner folder keeps Update.ini from being empty; an empty folder might be removed or
        // replaced on the way, a filled one stays.
        fs::create_directories(folder / "INIT" / "Update.ini" / "ocupado");
    };
    EXPECT_EQ(runCheck(), CheckOutcome::VersionNotSaved);
    EXPECT_EQ(extractor.applied().size(), 1u);
    EXPECT_EQ(transfer.requests.back(), "get " + server + "update/Parche6.zip");
    EXPECT_EQ(lastLogs(2), (std::vector<std::string>{
                               "log No se pudo guardar la versión del cliente (INIT\\Update.ini). (255,0,0)",
                               "log Motivo: no se puede escribir en la carpeta del cliente. (255,150,150)"}));
    EXPECT_FALSE(view.playEnabled());
}

TEST_F(UpdateCheckTest, EachFailureIsFollowedByItsReasonAndClearsTheBar)
{
    using Reason = TransferFailure::Reason;
    // Each row fails patch 7 after patch 6 went in. 404 and 410 both mean that the server lacks
    // the patch and bring up the box; 403, a time-out, an unknown host and a full disk leave it at
    // the two log lines. The red line depends on where the failure lies: one text for the
    // connection, another for saving on this computer.
    const struct {
        Reason reason;
        int status;
        bool localFile;
        std::string redLine, reasonLine;
        std::string box; ///< what the one box says; empty: no box
    } cases[] = {
        // A patch the server lacks is its fault: the red lines stay, and one box says so.
        {Reason::HttpStatus, 404, false, "Error en la conexión, descarga abortada.",
         "Motivo: el servidor respondió 404.",
         "box No se pudo actualizar el juego por un problema en el servidor del juego: falta la "
         "actualización 7 (Parche7.zip).\n\nNo es un fallo de su equipo y no tiene que cambiar nada en él. "
         "Inténtelo de nuevo más tarde o avise al equipo del juego.\n\nLos detalles están en el "
         "registro:\n" +
             (folder / "INIT" / "patchwarden.log").string() + " | Kestrova Launcher | icon 2"},
        {Reason::HttpStatus, 410, false, "Error en la conexión, descarga abortada.",
         "Motivo: el servidor respondió 410.", "falta la actualización 7 (Parche7.zip)"},
        {Reason::HttpStatus, 403, false, "Error en la conexión, descarga abortada.",
         "Motivo: el servidor respondió 403.", ""},
        {Reason::TimedOut, 0, false, "Error en la conexión, descarga abortada.",
         "Motivo: el servidor no respondió a tiempo.", ""},
        {Reason::HostNotFound, 0, false, "Error en la conexión, descarga abortada.",
         "Motivo: no se encontró el servidor.", ""},
        {Reason::DiskFull, 0, true, "No se pudo guardar la descarga, descarga abortada.",
         "Motivo: el disco está lleno.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reasonLine);
        view.calls.clear();
        setLocal(" 5 \r\n");
        serve(7, 6, 7);
        Answer& second = transfer.answers[server + "update/Parche7.zip"];
        // A row fails either on the network or on the local file, not both: a full disk is
        // scripted through localFileFails, the others through fails.
        second.fails = !c.localFile;
        second.localFileFails = c.localFile;
        second.reason = c.reason;
        second.status = c.status;
        EXPECT_EQ(runCheck(), CheckOutcome::TransferFailed);
        EXPECT_EQ(lastLogs(2), (std::vector<std::string>{"log " + c.redLine + " (255,0,0)",
                                                         "log " + c.reasonLine + " (255,150,150)"}));
        const auto boxes = view.only("box ");
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.empty()) << boxes.front();
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            // A row can give its box in two ways. Text that starts with "box " is the whole call
            // and is compared as such, as for 404; other text has only to appear somewhere in the
            // box, as for 410. An empty text means that no box may be shown.
            if (c.box.starts_with("box ")) {
                EXPECT_EQ(boxes[0], c.box);
            } else {
                EXPECT_NE(boxes[0].find(c.box), std::string::npos) << boxes[0];
            }
        }
        // Patch 6 had filled the bar; nothing of it is left on show.
        ASSERT_NE(std::find(view.calls.begin(), view.calls.end(), "text [100% Completado.]"),
                  view.calls.end());
        EXPECT_EQ(view.only("text ").back(), "text ");
        EXPECT_EQ(view.only("label ").back(), "label ");
        EXPECT_EQ(view.only("value ").back(), "value 0");
    }
}

// A signature refused is the server's fault: one box says so, and an expired
// one is called "caducada" rather than false, in the red line and the box.
TEST_F(UpdateCheckTest, RefusedSignaturesPutTheFaultOnTheServerAndSayWhenTheyExpired)
{
    // The signature's text stands for what a real verifier reads from it.
    struct TextVerifier final : SignatureVerifier {
        bool verifyText(const std::string&, const std::string&, const std::string& text) override
        {
            return text == "buena";
        }
        bool verifyFile(const std::string&, const fs::path&, const std::string& text) override
        {
            return text == "buena";
        }
        // Accepts one text more than verifyFile() does. A signature "no coincide" passes this
        // first look, so its archive is downloaded, and only the check of the file itself refuses
        // it. That is how the last row reaches a refusal after the download, while "caducada" is
        // turned down at the signature. The empty optional says that the signature names no
        // length.
        SignedLength signedLength(const std::string&, const std::string& text) override
        {
            return {text == "buena" || text == "no coincide", std::nullopt};
        }
        // Changes the wording and not the verdict: an expired signature and a wrong one both end
        // in SignatureRejected, but this answer selects "está caducada" over "falta o no es
        // válida".
        bool expired(const std::string& text) const override { return text == "caducada"; }
    } verifier;
    check.setSignatureVerifier(&verifier);
    const struct {
        const char* name;
        // Nothing here means that no answer is scripted for the .sig address, so the signature
        // cannot be fetched and counts as missing.
        std::optional<std::string> versionSignature, patchSignature;
        std::string redLine, box;
    } cases[] = {
        {"version signature expired", "caducada", "buena",
         "La firma de la versión del servidor está caducada.",
         "la firma de la versión del servidor (VEREXE.txt) está caducada"},
        {"version signature missing", std::nullopt, "buena",
         "La firma de la versión del servidor falta o no es válida.",
         "la firma de la versión del servidor (VEREXE.txt) falta o no es válida"},
        {"patch signature expired", "buena", "caducada",
         "La firma de la actualización 6 está caducada; no se aplicó.",
         "la firma de la actualización 6 está caducada"},
        {"patch signature missing", "buena", std::nullopt,
         "La firma de la actualización 6 falta o no es válida; no se aplicó.",
         "la firma de la actualización 6 falta o no es válida"},
        {"archive not the one signed", "buena", "no coincide",
         "La firma de la actualización 6 falta o no es válida; no se aplicó.",
         "la firma de la actualización 6 falta o no es válida"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.calls.clear();
        // Emptied for each row: otherwise a row without a signature would find the .sig answer
        // left by the row before it and pass where it should be refused.
        transfer.answers.clear();
        setLocal(" 5 \r\n");
        serve(6, 6, 6);
        if (c.versionSignature)
            transfer.answers[server + "VEREXE.txt.sig"] = {*c.versionSignature};
        if (c.patchSignature)
            transfer.answers[server + "update/Parche6.zip.sig"] = {*c.patchSignature};
        EXPECT_EQ(runCheck(), CheckOutcome::SignatureRejected);
        EXPECT_EQ(view.only("log ").back(), "log " + c.redLine + " (255,0,0)");
        const auto boxes = view.only("box ");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("problema en el servidor del juego: " + c.box + "."), std::string::npos)
            << boxes[0];
        EXPECT_TRUE(extractor.applied().empty());
        EXPECT_EQ(local(), " 5 \r\n");
        EXPECT_FALSE(view.playEnabled());
    }
}

// The operator's Actualizacion_fallida=permitir: every failed check but a
// cancel enables play, with a warning; without it, none does.
TEST_F(UpdateCheckTest, AFailedUpdateEnablesPlayOnlyWhenTheOperatorAllowsIt)
{
    const std::string warning =
        "log La actualización no se completó: el juego puede iniciarse con la versión instalada, pero puede "
        "fallar. (255,190,0)";
    for (const bool allows : {false, true}) {
        SCOPED_TRACE(allows);
        check.setFailedUpdateAllowsPlay(allows);
        const struct {
            const char* name;
            // Called after serve(), because serve() assigns whole answers and would undo the
            // failure. Erasing the answer for VEREXE.txt is enough to make the server unreachable,
            // since the scripted transfer refuses an address it has no answer for.
            std::function<void()> arrange;
            CheckOutcome outcome;
        } cases[] = {
            {"server unreachable", [&] { transfer.answers.erase(server + "VEREXE.txt"); },
             CheckOutcome::ServerUnavailable},
            {"patch missing",
             [&] {
                 Answer& patch = transfer.answers[server + "update/Parche6.zip"];
                 patch.fails = true;
                 patch.reason = TransferFailure::Reason::HttpStatus;
                 patch.status = 404;
             },
             CheckOutcome::TransferFailed},
            {"archive refused", [&] { extractor.failures["Parche6.zip"] = "no se pudo"; },
             CheckOutcome::ExtractionFailed},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            view.calls.clear();
            transfer.answers.clear();
            // The extractor is the fixture's and keeps its failures from row to row. Without this,
            // the refused archive of the last row would still be refused in the next round of the
            // outer loop.
            extractor.failures.clear();
            setLocal(" 5 \r\n");
            serve(6, 6, 6);
            c.arrange();
            EXPECT_EQ(runCheck(), c.outcome);
            EXPECT_EQ(view.playEnabled(), allows);
            EXPECT_EQ(view.only(warning).size(), allows ? 1u : 0u);
            EXPECT_EQ(local(), " 5 \r\n");
        }
    }
    // A check the player stopped is no failure to warn of.
    check.setFailedUpdateAllowsPlay(true);
    view.calls.clear();
    transfer.answers.clear();
    serve(6, 6, 6);
    std::optional<CheckOutcome> outcome;
    ASSERT_TRUE(check.start(server, folder, [&](CheckOutcome o) { outcome = o; }));
    // Cancelled before a single event has run. The outcome is there as soon as cancel() returns,
    // without running the queue, and play stays disabled even though failed updates are allowed to
    // enable it.
    check.cancel();
    EXPECT_EQ(outcome, CheckOutcome::Cancelled);
    EXPECT_FALSE(view.playEnabled());
}

// A request gets three attempts in all, with a wait of 2 s before the second and 5 s before the
// third. A refused connection, a time-out, a 502 and a 503 may pass and are tried again; a 404 and
// a full disk are final at the first failure. The same rule holds for the probe and for a patch.
TEST_F(UpdateCheckTest, PassingFailuresAreTriedAgainWithGrowingWaits)
{
    using Reason = TransferFailure::Reason;
    using namespace std::chrono_literals;
    const std::string probe = server + "VEREXE.txt";
    const std::string patch = server + "update/Parche6.zip";
    const struct {
        const char* what;
        std::string url; // the address that fails
        // How many requests for the address fail before it answers. 9 is more than the three
        // attempts, so such a row does not get an answer; 2 uses up both retries and succeeds at
        // the third attempt.
        int failsFirst;
        Reason reason;
        int status;
        bool localFile;
        CheckOutcome outcome;
        std::vector<std::string> retries; // the announcements, in order
    } cases[] = {
        {"refused twice, then the server is up",
         probe,
         2,
         Reason::Refused,
         0,
         false,
         CheckOutcome::Updated,
         {"Reintentando en 2 s (intento 2 de 3): el servidor rechazó la conexión.",
          "Reintentando en 5 s (intento 3 de 3): el servidor rechazó la conexión."}},
        {"a 503 for the patch",
         patch,
         1,
         Reason::HttpStatus,
         503,
         false,
         CheckOutcome::Updated,
         {"Reintentando en 2 s (intento 2 de 3): el servidor respondió 503."}},
        {"a time-out for the patch",
         patch,
         1,
         Reason::TimedOut,
         0,
         false,
         CheckOutcome::Updated,
         {"Reintentando en 2 s (intento 2 de 3): el servidor no respondió a tiempo."}},
        {"a 502 that stays",
         patch,
         9,
         Reason::HttpStatus,
         502,
         false,
         CheckOutcome::TransferFailed,
         {"Reintentando en 2 s (intento 2 de 3): el servidor respondió 502.",
          "Reintentando en 5 s (intento 3 de 3): el servidor respondió 502."}},
        {"a 404 is final", patch, 9, Reason::HttpStatus, 404, false, CheckOutcome::TransferFailed, {}},
        {"a full disk is final", patch, 9, Reason::DiskFull, 0, true, CheckOutcome::TransferFailed, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row has its own transfer, delay and check, so waits and requests count from zero.
        // The local transfer hides the fixture's, while the extractor and the view are the
        // fixture's own and are cleared by hand below.
        ScriptedTransfer transfer;
        ScriptedDelay delay(transfer);
        UpdateCheck retrying(transfer, extractor, view);
        retrying.setRetries(&delay);
        view.calls.clear();
        extractor.clearApplied();
        setLocal(" 5 \r\n");
        transfer.answers[probe] = {"6\r\n"};
        transfer.answers[patch] = {patchBody(6)};
        Answer& failing = transfer.answers[c.url];
        // A full disk is scripted through localFileFails alone; with failsFirst left at 0, a
        // network failure cannot get mixed into that row.
        failing.failsFirst = c.localFile ? 0 : c.failsFirst;
        failing.localFileFails = c.localFile;
        failing.reason = c.reason;
        failing.status = c.status;

        std::optional<CheckOutcome> outcome;
        ASSERT_TRUE(retrying.start(server, folder, [&](CheckOutcome o) { outcome = o; }));
        transfer.run();
        EXPECT_EQ(outcome, c.outcome);
        std::vector<std::string> announced;
        // Cuts the four characters of "log " from the front and the colour " (255,190,0)" from the
        // end, so the table can hold the bare announcements.
        for (const auto& line : view.only("log Reintentando"))
            announced.push_back(line.substr(4, line.size() - 4 - std::string(" (255,190,0)").size()));
        EXPECT_EQ(announced, c.retries);
        // The expected waits are as many from the front of this list as the row has announcements:
        // one retry gives {2000 ms}, two give both, none gives an empty list. The requests are one
        // more than the retries, so the 502 that stays is asked for three times and the 404 once.
        const std::vector<std::chrono::milliseconds> growing{2000ms, 5000ms};
        EXPECT_EQ(delay.waits, std::vector<std::chrono::milliseconds>(
                                   growing.begin(), growing.begin() + static_cast<long>(c.retries.size())));
        EXPECT_EQ(std::count(transfer.requests.begin(), transfer.requests.end(),
                             (c.url == probe ? "probe " : "get ") + c.url),
                  static_cast<long>(c.retries.size() + 1));
        EXPECT_EQ(view.only("log Actualización ").size(), 1u) << "the patch is announced once";
        EXPECT_EQ(local(), c.outcome == CheckOutcome::Updated ? " 6 \r\n" : " 5 \r\n");
    }
}

// Once the worker has a patch, cancel() cannot end the check at once, since files are being
// placed. The check stays running, the patch is finished and recorded as 6, and only then is the
// outcome Cancelled reported. Recording it matters: the files are already those of version 6.
TEST_F(UpdateCheckTest, ClosingWhileAPatchIsAppliedWaitsForItAndRecordsIt)
{
    ScriptedBackground background(transfer);
    check.setBackgroundWork(&background);
    setLocal(" 5 \r\n");
    serve(7, 6, 7);
    std::optional<CheckOutcome> outcome;
    ASSERT_TRUE(check.start(server, folder, [&](CheckOutcome o) { outcome = o; }));
    // probe, version, started, one chunk, finished: patch 6 goes to the worker.
    transfer.run(5);
    ASSERT_TRUE(check.working());
    EXPECT_EQ(view.only("label ").back(), "label Aplicando la actualización 6...");
    EXPECT_TRUE(extractor.applied().empty()) << "not on the calling thread";
    // Patch 7 started to download while 6 went to the worker; closing stops it.
    EXPECT_EQ(transfer.requests.back(), "get " + server + "update/Parche7.zip");
    check.cancel();
    // Taken after cancel(), which writes a "cancel" line of its own when it stops a download.
    // Counting from here shows that finishing patch 6 brings no further request.
    const std::size_t asked = transfer.requests.size();
    EXPECT_FALSE(outcome.has_value()) << "the check ends only once the files are placed";
    EXPECT_TRUE(check.running());
    transfer.run();
    EXPECT_EQ(outcome, CheckOutcome::Cancelled);
    EXPECT_EQ(extractor.applied(), std::vector<std::string>{"Parche6.zip=" + patchBody(6)});
    EXPECT_EQ(local(), " 6 \r\n");
    EXPECT_EQ(transfer.requests.size(), asked) << "nothing is asked for after closing";
    EXPECT_FALSE(view.playEnabled());
}

// The window closes while the worker has patch 6, and the extraction then fails. The outcome is
// ExtractionFailed and not Cancelled, because what became of the patch counts for more, but no
// warning may open over a window the player has closed. The version stays at 5.
TEST_F(UpdateCheckTest, APatchThatFailsAfterTheWindowClosedShowsNoBox)
{
    ScriptedBackground background(transfer);
    check.setBackgroundWork(&background);
    setLocal(" 5 \r\n");
    serve(6, 6, 6);
    extractor.failures["Parche6.zip"] = "El archivo no es un zip válido";
    std::optional<CheckOutcome> outcome;
    ASSERT_TRUE(check.start(server, folder, [&](CheckOutcome o) { outcome = o; }));
    transfer.run(5);
    ASSERT_TRUE(check.working());
    check.cancel();
    transfer.run();
    EXPECT_EQ(outcome, CheckOutcome::ExtractionFailed);
    EXPECT_TRUE(view.only("warning ").empty());
    EXPECT_EQ(local(), " 5 \r\n");
}

TEST_F(UpdateCheckTest, ArchivesAreAppliedByTheBackgroundWork)
{
    ScriptedBackground background(transfer);
    check.setBackgroundWork(&background);
    setLocal(" 5 \r\n");
    serve(7, 6, 7);
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);
    // One piece of work for each archive: patches 6 and 7 make two runs.
    EXPECT_EQ(background.runs, 2);
    EXPECT_EQ(extractor.applied().size(), 2u);
    EXPECT_EQ(local(), " 7 \r\n");
}

TEST_F(UpdateCheckTest, AChecksStagesFollowOneAnotherAsDrawnInItsHeader)
{
    using Stage = UpdateCheck::Stage;
    struct AcceptingVerifier final : SignatureVerifier {
        bool verifyText(const std::string&, const std::string&, const std::string&) override { return true; }
        bool verifyFile(const std::string&, const fs::path&, const std::string&) override { return true; }
    } verifier;
    const struct {
        const char* what;
        bool serverUp;
        bool signedPatches;
        bool worker;
        bool closeWhileApplying;
        // A stage that begins and ends within one event is not seen from outside. That is why
        // Applying is missing from the row where the patches are applied on the calling thread,
        // and why the two patches there show up as a single Downloading.
        std::vector<Stage> stages; ///< as seen between events, each once in a row
    } cases[] = {
        {"no server", false, false, false, false, {Stage::Probing, Stage::Idle}},
        {"two patches applied on the calling thread",
         true,
         false,
         false,
         false,
         {Stage::Probing, Stage::FetchingVersion, Stage::Downloading, Stage::Idle}},
        {"two signed patches applied by the worker",
         true,
         true,
         true,
         false,
         {Stage::Probing, Stage::FetchingVersion, Stage::FetchingSignature, Stage::Downloading,
          Stage::VerifyingSignature, Stage::Applying, Stage::Downloading, Stage::VerifyingSignature,
          Stage::Applying, Stage::Idle}},
        {"closed while the worker applies the first patch",
         true,
         false,
         true,
         true,
         {Stage::Probing, Stage::FetchingVersion, Stage::Downloading, Stage::Applying, Stage::Closing,
          Stage::Idle}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedTransfer transfer;
        ScriptedBackground background(transfer);
        UpdateCheck walking(transfer, extractor, view);
        if (c.worker)
            walking.setBackgroundWork(&background);
        if (c.signedPatches)
            walking.setSignatureVerifier(&verifier);
        setLocal(" 5 \r\n");
        if (c.serverUp) {
            for (const char* name : {"VEREXE.txt.sig", "update/Parche6.zip", "update/Parche6.zip.sig",
                                     "update/Parche7.zip", "update/Parche7.zip.sig"})
                transfer.answers[server + name] = {"bytes"};
            transfer.answers[server + "VEREXE.txt"] = {"7\r\n"};
        }
        std::vector<Stage> seen;
        // Looks at the stage after start(), after each event and after cancel(), and notes it only
        // when it differs from the last one noted. A stage that lasts for several chunks is thus
        // listed once, but it can return later, as Downloading does for the second signed patch.
        const auto note = [&] {
            if (seen.empty() || seen.back() != walking.stage())
                seen.push_back(walking.stage());
        };
        ASSERT_TRUE(walking.start(server, folder));
        note();
        // One event at a time, so that no stage between two events is skipped. The limit of 200
        // ends the loop if the check should not finish; the list of stages then lacks its Idle and
        // the comparison fails instead of the test hanging.
        for (int event = 0; event < 200 && walking.running(); ++event) {
            transfer.run(1);
            note();
            if (c.closeWhileApplying && walking.stage() == Stage::Applying) {
                walking.cancel();
                note();
            }
        }
        EXPECT_EQ(seen, c.stages);
        EXPECT_FALSE(walking.working());
    }
}

// The next patch may download while the worker applies the one before, but its end must not be
// acted on yet. With the work held, the queue runs dry with patch 6 still at the worker and all of
// patch 7 received, and the test looks at that moment: one finished download in the log, and patch
// 7 still under its .part name.
TEST_F(UpdateCheckTest, TheNextPatchsWholeDownloadWaitsUntilThePatchBeforeIsInPlace)
{
    ScriptedBackground background(transfer);
    background.holdsWork = true;
    check.setBackgroundWork(&background);
    setLocal(" 5 \r\n");
    serve(7, 6, 7);
    transfer.answers[server + "update/Parche6.zip"].body = std::string(3000, '6');
    transfer.answers[server + "update/Parche7.zip"].body = std::string(3000, '7');
    extractor.stagesEarly = true;
    extractor.earlyStagingFolder = folder;
    std::optional<CheckOutcome> outcome;
    ASSERT_TRUE(check.start(server, folder, [&](CheckOutcome o) { outcome = o; }));

    // Patch 6 is with the worker; all of patch 7 arrives meanwhile.
    transfer.run();
    ASSERT_TRUE(check.working());
    EXPECT_EQ(transfer.requests.back(), "get " + server + "update/Parche7.zip");
    EXPECT_EQ(view.only("log Descarga finalizada").size(), 1u) << "patch 7 was judged before 6 was in place";
    EXPECT_TRUE(fs::exists(folder / "INIT" / "Parche7.zip.part"));
    EXPECT_FALSE(fs::exists(folder / "INIT" / "Parche7.zip"));

    // Patch 6 in place: patch 7's end is acted on, and 7 goes to the worker.
    background.release();
    transfer.run();
    EXPECT_EQ(local(), " 6 \r\n");
    EXPECT_EQ(view.only("log Descarga finalizada").size(), 2u);
    ASSERT_TRUE(check.working());
    background.release();
    transfer.run();

    EXPECT_EQ(outcome, CheckOutcome::Updated);
    EXPECT_EQ(extractor.applied(), (std::vector<std::string>{"Parche6.zip=" + std::string(3000, '6'),
                                                             "Parche7.zip=" + std::string(3000, '7')}));
    const auto events = extractor.earlyEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), "complete Parche7.zip.part at 3000"), 1)
        << ::testing::PrintToString(events);
    EXPECT_NE(std::find(events.begin(), events.end(), "apply Parche7.zip with Parche7.zip.part"),
              events.end())
        << ::testing::PrintToString(events);
    const auto logs = view.only("log ");
    const auto apply6 = std::find(logs.begin(), logs.end(), "log Aplicando la actualización 6... (0,255,0)");
    const auto announce7 = std::find(logs.begin(), logs.end(), "log Actualización 2 de 2 (200,200,200)");
    EXPECT_LT(apply6, announce7) << "patch 7 starts while 6 is applied";
    EXPECT_EQ(local(), " 7 \r\n");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UpdateCheckTest, ASignedPatchsLengthBoundsItsDownloadAndTheNextOnesSignatureWaitsItsTurn)
{
    // The signature's text stands for what a real verifier reads from it.
    struct LengthVerifier final : SignatureVerifier {
        bool verifyText(const std::string&, const std::string&, const std::string&) override { return true; }
        bool verifyFile(const std::string&, const fs::path&, const std::string&) override { return true; }
        SignedLength signedLength(const std::string&, const std::string& text) override
        {
            if (text == "rechazada")
                return {false, std::nullopt};
            return {true, text.empty() ? std::nullopt : std::optional<std::int64_t>(std::stoll(text))};
        }
    } verifier;
    ScriptedBackground background(transfer);
    background.holdsWork = true;
    check.setBackgroundWork(&background);
    check.setSignatureVerifier(&verifier);
    setLocal(" 5 \r\n");
    serve(7, 6, 7);
    transfer.answers[server + "VEREXE.txt.sig"] = {"firma"};
    transfer.answers[server + "update/Parche6.zip.sig"] = {std::to_string(patchBody(6).size())};
    transfer.answers[server + "update/Parche7.zip.sig"] = {"rechazada"};
    std::optional<CheckOutcome> outcome;
    ASSERT_TRUE(check.start(server, folder, [&](CheckOutcome o) { outcome = o; }));

    // Patch 6 is checked, then applied by the worker; patch 7's signature,
    // refused meanwhile, is not acted on yet: nothing of 7 is downloaded,
    // and the check goes on.
    transfer.run();
    ASSERT_EQ(check.stage(), UpdateCheck::Stage::VerifyingSignature);
    background.release();
    transfer.run();
    ASSERT_EQ(check.stage(), UpdateCheck::Stage::Applying);
    // The length named by the signature becomes the most the download may bring: 14 for "zip of
    // patch 6". There is a single entry because the download of patch 7 does not start.
    EXPECT_EQ(transfer.maximums,
              (std::vector<std::optional<std::int64_t>>{static_cast<std::int64_t>(patchBody(6).size())}));
    EXPECT_EQ(transfer.count("text " + server + "update/Parche7.zip.sig"), 1);
    EXPECT_EQ(view.only("log La firma").size(), 0u);

    // Patch 6 in place and recorded; then patch 7 is asked again in its turn.
    background.release();
    transfer.run();
    EXPECT_EQ(outcome, CheckOutcome::SignatureRejected);
    EXPECT_EQ(local(), " 6 \r\n");
    // Patch 7's signature is asked for twice: once ahead, while patch 6 is at the worker, and
    // again in its own turn. The refusal that came early decides nothing; the second one ends the
    // check, with patch 6 already recorded and no byte of patch 7 fetched.
    EXPECT_EQ(transfer.count("text " + server + "update/Parche7.zip.sig"), 2);
    EXPECT_EQ(transfer.count("get " + server + "update/Parche7.zip"), 0);
    ASSERT_FALSE(lastLogs(1).empty());
    EXPECT_EQ(lastLogs(1)[0],
              "log La firma de la actualización 7 falta o no es válida; no se aplicó. (255,0,0)");
}

// Patch 7 fails while patch 6 is still at the worker. Neither the outcome nor a retry may show
// before patch 6 is in place, or version 6 would go unrecorded. Afterwards the failure counts as
// usual: a broken connection keeps its bytes and their record, a 404 keeps nothing, and a 503 is
// tried again.
TEST_F(UpdateCheckTest, AFailedDownloadOfTheNextPatchCountsOnlyOnceThePatchBeforeIsInPlace)
{
    const std::string patch7 = server + "update/Parche7.zip";
    const struct {
        const char* what;
        Answer answer;
        CheckOutcome outcome;
        std::string version;
        std::vector<std::string> leftovers;
        int requestsOf7;
    } cases[] = {
        {"the connection breaks",
         {.body = std::string(3000, '7'), .validator = "\"v7\"", .breaksAfter = 2048},
         CheckOutcome::TransferFailed,
         " 6 \r\n",
         {"Parche7.zip.part", "Parche7.zip.resume"},
         1},
        {"a 404",
         {.body = patchBody(7), .fails = true, .reason = TransferFailure::Reason::HttpStatus, .status = 404},
         CheckOutcome::TransferFailed,
         " 6 \r\n",
         {},
         1},
        {"a 503, then an answer",
         {.body = patchBody(7),
          .reason = TransferFailure::Reason::HttpStatus,
          .status = 503,
          .failsFirst = 1},
         CheckOutcome::Updated,
         " 7 \r\n",
         {},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedTransfer transfer;
        ScriptedBackground background(transfer);
        background.holdsWork = true;
        ScriptedDelay delay(transfer);
        UpdateCheck ahead(transfer, extractor, view);
        ahead.setBackgroundWork(&background);
        ahead.setRetries(&delay);
        view.calls.clear();
        extractor.clearApplied();
        // The row with the broken connection leaves these two files behind on purpose. Removed,
        // they cannot turn the next row's download into a resume or appear among its leftovers.
        fs::remove(folder / "INIT" / "Parche7.zip.part");
        fs::remove(folder / "INIT" / "Parche7.zip.resume");
        setLocal(" 5 \r\n");
        transfer.answers[server + "VEREXE.txt"] = {"7\r\n"};
        transfer.answers[server + "update/Parche6.zip"] = {patchBody(6)};
        transfer.answers[patch7] = c.answer;

        std::optional<CheckOutcome> outcome;
        ASSERT_TRUE(ahead.start(server, folder, [&](CheckOutcome o) { outcome = o; }));
        transfer.run();
        ASSERT_TRUE(ahead.working());
        EXPECT_FALSE(outcome.has_value()) << "patch 7's end was judged before 6 was in place";
        EXPECT_TRUE(view.only("log Reintentando").empty());
        // Patch 6 in place, then (after a retry) patch 7.
        for (int release = 0; release < 2 && !outcome; ++release) {
            background.release();
            transfer.run();
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(local(), c.version);
        EXPECT_EQ(leftovers(), c.leftovers);
        EXPECT_EQ(std::count(transfer.requests.begin(), transfer.requests.end(), "get " + patch7),
                  c.requestsOf7);
        EXPECT_EQ(view.only("log Actualización ").size(), 2u) << "each patch is announced once";
    }
}

TEST_F(UpdateCheckTest, CancelDuringAWaitEndsTheCheck)
{
    ScriptedDelay delay(transfer);
    check.setRetries(&delay);
    setLocal(" 5 \r\n");
    serve(6, 6, 6);
    transfer.answers[server + "update/Parche6.zip"].failsFirst = 1;
    std::optional<CheckOutcome> outcome;
    ASSERT_TRUE(check.start(server, folder, [&](CheckOutcome o) { outcome = o; }));
    // probe, version, the failed download: the retry now waits.
    transfer.run(3);
    ASSERT_EQ(delay.waits.size(), 1u);
    // Ends the check without waiting for the delay. The delay's event is still in the queue and
    // runs below, but its generation is out of date, so the patch is not asked for again: its
    // count stays at one and nothing is applied.
    check.cancel();
    EXPECT_EQ(outcome, CheckOutcome::Cancelled);
    transfer.run();
    EXPECT_EQ(std::count(transfer.requests.begin(), transfer.requests.end(),
                         "get " + server + "update/Parche6.zip"),
              1);
    EXPECT_TRUE(extractor.applied().empty());
}

// The probe has to write its copy into the client folder, so a folder that refuses it shows up
// there, before "Conectado..." is logged. It gets its own outcome and a box that names the folder,
// rather than the text about a server that is not available.
TEST_F(UpdateCheckTest, AClientFolderThatCannotBeWrittenIsNotBlamedOnTheServer)
{
    setLocal(" 5 \r\n");
    serve(5, 0, -1);
    transfer.answers[server + "VEREXE.txt"].localFileFails = true;
    EXPECT_EQ(runCheck(), CheckOutcome::FolderNotWritable);
    EXPECT_EQ(view.only("log "),
              (std::vector<std::string>{
                  "log Conectando con servidor... (255,255,255)",
                  "log No se puede escribir en la carpeta del cliente. (255,0,0)",
                  "log Motivo: no se puede escribir en la carpeta del cliente. (255,150,150)"}));
    EXPECT_EQ(view.only("box "),
              std::vector<std::string>{"box No se puede escribir en la carpeta del cliente:\n" +
                                       folder.string() + " | Kestrova Launcher | icon 2"});
    EXPECT_FALSE(view.playEnabled());
}

// The same failure to write, this time for an archive. It ends as TransferFailed with the red line
// about saving the download; FolderNotWritable is the outcome when the probe's copy cannot be
// written.
TEST_F(UpdateCheckTest, UnwritableArchiveIsAFailureWithItsOwnLine)
{
    setLocal(" 5 \r\n");
    serve(6, 6, 6);
    transfer.answers[server + "update/Parche6.zip"].localFileFails = true;
    EXPECT_EQ(runCheck(), CheckOutcome::TransferFailed);
    EXPECT_EQ(lastLogs(2), (std::vector<std::string>{
                               "log No se pudo guardar la descarga, descarga abortada. (255,0,0)",
                               "log Motivo: no se puede escribir en la carpeta del cliente. (255,150,150)"}));
    EXPECT_EQ(local(), " 5 \r\n");
    EXPECT_FALSE(view.playEnabled());
}

// The body has 1000 bytes and the declared length is first 2048, then 10: too short and too long
// are refused alike. Unlike a connection that breaks midway, nothing is kept to resume from, so
// INIT has to be empty of leftovers afterwards.
TEST_F(UpdateCheckTest, BodyOfTheWrongSizeNeverBecomesTheArchive)
{
    // The transfer reports what it wrote; a body that does not match the
    // declared length is a cut connection, not an archive.
    for (const std::int64_t declared : {2048, 10}) {
        SCOPED_TRACE(declared);
        view.calls.clear();
        extractor.clearApplied();
        setLocal(" 5 \r\n");
        serve(6, 6, 6);
        transfer.answers[server + "update/Parche6.zip"].body = std::string(1000, 'z');
        transfer.answers[server + "update/Parche6.zip"].declared = declared;
        EXPECT_EQ(runCheck(), CheckOutcome::TransferFailed);
        EXPECT_TRUE(extractor.applied().empty());
        EXPECT_EQ(lastLogs(2), (std::vector<std::string>{
                                   "log Error en la conexión, descarga abortada. (255,0,0)",
                                   "log Motivo: la conexión se cortó antes de terminar. (255,150,150)"}));
        EXPECT_TRUE(leftovers().empty());
        EXPECT_EQ(local(), " 5 \r\n");
    }
}

// An archive of the right name is already in INIT when the download is refused. It must neither
// pass for the patch nor stay behind: the check ends as a failed transfer and the old file is
// gone.
TEST_F(UpdateCheckTest, StaleArchiveFromAnEarlierRunIsNotTakenForADownload)
{
    setLocal(" 5 \r\n");
    serve(6, 6, 6);
    std::ofstream(folder / "INIT" / "Parche6.zip") << "left over";
    transfer.answers[server + "update/Parche6.zip"].fails = true;
    EXPECT_EQ(runCheck(), CheckOutcome::TransferFailed);
    EXPECT_TRUE(leftovers().empty());
}

// An archive the extraction refuses: when it is no zip at all the fault is
// the server's, and its box says so; when it is one (the fault lies on this
// computer: a full disk, a held file ...) the extraction's own warning.
TEST_F(UpdateCheckTest, FailedExtractionWarnsAndStopsWithoutRecording)
{
    // Four signature bytes and 18 zero bytes make 22, the size of a zip's end record without a
    // comment, which alone forms an archive with no entries. In form the body is a zip, so the
    // refusal scripted for it is put down to this computer and shown as the extraction's own
    // warning.
    const std::string emptyZip = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    const struct {
        const char* name;
        std::string body;
        std::string warning;
        std::string box; ///< part of the one box
    } cases[] = {
        {"no zip: the server's fault", patchBody(7), "",
         "problema en el servidor del juego: el archivo de la actualización 7 (Parche7.zip) está dañado o no "
         "es "
         "un archivo zip."},
        {"a zip: this computer's fault", emptyZip, "warning Unzip: El archivo no es un zip válido", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.calls.clear();
        transfer.requests.clear();
        // The extractor lists the archives it was handed, including those it refuses, and is not
        // cleared between the rows. Each row therefore adds two entries: patch 6, which applied,
        // and patch 7, which did not.
        const std::size_t appliedBefore = extractor.applied().size();
        setLocal(" 5 \r\n");
        serve(8, 6, 8);
        transfer.answers[server + "update/Parche7.zip"].body = c.body;
        extractor.failures["Parche7.zip"] = "El archivo no es un zip válido";
        EXPECT_EQ(runCheck(), CheckOutcome::ExtractionFailed);

        EXPECT_EQ(view.only("warning "),
                  c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
        const auto boxes = view.only("box ");
        EXPECT_EQ(boxes.size(), c.box.empty() ? 0u : 1u);
        if (!c.box.empty() && !boxes.empty()) {
            EXPECT_NE(boxes[0].find(c.box), std::string::npos) << boxes[0];
        }
        EXPECT_EQ(lastLogs(2),
                  (std::vector<std::string>{"log No se pudo aplicar la actualización 7. (255,0,0)",
                                            "log Motivo: El archivo no es un zip válido (255,150,150)"}));
        EXPECT_EQ(extractor.applied().size() - appliedBefore, 2u);
        EXPECT_EQ(transfer.requests.back(), "get " + server + "update/Parche7.zip");
        EXPECT_EQ(local(), " 6 \r\n") << "only the patch that applied is recorded";
        EXPECT_FALSE(view.playEnabled());
        EXPECT_TRUE(leftovers().empty());
    }
}

// A file another program holds kept a patch out, with nothing of it placed:
// the box offers to try again, and each "Reintentar" applies the same
// archive again (no download); "Cancelar" ends the check as any failed
// patch does, without the "Unzip" warning the box already was.
TEST_F(UpdateCheckTest, APatchKeptOutByAHeldFileIsAppliedAgainWhenThePlayerAsks)
{
    const std::string held =
        "«Juego.exe» está abierto en «Juego» (proceso 4312): ciérrelo y pulse Reintentar";
    const struct {
        const char* what;
        // How many attempts at patch 7 find the file held. Together with the answers this gives
        // the applied list: held twice and answered yes twice, 7 appears three times, two refusals
        // and the attempt that works. Answered no, it appears once and patch 8 is not applied.
        int heldTimes;
        std::vector<bool> answers;
        bool inBackground; // the next patch downloads while one is applied
        CheckOutcome outcome;
        std::vector<int> applied;
        const char* recorded;
    } cases[] = {
        {"closed, then Reintentar", 1, {true}, false, CheckOutcome::Updated, {6, 7, 7, 8}, " 8 \r\n"},
        {"Reintentar while still open, then closed",
         2,
         {true, true},
         true,
         CheckOutcome::Updated,
         {6, 7, 7, 7, 8},
         " 8 \r\n"},
        {"Cancelar", 1, {false}, true, CheckOutcome::ExtractionFailed, {6, 7}, " 6 \r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // These hide the fixture's members of the same names, so each row starts with an empty log
        // and counts from zero. The folder is still the fixture's, which makes local() usable
        // here, while runCheck() would drive the wrong check.
        ScriptedTransfer transfer;
        ScriptedExtractor extractor;
        RecordingUpdateView view;
        ScriptedBackground background(transfer);
        UpdateCheck check(transfer, extractor, view);
        if (c.inBackground)
            check.setBackgroundWork(&background);
        view.folder = folder;
        view.retryAnswers = c.answers;
        // Looks at the disk at the moment the box is up. The archive has to be there still,
        // because "Reintentar" applies that same file; had it been removed with the failure, a
        // retry would need a second download, which the count of requests below rules out.
        view.onAskRetry = [&] {
            EXPECT_TRUE(fs::exists(folder / "INIT" / "Parche7.zip")) << "the archive stays for the retry";
        };
        setLocal(" 5 \r\n");
        transfer.answers[server + "VEREXE.txt"] = {"8\r\n"};
        for (int n = 6; n <= 8; ++n)
            transfer.answers[server + "update/Parche" + std::to_string(n) + ".zip"] = {patchBody(n)};
        extractor.held["Parche7.zip"] = c.heldTimes;
        std::optional<CheckOutcome> outcome;
        ASSERT_TRUE(check.start(server, folder, [&](CheckOutcome o) { outcome = o; }));
        transfer.run();
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(extractor.appliedPatches(), c.applied);
        EXPECT_EQ(local(), c.recorded);
        // One box for each refusal the player gets to see: 1, 2 and 1 for the three rows.
        const std::size_t boxes = std::min<std::size_t>(c.answers.size(), c.heldTimes);
        EXPECT_EQ(view.only("retry? "), std::vector<std::string>(boxes, "retry? " + held));
        EXPECT_EQ(view.only("warning "), std::vector<std::string>{});
        const auto logs = view.only("log ");
        EXPECT_EQ(
            std::count(logs.begin(), logs.end(), "log No se pudo aplicar la actualización 7. (255,0,0)"),
            static_cast<std::ptrdiff_t>(boxes));
        EXPECT_EQ(std::count(logs.begin(), logs.end(), "log Motivo: " + held + " (255,150,150)"),
                  static_cast<std::ptrdiff_t>(boxes));
        // Each yes brings one line about trying again. In the rows that end as Updated every box
        // was answered yes; in the row that was cancelled the last box was not, which leaves 1 - 1
        // = 0 lines.
        const std::size_t retries = c.outcome == CheckOutcome::Updated ? boxes : boxes - 1;
        EXPECT_EQ(std::count(logs.begin(), logs.end(), "log Reintentando la actualización 7. (255,190,0)"),
                  static_cast<std::ptrdiff_t>(retries));
        EXPECT_EQ(std::count(transfer.requests.begin(), transfer.requests.end(),
                             "get " + server + "update/Parche7.zip"),
                  1)
            << "a retry downloads nothing again";
        EXPECT_EQ(view.playEnabled(), c.outcome == CheckOutcome::Updated);
        EXPECT_FALSE(fs::exists(folder / "INIT" / "Parche7.zip"));
    }
}

/// A wait the test ends: what the player does meanwhile is done between.
class ManualDelay final : public Delay {
public:
    void after(std::chrono::milliseconds wait, std::function<void()> then) override
    {
        waits.push_back(wait);
        // Keeps a single callback: a second wait replaces the first. Nothing calls it until the
        // test uses pass(), and cancel() simply forgets it.
        m_then = std::move(then);
    }
    void cancel() override { m_then = nullptr; }
    bool pending() const { return m_then != nullptr; }
    void pass()
    {
        // The callback is taken out before it is called, so pending() is already false while it
        // runs, and a new wait asked for from inside it is not wiped afterwards. With nothing
        // pending, pass() does nothing.
        if (auto then = std::exchange(m_then, nullptr))
            then();
    }
    std::vector<std::chrono::milliseconds> waits;

private:
    std::function<void()> m_then;
};

// A few seconds after the update, each program file it placed is looked
// for: one an antivirus took away in between is named in red and in a box,
// rather than left for the play button to fail on.
TEST_F(UpdateCheckTest, ProgramFilesGoneShortlyAfterTheUpdateAreReported)
{
    // The message names the file with the platform's own separator, so the expected text is
    // "Bin\motor.dll" on Windows and "Bin/motor.dll" elsewhere, although the patch lists it with a
    // slash.
    const std::string engine = fs::path("Bin/motor.dll").make_preferred().string();
    const struct {
        const char* what;
        std::vector<std::string> removed;
        std::vector<std::string> named;
    } cases[] = {
        {"all still there", {}, {}},
        {"the game taken", {"Juego.exe"}, {"Juego.exe"}},
        {"the game and a library taken", {"Juego.exe", "Bin/motor.dll"}, {"Juego.exe", engine}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedTransfer transfer;
        ScriptedExtractor extractor;
        RecordingUpdateView view;
        ManualDelay delay;
        UpdateCheck check(transfer, extractor, view);
        check.setPlacedProgramsWatch(&delay);
        view.folder = folder;
        setLocal(" 5 \r\n");
        transfer.answers[server + "VEREXE.txt"] = {"7\r\n"};
        for (int n = 6; n <= 7; ++n)
            transfer.answers[server + "update/Parche" + std::to_string(n) + ".zip"] = {patchBody(n)};
        // Names the program files that each archive reports as placed. They come from two
        // different patches, and the look afterwards has to cover both, not just those of the last
        // patch.
        extractor.programs["Parche6.zip"] = {"Juego.exe"};
        extractor.programs["Parche7.zip"] = {"Bin/motor.dll"};
        // What the patches placed (this extractor writes nothing).
        fs::create_directories(folder / "Bin");
        kestrova::writeFileAtomically(folder / "Juego.exe", "MZ");
        kestrova::writeFileAtomically(folder / "Bin" / "motor.dll", "MZ");
        std::optional<CheckOutcome> outcome;
        ASSERT_TRUE(check.start(server, folder, [&](CheckOutcome o) { outcome = o; }));
        transfer.run();
        ASSERT_EQ(outcome, CheckOutcome::Updated);
        ASSERT_TRUE(delay.pending()) << "the files placed are looked at later";
        // One wait of 5 seconds for the whole check, although two patches placed program files.
        EXPECT_EQ(delay.waits, std::vector<std::chrono::milliseconds>{std::chrono::seconds(5)});
        // Marks the end of the update's own calls, so that what is compared below is exactly what
        // the later look adds.
        const std::size_t linesBefore = view.calls.size();

        for (const std::string& file : c.removed)
            fs::remove(folder / fs::path(file));
        delay.pass();
        std::vector<std::string> lines, expected;
        std::string box;
        // Builds what the look should say: a red line for each missing file, then a single box
        // that joins those lines with an empty line between them. Two missing files give two log
        // lines and one box; with none missing the list stays empty and the view must not be
        // called at all.
        for (const std::string& name : c.named) {
            const std::string line = vanishedProgramText(name);
            expected.push_back("log " + line + " (255,0,0)");
            box += (box.empty() ? "" : "\n\n") + line;
        }
        if (!box.empty())
            expected.push_back("box " + box + " | Kestrova Launcher | icon 2");
        EXPECT_EQ(std::vector<std::string>(view.calls.begin() + static_cast<std::ptrdiff_t>(linesBefore),
                                           view.calls.end()),
                  expected);
        for (const auto& each : {folder / "Juego.exe", folder / "Bin" / "motor.dll"})
            fs::remove(each);
    }
}

// A check that placed no program file looks at nothing later.
TEST_F(UpdateCheckTest, AnUpdateWithoutProgramFilesLooksAtNothingLater)
{
    ManualDelay delay;
    check.setPlacedProgramsWatch(&delay);
    setLocal(" 5 \r\n");
    serve(6, 6, 6);
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);
    EXPECT_FALSE(delay.pending());
    EXPECT_TRUE(delay.waits.empty());
    check.setPlacedProgramsWatch(nullptr); // the check outlives this delay
}

// No answer is scripted, so the probe is refused. The whole list of calls is compared: the busy
// sign is switched off before the lines and the box appear, and there is neither a label nor a
// "play" call. The version is not asked for after a failed probe.
TEST_F(UpdateCheckTest, UnreachableServerShowsTheRedLineAndTheBox)
{
    setLocal(" 5 \r\n");
    EXPECT_EQ(runCheck(), CheckOutcome::ServerUnavailable);

    EXPECT_EQ(view.calls,
              (std::vector<std::string>{
                  "log Conectando con servidor... (255,255,255)",
                  "busy on",
                  "busy off",
                  "log El servidor no esta disponible, intentelo mas tarde (255,0,0)",
                  "log Motivo: el servidor rechazó la conexión. (255,150,150)",
                  "box En estos momentos el servidor no se encuentra disponible | Kestrova Launcher | icon 0",
              }));
    EXPECT_EQ(transfer.requests.size(), 1u);
    EXPECT_EQ(local(), " 5 \r\n");
}

// No answer is scripted, so only something already lying at VEREXE.txt could let the probe pass.
// An ordinary file does, as the test of the stale copy shows; a folder or a symbolic link of that
// name must not.
TEST_F(UpdateCheckTest, ProbeCountsOnlyAnOrdinaryFile)
{
    setLocal(" 5 \r\n");
    fs::create_directory(folder / "VEREXE.txt");
    EXPECT_EQ(runCheck(), CheckOutcome::ServerUnavailable);
    fs::remove(folder / "VEREXE.txt");

    // Wine cannot make symbolic links; the folder case above runs everywhere.
    std::error_code noLinks;
    fs::create_symlink(folder / "INIT" / "Update.ini", folder / "VEREXE.txt", noLinks);
    if (!noLinks) {
        EXPECT_EQ(runCheck(), CheckOutcome::ServerUnavailable);
        // The link points at the version file. Whatever the check does about the link, the file
        // behind it has to survive.
        EXPECT_TRUE(fs::exists(folder / "INIT" / "Update.ini"));
    }
}

TEST_F(UpdateCheckTest, ProbeCopyTheFileSystemHidesIsNoAnswer)
{
    // As a Windows client with a hidden or system VEREXE.txt left behind.
    setLocal(" 5 \r\n");
    serve(5, 0, -1);
    std::vector<fs::path> asked;
    // Replaces the question of whether a file is hidden, so the case can be played on any system.
    // The list of files asked about shows that the question is put once, for the probe's copy in
    // the client folder.
    check.setHiddenFileTest([&](const fs::path& file) {
        asked.push_back(file);
        return file.filename() == "VEREXE.txt";
    });
    EXPECT_EQ(runCheck(), CheckOutcome::ServerUnavailable);
    EXPECT_EQ(asked, std::vector<fs::path>{folder / "VEREXE.txt"});
    EXPECT_EQ(view.only("log ").back(), "log El servidor no esta disponible, intentelo mas tarde (255,0,0)");
    EXPECT_TRUE(view.only("log Motivo").empty()) << "the transfer reported no failure";

    check.setHiddenFileTest([](const fs::path&) { return false; });
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);
}

TEST_F(UpdateCheckTest, LeftoversOfAKilledRunAreCleanedBeforeTheServerIsAsked)
{
    setLocal(" 5 \r\n");
    serve(6, 6, 6);
    // Unset until the cleanup runs, then the number of requests made by that time. An expected 0
    // thus proves two things at once: the cleanup took place, and it came before the probe.
    std::optional<std::size_t> requestsAtClean;
    extractor.onClean = [&] { requestsAtClean = transfer.requests.size(); };
    extractor.leftoverLines = {"Se dejó sin tocar «x»: contiene enlaces."};
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);
    EXPECT_EQ(extractor.cleaned, std::vector<fs::path>{folder});
    EXPECT_EQ(requestsAtClean, 0u);
    // What the cleanup left as it found it is in the log, ahead of the check's own lines.
    const std::vector<std::string> log = view.only("log ");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "log Se dejó sin tocar «x»: contiene enlaces. (255,190,0)");
    EXPECT_EQ(log[1], "log Conectando con servidor... (255,255,255)");
}

TEST_F(UpdateCheckTest, StaleProbeCopyPassesAndTheVersionFetchDecides)
{
    setLocal(" 5 \r\n");
    std::ofstream(folder / "VEREXE.txt") << "old";
    // The server is gone: the probe writes nothing, the stale copy lets the
    // check go on, and the direct fetch of the version fails.
    EXPECT_EQ(runCheck(), CheckOutcome::BadServerVersion);
    EXPECT_FALSE(fs::exists(folder / "VEREXE.txt"));
    EXPECT_EQ(view.only("log "), (std::vector<std::string>{
                                     "log Conectando con servidor... (255,255,255)",
                                     "log Conectado... (255,100,200)",
                                     "log Buscando Actualizaciones... (255,255,255)",
                                     "log No se pudo leer la versión del servidor. (255,0,0)",
                                     "log Motivo: el servidor rechazó la conexión. (255,150,150)",
                                 }));
    EXPECT_FALSE(view.playEnabled());
}

// Server texts that are empty, not a whole number, too large for 16 bits (70000) or negative are
// refused, and so is a local text that gives no such number. The pair 32767 and -1 is valid on
// each side, but the difference is 32767 + 1 = 32768, one more than a signed 16-bit count holds.
TEST_F(UpdateCheckTest, UnusableVersionsEndTheCheckWithARedLine)
{
    const std::string noNumber = "log Motivo: VEREXE.txt no contiene un número de versión. (255,150,150)";
    const struct {
        std::optional<std::string> serverText; // nothing: the fetch fails with a 503
        std::string localBytes;
        CheckOutcome outcome;
        std::string reason; // empty: the red line says it all
    } cases[] = {
        {"", " 5 \r\n", CheckOutcome::BadServerVersion, noNumber},
        {"<html>404 Not Found</html>", " 5 \r\n", CheckOutcome::BadServerVersion, noNumber},
        {"70000", " 5 \r\n", CheckOutcome::BadServerVersion, noNumber},
        {"7.5", " 5 \r\n", CheckOutcome::BadServerVersion, noNumber},
        {std::nullopt, " 5 \r\n", CheckOutcome::BadServerVersion,
         "log Motivo: el servidor respondió 503. (255,150,150)"},
        {"7", "siete", CheckOutcome::BadLocalVersion, ""},
        {"7", " 99999 \r\n", CheckOutcome::BadLocalVersion, ""},
        {"32767", "-1 \r\n", CheckOutcome::VersionOutOfRange, ""},
        // Patches are numbered from 1: a negative server version names none.
        {"-32768", " 1 \r\n", CheckOutcome::BadServerVersion, noNumber},
        {"-5", " 3 \r\n", CheckOutcome::BadServerVersion, noNumber},
        {"-1", "-3 \r\n", CheckOutcome::BadServerVersion, noNumber},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverText.value_or("<fetch fails>") + " / " + c.localBytes);
        view.calls.clear();
        transfer.requests.clear();
        transfer.answers.clear();
        setLocal(c.localBytes);
        transfer.answers[server + "VEREXE.txt"] = {c.serverText.value_or("7"), false};
        if (!c.serverText) {
            std::ofstream(folder / "VEREXE.txt") << "stale"; // probe passes, fetch fails
            transfer.answers[server + "VEREXE.txt"].fails = true;
            transfer.answers[server + "VEREXE.txt"].reason = TransferFailure::Reason::HttpStatus;
            transfer.answers[server + "VEREXE.txt"].status = 503;
        }
        EXPECT_EQ(runCheck(), c.outcome);
        const auto logs = view.only("log ");
        // Three opening lines and the red one make four; a reason adds the fifth. Faults of the
        // client's own version have no reason line.
        ASSERT_EQ(logs.size(), c.reason.empty() ? 4u : 5u);
        EXPECT_TRUE(logs[3].ends_with("(255,0,0)")) << logs[3];
        if (!c.reason.empty()) {
            EXPECT_EQ(logs[4], c.reason);
        }
        EXPECT_FALSE(view.playEnabled());
        EXPECT_TRUE(view.only("bar ").empty());
        EXPECT_EQ(transfer.requests.size(), 2u);
        // A failed check leaves the version file as it was, byte for byte, even when its text
        // could not be read as a number.
        EXPECT_EQ(local(), c.localBytes);
    }
}

// Patch 32767 is the last number a signed 16-bit value holds, so going through the patches has to
// end there without stepping on to 32768. At the other end, a client at -2 reaches a server at 0
// through Parche-1.zip and Parche0.zip; 0 is accepted as a server version, while -1 is not.
TEST_F(UpdateCheckTest, VersionsAtTheEdgesOfSixteenBitsStillWork)
{
    setLocal(" 32766 \r\n");
    serve(32767, 32767, 32767);
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);
    EXPECT_EQ(transfer.requests.back(), "get " + server + "update/Parche32767.zip");
    EXPECT_EQ(local(), " 32767 \r\n");

    // A client left at a negative version by an earlier release still climbs
    // to a server at 0, through the patches numbered in between.
    setLocal("-2 \r\n");
    serve(0, -1, 0);
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);
    EXPECT_EQ(extractor.applied().back(), "Parche0.zip=" + patchBody(0));
    EXPECT_EQ(transfer.requests.back(), "get " + server + "update/Parche0.zip");
    EXPECT_EQ(local(), " 0 \r\n");
}

// start() returns false while a check is running, both before its first event and in the middle of
// it, and the refused calls leave no trace: one probe, one applied patch, and the first caller's
// outcome. The probes are counted before the last start(), which adds one of its own.
TEST_F(UpdateCheckTest, OnlyOneCheckRunsAtATime)
{
    setLocal(" 5 \r\n");
    serve(6, 6, 6);
    std::optional<CheckOutcome> outcome;
    ASSERT_TRUE(check.start(server, folder, [&](CheckOutcome o) { outcome = o; }));
    EXPECT_FALSE(check.start(server, folder));
    transfer.run(3);
    EXPECT_TRUE(check.running());
    EXPECT_FALSE(check.start(server, folder));
    transfer.run();
    EXPECT_EQ(outcome, CheckOutcome::Updated);
    EXPECT_EQ(extractor.applied().size(), 1u);
    EXPECT_EQ(
        std::count(transfer.requests.begin(), transfer.requests.end(), "probe " + server + "VEREXE.txt"), 1);
    EXPECT_TRUE(check.start(server, folder)); // a finished check may be run again
    transfer.run();
}

TEST_F(UpdateCheckTest, CancelMidDownloadKeepsTheBytesForTheNextCheck)
{
    setLocal(" 5 \r\n");
    serve(6, 6, 6);
    const std::string body(10000, 'x');
    transfer.answers[server + "update/Parche6.zip"].body = body;
    std::optional<CheckOutcome> outcome;
    ASSERT_TRUE(check.start(server, folder, [&](CheckOutcome o) { outcome = o; }));
    transfer.run(5); // probe, version, started, two chunks
    check.cancel();
    EXPECT_EQ(outcome, CheckOutcome::Cancelled);
    EXPECT_EQ(transfer.requests.back(), "cancel");
    EXPECT_EQ(leftovers(), (std::vector<std::string>{"Parche6.zip.part", "Parche6.zip.resume"}));
    // Two chunks of 1024 bytes had arrived. They stay in the .part file with the .resume record
    // beside it, and the next check asks for the rest from offset 2048.
    EXPECT_EQ(fs::file_size(folder / "INIT" / "Parche6.zip.part"), 2048u);
    EXPECT_EQ(local(), " 5 \r\n");
    transfer.run();
    EXPECT_TRUE(extractor.applied().empty());

    EXPECT_EQ(runCheck(), CheckOutcome::Updated);
    ASSERT_TRUE(transfer.resumes.back().has_value());
    EXPECT_EQ(transfer.resumes.back()->offset, 2048);
    EXPECT_EQ(extractor.applied(), std::vector<std::string>{"Parche6.zip=" + body});
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UpdateCheckTest, BrokenDownloadGoesOnFromItsBytesInTheNextCheck)
{
    setLocal(" 5 \r\n");
    serve(6, 6, 6);
    // The numbers from 0 to 899, each with a comma, make 20 + 270 + 3200 = 3490 bytes, so the
    // break at 2500 falls inside the body. As the text differs from place to place, bytes joined
    // at a wrong offset would show in the comparison; a body of one repeated letter would hide
    // them.
    std::string body;
    for (int i = 0; i < 900; ++i)
        body += std::to_string(i) + ",";
    Answer& answer = transfer.answers[server + "update/Parche6.zip"];
    answer = {body};
    answer.validator = "\"v1\"";
    answer.breaksAfter = 2500;

    EXPECT_EQ(runCheck(), CheckOutcome::TransferFailed);
    EXPECT_EQ(lastLogs(2), (std::vector<std::string>{
                               "log Error en la conexión, descarga abortada. (255,0,0)",
                               "log Motivo: la conexión se cortó antes de terminar. (255,150,150)"}));
    EXPECT_EQ(local(), " 5 \r\n");
    EXPECT_EQ(kestrova::readWholeFile(folder / "INIT" / "Parche6.zip.part"), body.substr(0, 2500));

    answer.breaksAfter.reset();
    view.calls.clear();
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);
    ASSERT_TRUE(transfer.resumes.back().has_value());
    EXPECT_EQ(transfer.resumes.back()->offset, 2500);
    // The validator the first answer came with is kept beside the bytes and sent along with the
    // offset, which ties the request to the same content the kept bytes came from.
    EXPECT_EQ(transfer.resumes.back()->validator, "\"v1\"");
    EXPECT_EQ(extractor.applied(), std::vector<std::string>{"Parche6.zip=" + body});
    const auto logs = view.only("log ");
    EXPECT_NE(std::find(logs.begin(), logs.end(), "log Se reanuda la descarga interrumpida. (0,255,0)"),
              logs.end());
    // The bar goes on from what was already there rather than from zero.
    const auto values = view.only("value ");
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.front(), "value 2500");
    EXPECT_EQ(local(), " 6 \r\n");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UpdateCheckTest, BrokenAnswerWithoutALengthKeepsNothing)
{
    // Bytes of an answer that never said how long it is cannot be told from
    // an endless stream: they are not kept for a resume.
    setLocal(" 5 \r\n");
    serve(6, 6, 6);
    Answer& answer = transfer.answers[server + "update/Parche6.zip"];
    answer = {std::string(5000, 'z')};
    // An empty optional stands for an answer that names no length. Everything else is as in the
    // test before, validator and break included, so the missing length alone decides that the
    // bytes are dropped.
    answer.declared = std::nullopt;
    answer.validator = "\"v1\"";
    answer.breaksAfter = 2500;
    EXPECT_EQ(runCheck(), CheckOutcome::TransferFailed);
    EXPECT_EQ(local(), " 5 \r\n");
    EXPECT_TRUE(leftovers().empty());
}

// Once the client is current, files named Parche, a number, and .zip.part or .zip.resume are
// removed, whatever the number: 9 and 10 both go. A name without a number, one with a further
// ending and a foreign file do not fit that form and have to stay.
TEST_F(UpdateCheckTest, BytesKeptForPatchesNoLongerNeededGoOnceTheClientIsCurrent)
{
    // The server went back from version 9 to 6 after patch 9 broke off.
    setLocal(" 5 \r\n");
    serve(6, 6, 6);
    for (const char* name : {"Parche9.zip.part", "Parche9.zip.resume", "Parche10.zip.part", "Parche.zip.part",
                             "Parche9.zip.part.txt", "notas.txt"})
        kestrova::writeFileAtomically(folder / "INIT" / name, "x");
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);
    EXPECT_EQ(leftovers(),
              (std::vector<std::string>{"Parche.zip.part", "Parche9.zip.part.txt", "notas.txt"}));
}

TEST_F(UpdateCheckTest, BytesThatCannotBeTrustedAreFetchedAgain)
{
    const fs::path part = folder / "INIT" / "Parche6.zip.part";
    const fs::path record = folder / "INIT" / "Parche6.zip.resume";
    // The form of the record: a line with the address the bytes came from and a line with the
    // validator, which may be empty. Used for the last row, where the record fits and the empty
    // .part file is the one reason not to resume.
    const std::string ownRecord = "url=" + server + "update/Parche6.zip\nvalidator=\n";
    const struct {
        const char* what;
        std::string partBytes;
        std::optional<std::string> recordText;
    } cases[] = {
        {"no record beside the bytes", "zip of", std::nullopt},
        {"bytes fetched from another server", "zip of",
         "url=http://old.test/update/Parche6.zip\nvalidator=\n"},
        {"a damaged record", "zip of", "url=" + server},
        {"an empty file", "", ownRecord},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setLocal(" 5 \r\n");
        serve(6, 6, 6);
        extractor.clearApplied();
        kestrova::writeFileAtomically(part, c.partBytes);
        if (c.recordText)
            kestrova::writeFileAtomically(record, *c.recordText);
        EXPECT_EQ(runCheck(), CheckOutcome::Updated);
        // No offset went with the request, so the download began at zero. The applied bytes
        // confirm it: had "zip of" been kept, the result would have depended on bytes of unknown
        // origin.
        EXPECT_FALSE(transfer.resumes.back().has_value());
        EXPECT_EQ(extractor.applied(), std::vector<std::string>{"Parche6.zip=" + patchBody(6)});
        EXPECT_TRUE(leftovers().empty());
    }
}

// The display while one archive of `size` bytes arrives in 1024-byte chunks:
// everything from "Descarga iniciada." to the reset of the bar.
class UpdateCheckDisplayTest : public UpdateCheckTest {
protected:
    // Runs a check with one patch and returns the calls that belong to its download. With 100 ms
    // for each chunk, the throttling leaves none of the redraws out, so the lists can be compared
    // in full.
    std::vector<std::string> downloadOf(std::size_t size, std::optional<std::int64_t> declared)
    {
        setLocal(" 0 \r\n");
        serve(1, 1, 1);
        transfer.answers[server + "update/Parche1.zip"].body = std::string(size, 'p');
        transfer.answers[server + "update/Parche1.zip"].declared = declared;
        transfer.perChunk = std::chrono::milliseconds(100); // every chunk may redraw
        EXPECT_EQ(runCheck(), CheckOutcome::Updated);
        EXPECT_EQ(extractor.applied().at(0).size(), std::string("Parche1.zip=").size() + size);
        auto begin = std::find(view.calls.begin(), view.calls.end(), "log Descarga iniciada. (0,255,0)");
        auto end =
            std::find(view.calls.begin(), view.calls.end(), "log Aplicando la actualización 1... (0,255,0)");
        // Starts one call early, at the "max" call that comes just before "Descarga iniciada.",
        // and stops before the line about applying.
        return {std::prev(begin), end};
    }
};

// The first chunk is 1024 of 2048 bytes, 50%. Megabytes are millions of bytes shown with three
// significant digits: 1024 bytes are 0.001024, shown as 0.00102, and 2048 are shown as 0.00205. At
// the end the label changes to the plain number of bytes and the bar goes back to 0.
TEST_F(UpdateCheckDisplayTest, TwoFullChunksReachAHundredPercent)
{
    EXPECT_EQ(downloadOf(2048, 2048), (std::vector<std::string>{
                                          "max 2048",
                                          "log Descarga iniciada. (0,255,0)",
                                          "value 0",
                                          "text [0% Completado.]",
                                          "label 0MBs de 0.00205MBs",
                                          "value 1024",
                                          "text [50% Completado.]",
                                          "label 0.00102MBs de 0.00205MBs",
                                          "value 2048",
                                          "text [100% Completado.]",
                                          "label 0.00205MBs de 0.00205MBs",
                                          "log Descarga finalizada (0,255,0)",
                                          "label 2048bytes",
                                          "value 0",
                                      }));
}

// 1025 bytes arrive as a chunk of 1024 and one of a single byte. That last byte has to move the
// bar to 1025 and the label to 0.00103. The range ends with "value 0", so the label with the bytes
// is the last call but one.
TEST_F(UpdateCheckDisplayTest, LastOddByteIsCounted)
{
    const auto calls = downloadOf(1025, 1025);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "value 1025"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "label 0.00103MBs de 0.00103MBs"), calls.end());
    EXPECT_EQ(*(calls.end() - 2), "label 1025bytes");
}

// With a declared length of 0 there is no total to take a percentage of, so the text beside the
// bar stays empty and the label gives the received megabytes alone.
TEST_F(UpdateCheckDisplayTest, EmptyBodyShowsNoPercentage)
{
    // An empty body does not make a zip; the scripted extractor accepts it so
    // the whole display can be seen.
    EXPECT_EQ(downloadOf(0, 0), (std::vector<std::string>{
                                    "max 0",
                                    "log Descarga iniciada. (0,255,0)",
                                    "value 0",
                                    "text ",
                                    "label 0MBs",
                                    "log Descarga finalizada (0,255,0)",
                                    "label 0bytes",
                                    "value 0",
                                }));
}

// Without a declared length the bar's maximum is 0 and no percentage may appear: each "text" call
// has to be empty. The label shows just what was received, 3000 bytes as 0.003MBs.
TEST_F(UpdateCheckDisplayTest, UnknownSizeShowsTheMegabytesReceived)
{
    const auto calls = downloadOf(3000, std::nullopt);
    EXPECT_EQ(calls.front(), "max 0");
    for (const auto& call : calls)
        EXPECT_TRUE(call == "text " || !call.starts_with("text ")) << call;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "label 0.003MBs"), calls.end());
    EXPECT_EQ(*(calls.end() - 2), "label 3000bytes");
}

TEST_F(UpdateCheckTest, RedrawsAreThrottledButTheFinalStateIsShown)
{
    setLocal(" 0 \r\n");
    serve(1, 1, 1);
    const std::size_t size = 1 << 20; // 1024 chunks, 1 ms apart: about one second
    transfer.answers[server + "update/Parche1.zip"].body = std::string(size, 'q');
    transfer.perChunk = std::chrono::milliseconds(1);
    check.setDecimalSeparator(',');
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);

    const auto texts = view.only("text ");
    // 1024 chunks at 1 ms make 1024 ms. Between 15 and 25 redraws means one about every 41 to 68
    // ms, far fewer than one for each chunk. The bounds leave room for the first and last states,
    // which are drawn as well.
    EXPECT_GE(texts.size(), 15u);
    EXPECT_LE(texts.size(), 25u);
    EXPECT_EQ(texts.back(), "text [100% Completado.]");
    const auto labels = view.only("label ");
    // Counted from the end: the last label is the one after the update, before it come the one
    // about applying, the one with the bytes and, fourth from the end, the final megabytes.
    // 1048576 bytes are 1.048576 million, shown as 1,05 with the comma set above.
    EXPECT_EQ(labels[labels.size() - 4], "label 1,05MBs de 1,05MBs");
    EXPECT_EQ(labels[labels.size() - 3], "label 1048576bytes");
    EXPECT_EQ(labels[labels.size() - 2], "label Aplicando la actualización 1...");
}

TEST(PatchNameTest, APatchsAddressCarriesItsNumber)
{
    EXPECT_EQ(patchUrlName(7), "update/Parche7.zip");
    // The minus sign is part of the name, as a client left at a negative version climbs through
    // patches numbered that way.
    EXPECT_EQ(patchUrlName(-3), "update/Parche-3.zip");
}

} // namespace

namespace {

// The files the patches wrote, looked at once the client is current.
class ScriptedClientFiles final : public ClientFiles {
public:
    // Places nothing on disk. With a placementFailure set, place() hands back that text and
    // records no file; otherwise it adds all the names to the owner's list, which outlives the
    // staging object and can be read after the check.
    class Staging final : public RepairStaging {
    public:
        Staging(ScriptedClientFiles& owner, fs::path folder) : m_owner(owner), m_folder(std::move(folder)) {}
        fs::path folder() const override { return m_folder; }
        bool place(const std::vector<std::string>& files, std::string& description) override
        {
            if (!m_owner.placementFailure.empty()) {
                description = m_owner.placementFailure;
                return false;
            }
            m_owner.placed.insert(m_owner.placed.end(), files.begin(), files.end());
            return true;
        }

    private:
        ScriptedClientFiles& m_owner;
        fs::path m_folder;
    };

    // Reports progress once, as already complete, and returns the scripted list whatever the
    // record or the folder holds. The counter lets a test tell a full check from the quick look,
    // which does not come through here.
    std::vector<DamagedFile> fullCheck(const fs::path&, const FileRecord& record,
                                       const CheckProgress& progress) override
    {
        ++fullChecks;
        progress(record.size(), record.size());
        return corrupt;
    }
    std::unique_ptr<RepairStaging> beginRepair(const fs::path& folder) override
    {
        return std::make_unique<Staging>(*this, folder / ".staging");
    }

    std::vector<DamagedFile> corrupt; ///< what the full check finds
    std::string placementFailure;
    std::vector<std::string> placed;
    int fullChecks = 0;
};

// Fetches from the archives as scripted: a file it "has" is fetched, any other is not there.
class ScriptedRepairFetch final : public RepairFetch {
public:
    explicit ScriptedRepairFetch(ScriptedTransfer& transfer) : m_transfer(transfer) {}
    // Sorts the files into fetched and missing by the names in available, and notes each as the
    // archive's address, a space and the path. The result goes through the transfer's queue, so
    // done is called after fetch() has returned and not from within it.
    void fetch(const std::string& archiveUrl, const std::vector<RecordedFile>& files, const fs::path&,
               const fs::path&, std::function<void(RepairFetchResult)> done) override
    {
        RepairFetchResult result;
        for (const RecordedFile& file : files) {
            asked.push_back(archiveUrl + " " + file.path);
            if (available.contains(file.path))
                result.fetched.push_back(file.path);
            else
                result.missing.emplace_back(file.path, "la actualización ya no está en el servidor");
        }
        m_transfer.later([done, result] { done(result); });
    }
    void cancel() override {}

    std::set<std::string> available;
    std::vector<std::string> asked;

private:
    ScriptedTransfer& m_transfer;
};

class UpdateCheckRepairTest : public UpdateCheckTest {
protected:
    void SetUp() override
    {
        // The base has to come first, since it creates INIT, where the version file is written
        // next. Client and server are both at 5: no patch is due, and what these tests see comes
        // from the look at the recorded files.
        UpdateCheckTest::SetUp();
        check.setRepair(&fetch, &files);
        setLocal(" 5 \r\n");
        serve(5, 0, -1);
    }

    // Records `path` as written by `patch`, as it stands now (or, when it
    // is not there, as if it were `size` bytes).
    void record(const std::string& path, std::int16_t patch)
    {
        const fs::path file = folder / path;
        std::error_code error;
        const auto size = fs::file_size(file, error);
        const auto time = error ? 0 : recordedTime(fs::last_write_time(file));
        // A file that exists is recorded with its own size and time, so the quick look finds it
        // unchanged. An absent one gets 1,500,000 bytes and time 0. The whole record is written
        // again on each call, and entries add up in recorded.
        recorded.put({path, error ? 1'500'000 : size, time, std::string(64, 'a'), patch});
        std::ofstream(folder / "INIT" / "Kestrova_archivos.txt", std::ios::binary) << recorded.text();
    }

    FileRecord recorded;
    ScriptedClientFiles files;
    ScriptedRepairFetch fetch{transfer};
};

// Juego.exe is there as recorded and is left alone; the two missing files come from patch 4 and
// are fetched from that patch's full archive, although the client is already at version 5. The
// repair comes before the closing line and the single "play" call, and without a full check.
TEST_F(UpdateCheckRepairTest, AFileGoneSinceThePatchWroteItIsFetchedAgainBeforeTheGameMayStart)
{
    std::ofstream(folder / "Juego.exe") << "MZ";
    record("Juego.exe", 2);
    record("Data/mapa.pak", 4); // not there any more
    record("Data/sonido.pak", 4);
    fetch.available = {"Data/mapa.pak", "Data/sonido.pak"};

    EXPECT_EQ(runCheck(), CheckOutcome::Updated);
    EXPECT_EQ(fetch.asked, (std::vector<std::string>{server + "update/Parche4.zip Data/mapa.pak",
                                                     server + "update/Parche4.zip Data/sonido.pak"}));
    EXPECT_EQ(files.placed, (std::vector<std::string>{"Data/mapa.pak", "Data/sonido.pak"}));
    EXPECT_EQ(files.fullChecks, 0);
    const auto logs = view.only("log ");
    const auto has = [&logs](const std::string& text) {
        return std::any_of(logs.begin(), logs.end(),
                           [&text](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("Falta el archivo Data")) << ::testing::PrintToString(logs);
    EXPECT_TRUE(has("Reparando 2 archivos de la actualización 4 (update/Parche4.zip)..."));
    EXPECT_TRUE(has("2 archivos reparados."));
    EXPECT_EQ(logs.back(), "log Cliente actualizado correctamente. (255,255,0)");
    EXPECT_EQ(view.only("play ").size(), 1u);
}

// Nothing is available at first, so the file stays missing. By default that is a warning and the
// game may start; with setUnrepairedBlocksPlay(true) the same state ends in FilesDamaged without a
// "play" call.
TEST_F(UpdateCheckRepairTest, AFileThatCannotBeFetchedWarnsOrBlocksAsTheOperatorChose)
{
    record("Data/mapa.pak", 4);
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);
    EXPECT_TRUE(files.placed.empty());
    EXPECT_EQ(view.only("play ").size(), 1u);
    EXPECT_NE(lastLogs(2).front().find("Quedan 1 archivos del cliente sin reparar: el juego puede fallar."),
              std::string::npos);

    view.calls.clear();
    check.setUnrepairedBlocksPlay(true);
    EXPECT_EQ(runCheck(), CheckOutcome::FilesDamaged);
    EXPECT_TRUE(view.only("play ").empty());
    EXPECT_NE(lastLogs(1).front().find("no se puede iniciar el juego"), std::string::npos)
        << lastLogs(1).front();

    // A placement that fails leaves the files unrepaired, said why.
    view.calls.clear();
    fetch.available = {"Data/mapa.pak"};
    files.placementFailure = "el disco está lleno";
    EXPECT_EQ(runCheck(), CheckOutcome::FilesDamaged);
    const auto logs = view.only("log ");
    EXPECT_TRUE(std::find(logs.begin(), logs.end(), "log Motivo: el disco está lleno (255,150,150)") !=
                logs.end())
        << ::testing::PrintToString(logs);
}

TEST_F(UpdateCheckRepairTest, TheFullCheckAsksBeforeItRepairsAndThenLooksQuicklyAgain)
{
    std::ofstream(folder / "Juego.exe") << "MZ";
    record("Juego.exe", 2);
    // The quick look would pass this file, since its size and time are those recorded; the damage
    // is known only through the full check. It holds the 2 bytes "MZ", and 2 / 1,000,000 gives the
    // 0.000002 MB named in the question.
    files.corrupt = {{*recorded.find("Juego.exe"), FileDamage::Corrupt}};
    fetch.available = {"Juego.exe"};

    // The player says no: nothing fetched, the game may start.
    check.setNextFileCheck(UpdateCheck::FileCheck::Full);
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);
    EXPECT_EQ(files.fullChecks, 1);
    EXPECT_EQ(view.only("repair? ").size(), 1u);
    EXPECT_NE(view.only("repair? ").front().find("1 archivo dañado; se descargarán hasta 0.000002 MB."),
              std::string::npos)
        << view.only("repair? ").front();
    EXPECT_TRUE(fetch.asked.empty());
    EXPECT_EQ(view.only("play ").size(), 1u);

    // The player says yes.
    view.calls.clear();
    // The repair question takes its answer from the same list as the retry boxes. Left empty, as
    // in the first part, it counts as a no.
    view.retryAnswers = {true};
    check.setNextFileCheck(UpdateCheck::FileCheck::Full);
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);
    EXPECT_EQ(files.placed, std::vector<std::string>{"Juego.exe"});

    // The next check is a quick one again.
    runCheck();
    // The count stays at 2: asking for a full check holds for one check, after which the quick
    // look is used again.
    EXPECT_EQ(files.fullChecks, 2);
}

// The record breaks off in the middle of its first entry. It cannot tell which files should be
// there, so nothing is fetched; the log says that it is damaged, and play is enabled as for a
// client without a fault.
TEST_F(UpdateCheckRepairTest, ADamagedRecordIsSaidAndNeverStopsTheGame)
{
    std::ofstream(folder / "INIT" / "Kestrova_archivos.txt", std::ios::binary)
        << "KestrovaArchivos 1\r\n4\t15";
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);
    EXPECT_NE(lastLogs(2).front().find("El registro de archivos del cliente está dañado"), std::string::npos)
        << lastLogs(2).front();
    EXPECT_TRUE(fetch.asked.empty());
    EXPECT_EQ(view.only("play ").size(), 1u);
}

// Applies companions as told: records what it was handed, fails where told.
class ScriptedCompanions final : public CompanionApplier {
public:
    std::map<std::int16_t, std::string> failures; ///< patch -> what did not match
    std::vector<std::string> applied;             ///< "<patch> <companion file name> <recorded patch>"

    bool apply(const fs::path& companion, std::int16_t patch, const fs::path&, ApplyReport& report,
               const PatchExtras& extras, const CheckProgress& progress) override
    {
        // The companion has to be on disk, under its final name, at the moment it is applied.
        EXPECT_TRUE(fs::exists(companion)) << companion;
        if (progress)
            progress(10, 20);
        // A scripted failure gives its text as the reason and leaves the patch out of applied, so
        // that list holds only companions that went in.
        if (const auto it = failures.find(patch); it != failures.end()) {
            report.description = it->second;
            return false;
        }
        EXPECT_EQ(extras.alongside.size(), 1u);
        applied.push_back(std::to_string(patch) + " " + companion.filename().string() + " " +
                          std::to_string(extras.recordPatch));
        return true;
    }
};

class UpdateCheckCompanionTest : public UpdateCheckTest {
protected:
    void SetUp() override
    {
        UpdateCheckTest::SetUp();
        // These tests start at 5 with a server at 8, and the full archives are scripted for all
        // three patches. Companions are published by each test itself, so that it can leave some
        // out or break them.
        check.setCompanions(&companions);
        setLocal(" 5 \r\n");
        serve(8, 6, 8);
    }
    static std::string companionUrl(int n)
    {
        return server + "update/Parche" + std::to_string(n) + ".dif.zip";
    }
    static std::string patchUrl(int n) { return server + "update/Parche" + std::to_string(n) + ".zip"; }
    void publishCompanions()
    {
        for (int n = 6; n <= 8; ++n)
            transfer.answers[companionUrl(n)] = {"diferencias " + std::to_string(n)};
    }
    std::vector<std::string> fallbacks() const
    {
        return view.only("log Se descargará la actualización completa");
    }

    ScriptedCompanions companions;
};

// Each patch has both forms on the server, and the companion is the one taken: not one full
// archive is asked for. The version still climbs to 8.
TEST_F(UpdateCheckCompanionTest, CompanionsTakeThePlaceOfTheFullArchives)
{
    publishCompanions();
    EXPECT_EQ(runCheck(), CheckOutcome::Updated);
    EXPECT_EQ(companions.applied, (std::vector<std::string>{"6 Parche6.dif.zip 6", "7 Parche7.dif.zip 7",
                                                            "8 Parche8.dif.zip 8"}));
    for (int n = 6; n <= 8; ++n)
        EXPECT_EQ(transfer.count("get " + patchUrl(n)), 0) << n;
    EXPECT_EQ(local(), " 8 \r\n");
    EXPECT_TRUE(fallbacks().empty());
    EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
    EXPECT_EQ(view.only("play ").size(), 1u);
}

TEST_F(UpdateCheckCompanionTest, PatchesWithoutCompanionsDownloadAheadAsBeforeAndSayNothingToThePlayer)
{
    // The operator began publishing companions with version 8. Each patch
    // stays with the worker until everything the transfer has to say came.
    ScriptedBackground background(transfer);
    background.holdsWork = true;
    check.setBackgroundWork(&background);
    for (int n = 6; n <= 7; ++n)
        transfer.answers[companionUrl(n)] = {
            .body = {}, .fails = true, .reason = TransferFailure::Reason::HttpStatus, .status = 404};
    transfer.answers[companionUrl(8)] = {"diferencias 8"};
    std::optional<CheckOutcome> outcome;
    ASSERT_TRUE(check.start(server, folder, [&](CheckOutcome o) { outcome = o; }));
    // Each step runs the queue dry and then releases the work held by then, so a patch stays at
    // the worker until everything else has happened. The limit of 20 steps ends the loop if the
    // check should not finish.
    for (int step = 0; step < 20 && !outcome; ++step) {
        transfer.run();
        background.release();
    }
    EXPECT_EQ(outcome, CheckOutcome::Updated);
    // While a patch is applied, a request for the single byte 0-0 finds out whether the next one
    // has a companion without downloading it. A 404 there starts the full archive at once; an
    // answer leaves the companion for its turn. Patch 6 has no patch before it, so its companion
    // is simply asked for. A 404 means not published and is not logged as a fallback, unlike the
    // failures in the next test.
    EXPECT_EQ(
        transfer.requests,
        (std::vector<std::string>{"probe " + server + "VEREXE.txt", "text " + server + "VEREXE.txt",
                                  "get " + companionUrl(6), "get " + patchUrl(6),
                                  // While 6 is applied: 7 has no companion, so its archive comes meanwhile.
                                  "range " + companionUrl(7) + " bytes=0-0", "get " + patchUrl(7),
                                  // While 7 is applied: 8 has one, fetched once 7 is in.
                                  "range " + companionUrl(8) + " bytes=0-0", "get " + companionUrl(8)}));
    EXPECT_EQ(companions.applied, std::vector<std::string>{"8 Parche8.dif.zip 8"});
    EXPECT_TRUE(fallbacks().empty()) << ::testing::PrintToString(fallbacks());
    EXPECT_EQ(local(), " 8 \r\n");
    EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
}

TEST_F(UpdateCheckCompanionTest, ACompanionThatFailsGivesWayToItsFullArchiveForThatPatchOnly)
{
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"a base file that does not match",
         [&] {
             companions.failures[7] =
                 "Datos/mapas.pak: el archivo de la versión anterior no tiene el SHA-256";
         },
         "log Se descargará la actualización completa: Datos/mapas.pak: el archivo de la versión anterior no "
         "tiene el SHA-256. (255,190,0)"},
        {"a server error",
         [&] {
             transfer.answers[companionUrl(7)] = {
                 .body = {}, .fails = true, .reason = TransferFailure::Reason::HttpStatus, .status = 503};
         },
         "log Se descargará la actualización completa: no se pudo descargar el archivo de diferencias (el "
         "servidor respondió 503). (255,190,0)"},
        {"cut short", [&] { transfer.answers[companionUrl(7)].declared = 500; },
         "log Se descargará la actualización completa: la descarga de las diferencias se cortó. (255,190,0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setLocal(" 5 \r\n");
        view.calls.clear();
        transfer.requests.clear();
        // Assigned in place, because the check keeps the address given in SetUp(). This drops the
        // failures and applied list of the row before.
        companions = {};
        publishCompanions();
        // After publishCompanions(), which would overwrite a broken answer with a good one. In the
        // last row "diferencias 7" has 13 bytes against a declared 500, so it counts as cut short.
        c.prepare();
        EXPECT_EQ(runCheck(), CheckOutcome::Updated);
        EXPECT_EQ(fallbacks(), std::vector<std::string>{c.line});
        EXPECT_EQ(companions.applied,
                  (std::vector<std::string>{"6 Parche6.dif.zip 6", "8 Parche8.dif.zip 8"}));
        EXPECT_EQ(transfer.count("get " + patchUrl(7)), 1);
        EXPECT_EQ(transfer.count("get " + patchUrl(6)) + transfer.count("get " + patchUrl(8)), 0);
        EXPECT_EQ(local(), " 8 \r\n");
        EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
    }
}

// Closing follows the same rule as for full archives: the companion at the worker is finished and
// recorded as 6, then the check ends as Cancelled. The difference is that nothing of patch 7 is
// under way, so cancel() has no download to stop. Ending here is not a failure of the companion,
// so no line about the full archive may appear.
TEST_F(UpdateCheckCompanionTest, ClosingTheWindowWhileACompanionIsAppliedEndsOnceItIsIn)
{
    ScriptedBackground background(transfer);
    background.holdsWork = true;
    check.setBackgroundWork(&background);
    publishCompanions();
    std::optional<CheckOutcome> outcome;
    ASSERT_TRUE(check.start(server, folder, [&](CheckOutcome o) { outcome = o; }));
    transfer.run();
    ASSERT_TRUE(check.working());
    EXPECT_EQ(transfer.count("get " + patchUrl(7)) + transfer.count("get " + companionUrl(7)), 0)
        << "nothing of the next patch is fetched while companions are asked for";
    check.cancel();
    EXPECT_EQ(check.stage(), UpdateCheck::Stage::Closing);
    background.release();
    transfer.run();
    EXPECT_EQ(outcome, CheckOutcome::Cancelled);
    EXPECT_EQ(local(), " 6 \r\n") << "the patch in place is recorded";
    EXPECT_TRUE(fallbacks().empty());
    EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
}

} // namespace
