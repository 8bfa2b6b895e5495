// Mirrors of the patch archives end to end: the update check as the programs
// set it up from INIT/Config.ini (Update_url, Espejos, Clave_Publica), the Qt
// Network transfer under MirroredTransfer, the libarchive extractor, real zip
// files, and real HTTP servers on 127.0.0.1 for the update address and the
// mirrors; a mirror that is down is a port nobody listens on.

#include "FolderServer.h"
#include "MirroredTransfer.h"
#include "PatchSignature.h"
#include "ThreadedWork.h"
#include "UpdateCheckSetup.h"
#include "UpdaterSettings.h"
#include "support/LiveClientTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace fs = std::filesystem;
using namespace kestrova::updater;
using namespace kestrova::updater::signing;
using kestrova::testing::readBytes;
using kestrova::testing::writeBytes;
using kestrova::updater::testing::PatchServer;
using kestrova::updater::testing::Reply;

namespace {

std::string patchName(int n)
{
    return "update/Parche" + std::to_string(n) + ".zip";
}

class MirroredUpdateNetworkTest : public kestrova::updater::testing::LiveClientTest {
protected:
    void SetUp() override
    {
        LiveClientTest::SetUp();
        limits.idleTimeout = std::chrono::milliseconds(5000);
        keys = generateKeyPair();
        for (int n = 6; n <= 7; ++n)
            archives[n] = patchZip(n, 5000);
    }

    /// An address below which nobody listens: a mirror that is down.
    static std::string downMirror()
    {
        return "http://127.0.0.1:" + std::to_string(kestrova::testing::freePort()) + "/cliente/";
    }

    std::string signatureOf(const std::string& name, const std::string& bytes)
    {
        const fs::path file = m_temp.path() / "firmado";
        writeBytes(file, bytes);
        return signatureLineText(signFileWithLength(keys.secretKey, name, file, std::nullopt).value());
    }

    std::string publicKey() const { return toBase64(keys.publicKey.data(), keys.publicKey.size()); }

    /// The update address: version 7, patches 6 and 7 (those in `missing`
    /// left out), each signed when `signedToo`.
    void publishOrigin(PatchServer& origin, bool signedToo, std::set<int> missing = {})
    {
        origin.set("VEREXE.txt", Reply::ok("7\r\n"));
        if (signedToo)
            origin.set("VEREXE.txt.sig", Reply::ok(signatureOf("VEREXE.txt", "7\r\n")));
        for (const auto& [n, bytes] : archives) {
            if (missing.contains(n))
                continue;
            origin.set(patchName(n), Reply::ok(bytes));
            if (signedToo)
                origin.set(patchName(n) + ".sig", Reply::ok(signatureOf(patchName(n), bytes)));
        }
    }

    /// Runs one check as patchwarden and patchwarden-cli set it up: the
    /// settings read from the client's INIT/Config.ini, the mirrors' lines
    /// to the run log. Waits at most 30 s for its end.
    CheckOutcome runConfigured(const std::string& updateUrl, const std::string& mirrors, bool signedToo)
    {
        std::string config = "[KORVEN]\r\nUpdate_url=" + updateUrl + "\r\n";
        if (!mirrors.empty())
            config += "Espejos=" + mirrors + "\r\n";
        if (signedToo)
            config += "Clave_Publica=" + publicKey() + "\r\n";
        writeBytes(client() / "INIT" / "Config.ini", config);
        UpdaterSettings settings;
        Cargar_INI(client(), settings);

        NetworkTransfer network(limits);
        MirroredTransfer transfer(network);
        ZipExtractor extractor;
        ThreadedWork background;
        UpdateCheck check(transfer, extractor, view);
        check.setBackgroundWork(&background);
        const auto verifier = configureUpdateCheck(check, settings);
        // These servers publish full archives only: what is asked of each is the point here.
        check.setCompanions(nullptr);
        configureMirrors(transfer, settings, [this](const std::string& line) { view.addRunLogLine(line); });
        std::optional<CheckOutcome> outcome;
        EXPECT_TRUE(check.start(settings.INI_Update_url, client(), [&](CheckOutcome o) { outcome = o; }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000))
            << "waited 30 s for the check to end";
        return outcome.value_or(CheckOutcome::Cancelled);
    }

    /// The run log's lines that speak of mirrors, but the list of them.
    std::vector<std::string> mirrorLines() const
    {
        std::vector<std::string> picked;
        std::copy_if(view.runLogLines.begin(), view.runLogLines.end(), std::back_inserter(picked),
                     [](const std::string& line) { return line.find("espejo") != std::string::npos; });
        return picked;
    }

    /// The panel's lines in a colour louder than the ordinary ones.
    std::vector<std::string> loudLines() const
    {
        std::vector<std::string> picked;
        for (const std::string& line : view.only("log "))
            if (line.ends_with("(255,190,0)") || line.ends_with("(255,0,0)") ||
                line.find("espejo") != std::string::npos)
                picked.push_back(line);
        return picked;
    }

    void expectUpdated()
    {
        EXPECT_EQ(readBytes(client() / "Juego.exe"), "game v7");
        EXPECT_EQ(local(), " 7 \r\n");
        EXPECT_TRUE(view.playEnabled());
        EXPECT_TRUE(loudLines().empty()) << ::testing::PrintToString(loudLines());
    }

    KeyPair keys;
    std::map<int, std::string> archives;
};

TEST_F(MirroredUpdateNetworkTest, AMirrorThatIsDownGivesWayToTheNextWhichServesEveryArchive)
{
    PatchServer origin;
    PatchServer mirror;
    publishOrigin(origin, false);
    for (const auto& [n, bytes] : archives)
        mirror.set(patchName(n), Reply::ok(bytes));
    // A stale version file on the mirror: asking it would show.
    mirror.set("VEREXE.txt", Reply::ok("9\r\n"));
    const std::string down = downMirror();

    ASSERT_EQ(runConfigured(origin.url(), down + " ftp://espejo.example/ " + mirror.url(), false),
              CheckOutcome::Updated);
    expectUpdated();
    // The version file from the update address only, the archives from the mirror that answers.
    EXPECT_EQ(origin.requests(), (std::vector<std::string>{"VEREXE.txt", "VEREXE.txt"}));
    EXPECT_EQ(mirror.requests(), (std::vector<std::string>{patchName(6), patchName(7)}));
    // For support: the address the launcher cannot use, the mirror that is
    // down (once: it is not asked for patch 7), and where each archive came from.
    EXPECT_EQ(mirrorLines(),
              (std::vector<std::string>{
                  "Se deja fuera el espejo «ftp://espejo.example/» de INIT\\Config.ini: no es una dirección "
                  "http:// ni https://.",
                  "El espejo " + down +
                      " no sirvió update/Parche6.zip (el servidor rechazó la conexión); se pide "
                      "al espejo " +
                      mirror.url() + ".",
                  "update/Parche6.zip llega del espejo " + mirror.url() + ".",
                  "update/Parche7.zip llega del espejo " + mirror.url() + "."}));
}

TEST_F(MirroredUpdateNetworkTest, WithSignaturesAMirrorsFalseArchiveIsFetchedAgainFromTheUpdateAddress)
{
    const struct {
        const char* what;
        std::function<std::string(const std::string&)> falseCopy;
        std::vector<std::string> lines; ///< what the run log says of the mirror
    } cases[] = {
        {"other bytes of the same length",
         [](std::string bytes) {
             bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
             return bytes;
         },
         {"update/Parche6.zip llega del espejo {m}.",
          "update/Parche6.zip del espejo {m} no coincide con su firma; se pide de nuevo a la dirección de "
          "actualización {o}."}},
        {"longer than signed",
         [](const std::string& bytes) { return bytes + "basura"; },
         {"El espejo {m} no sirvió update/Parche6.zip (el archivo del servidor es más largo de lo que indica "
          "su firma); se pide a la dirección de actualización {o}."}},
        {"shorter than signed",
         [](const std::string& bytes) { return bytes.substr(0, bytes.size() - 100); },
         {"update/Parche6.zip llega del espejo {m}.",
          "El espejo {m} no sirvió update/Parche6.zip (la conexión se cortó antes de terminar); se pide a la "
          "dirección de actualización {o}."}},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeClient(m_temp.path() / ("cliente " + std::to_string(++row)));
        view.calls.clear();
        view.runLogLines.clear();
        PatchServer origin;
        PatchServer mirror;
        publishOrigin(origin, true);
        // The mirror's copy of patch 6 is false. Signatures are the update
        // address's alone: the mirror has none to be asked for.
        mirror.set(patchName(6), Reply::ok(c.falseCopy(archives[6])));
        mirror.set(patchName(7), Reply::ok(archives[7]));

        ASSERT_EQ(runConfigured(origin.url(), mirror.url(), true), CheckOutcome::Updated);
        expectUpdated();
        EXPECT_EQ(mirror.requests(), (std::vector<std::string>{patchName(6)}));
        EXPECT_EQ(origin.requests(), (std::vector<std::string>{"VEREXE.txt", "VEREXE.txt", "VEREXE.txt.sig",
                                                               patchName(6) + ".sig", patchName(6),
                                                               patchName(7) + ".sig", patchName(7)}));
        std::vector<std::string> lines;
        for (std::string line : c.lines) {
            for (const auto& [mark, address] :
                 {std::pair{"{m}", mirror.url()}, std::pair{"{o}", origin.url()}})
                if (const auto at = line.find(mark); at != std::string::npos)
                    line.replace(at, 3, address);
            lines.push_back(line);
        }
        EXPECT_EQ(mirrorLines(), lines);
    }
}

TEST_F(MirroredUpdateNetworkTest, AnArchiveCutOffAtAMirrorGoesOnAtTheNextOnlyWithTheSameVersion)
{
    // The update address's copy is the same file; whether its ETag says so
    // decides whether the bytes already in are gone on from.
    const struct {
        const char* what;
        std::string originTag;
        bool resumed;
    } cases[] = {
        {"the same ETag: the rest only", "\"v6\"", true},
        {"another ETag: the whole archive again", "\"otra\"", false},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeClient(m_temp.path() / ("corte " + std::to_string(++row)));
        view.calls.clear();
        view.runLogLines.clear();
        PatchServer origin;
        PatchServer mirror;
        publishOrigin(origin, false);
        origin.set(patchName(6), Reply::ranged(archives[6], c.originTag));
        mirror.set(patchName(6), Reply::ranged(archives[6], "\"v6\"", archives[6].size() / 2));
        mirror.set(patchName(7), Reply::ok(archives[7]));

        ASSERT_EQ(runConfigured(origin.url(), mirror.url(), false), CheckOutcome::Updated);
        expectUpdated();
        EXPECT_EQ(mirror.requests(), (std::vector<std::string>{patchName(6)}));
        std::vector<kestrova::updater::testing::SeenRequest> asked;
        for (const auto& request : origin.seen())
            if (request.path == patchName(6))
                asked.push_back(request);
        // The rest is asked for with the mirror's ETag; a server that names
        // another version is then asked for the whole file.
        ASSERT_EQ(asked.size(), c.resumed ? 1u : 2u) << ::testing::PrintToString(asked);
        EXPECT_TRUE(asked[0].range.starts_with("bytes=") && asked[0].range != "bytes=0-") << asked[0];
        EXPECT_EQ(asked[0].ifRange, "\"v6\"");
        if (!c.resumed) {
            EXPECT_EQ(asked[1].range, "");
        }
        EXPECT_EQ(mirrorLines(), (std::vector<std::string>{
                                     "update/Parche6.zip llega del espejo " + mirror.url() + ".",
                                     "El espejo " + mirror.url() +
                                         " no sirvió update/Parche6.zip (la conexión se cortó antes de "
                                         "terminar); se pide a la dirección de actualización " +
                                         origin.url() + "."}));
    }
}

TEST_F(MirroredUpdateNetworkTest, AnArchiveNoSourceHasFailsWithTheUsualLinesAndBox)
{
    PatchServer origin;
    PatchServer mirror;
    publishOrigin(origin, false, {7});
    mirror.set(patchName(6), Reply::ok(archives[6]));
    mirror.set(patchName(7), Reply::error(404));
    const fs::path folder = client();

    // The same server without mirrors, for what the player is used to seeing.
    ASSERT_EQ(runConfigured(origin.url(), "", false), CheckOutcome::TransferFailed);
    // The panel and the box; the bar's redraws follow the clock.
    const auto seen = [this] {
        std::vector<std::string> lines = view.only("log ");
        for (const std::string& box : view.only("box "))
            lines.push_back(box);
        return lines;
    };
    const std::vector<std::string> withoutMirrors = seen();
    EXPECT_EQ(view.only("log ").back(), "log Motivo: el servidor respondió 404. (255,150,150)");
    ASSERT_EQ(view.only("box ").size(), 1u);

    fs::remove_all(folder);
    makeClient(folder);
    view.calls.clear();
    view.runLogLines.clear();
    const std::string down = downMirror();
    ASSERT_EQ(runConfigured(origin.url(), down + " " + mirror.url(), false), CheckOutcome::TransferFailed);
    EXPECT_EQ(seen(), withoutMirrors);
    EXPECT_EQ(readBytes(client() / "Juego.exe"), "game v6");
    EXPECT_EQ(mirror.requests(), (std::vector<std::string>{patchName(6), patchName(7)}));
    EXPECT_EQ(mirrorLines(),
              (std::vector<std::string>{
                  "El espejo " + down +
                      " no sirvió update/Parche6.zip (el servidor rechazó la conexión); se pide "
                      "al espejo " +
                      mirror.url() + ".",
                  "update/Parche6.zip llega del espejo " + mirror.url() + ".",
                  "El espejo " + mirror.url() +
                      " no sirvió update/Parche7.zip (el servidor respondió 404); se pide "
                      "a la dirección de actualización " +
                      origin.url() + "."}));
}

} // namespace
