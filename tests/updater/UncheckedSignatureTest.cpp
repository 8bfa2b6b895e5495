// A build without libsodium cannot check signatures. When the operator asks
// for them (Clave_Publica), every update is refused with a red line saying
// why, before any patch is fetched; without a key the same server updates.
// Linked against the verifier of such a build, on every platform.

#include "NetworkTransfer.h"
#include "PatchSignature.h"
#include "ScratchFolder.h"
#include "UpdateCheck.h"
#include "ZipExtractor.h"
#include "ZipFixture.h"
#include "support/PatchServer.h"
#include "support/RecordingUpdateView.h"

#include <QTest>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace kestrova::updater;
using kestrova::testing::readBytes;
using kestrova::testing::snapshotFolder;
using kestrova::testing::writeBytes;
using kestrova::testing::writeZip;
using kestrova::testing::zipFile;
using kestrova::updater::testing::PatchServer;
using kestrova::updater::testing::RecordingUpdateView;
using kestrova::updater::testing::Reply;

namespace {

// Sets up a client at version 5 and a server that offers version 6 with one patch, so an update is
// due in each run. Whether it happens then depends on the key handed to run and on the signature
// files a test publishes.
class UncheckedSignatureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(client() / "INIT");
        writeBytes(client() / "Juego.exe", "game v5");
        writeBytes(client() / "INIT" / "Update.ini", " 5 \r\n");
        view.folder = client();
        limits.idleTimeout = std::chrono::milliseconds(5000);

        const fs::path zip = m_temp.path() / "Parche6.zip";
        writeZip(zip, {zipFile("Juego.exe", "game v6")});
        server.set("VEREXE.txt", Reply::ok("6\r\n"));
        server.set("update/Parche6.zip", Reply::ok(readBytes(zip)));
    }

    fs::path client() const { return m_temp.path() / "Cliente"; }

    /// Runs one check; `publicKey` empty runs it without a verifier, as
    /// patchwarden does when Config.ini has no Clave_Publica.
    CheckOutcome run(const std::string& publicKey)
    {
        NetworkTransfer transfer(limits);
        ZipExtractor extractor;
        signing::PatchSignatureVerifier verifier(publicKey);
        UpdateCheck check(transfer, extractor, view);
        // The verifier object is built even from an empty key, but the check only learns of it
        // when there is a key. That difference is what the two tests compare.
        if (!publicKey.empty())
            check.setSignatureVerifier(&verifier);
        std::optional<CheckOutcome> outcome;
        EXPECT_TRUE(check.start(server.url(), client(), [&](CheckOutcome o) { outcome = o; }));
        // The outcome arrives through the callback while qWaitFor keeps the event loop turning;
        // start alone does not deliver the result of the network work.
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000))
            << "waited 30 s for the check to end";
        // After a timeout the test has already failed; Cancelled merely gives the caller a value
        // that neither test expects.
        return outcome.value_or(CheckOutcome::Cancelled);
    }

    ScratchFolder m_temp;
    PatchServer server;
    NetworkTransfer::Limits limits;
    RecordingUpdateView view;
};

TEST_F(UncheckedSignatureTest, AnyPublicKeyRefusesEveryUpdateAndSaysWhy)
{
    const struct {
        const char* what;
        const char* key;
        bool signaturesPublished;
    } cases[] = {
        {"a well-formed key, signatures on the server", "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", true},
        {"a well-formed key, no signatures on the server",
         "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", false},
        {"a damaged key", "no es base64", true},
    };
    // Taken once before the loop, because each case has to leave the folder exactly as it was at
    // the start.
    const auto before = snapshotFolder(client());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // View and server are shared by all cases. Clearing the calls and remembering the number
        // of requests keeps one case's lines and fetches from counting for the next.
        view.calls.clear();
        const std::size_t asked = server.requests().size();
        if (c.signaturesPublished) {
            server.set("VEREXE.txt.sig", Reply::ok("firma\n"));
            server.set("update/Parche6.zip.sig", Reply::ok("firma\n"));
        } else {
            // The case before has published signatures, so they have to be replaced by a 404
            // explicitly.
            server.set("VEREXE.txt.sig", Reply::error(404));
            server.set("update/Parche6.zip.sig", Reply::error(404));
        }
        EXPECT_EQ(run(c.key), CheckOutcome::SignatureRejected);
        EXPECT_EQ(snapshotFolder(client()), before) << "nothing extracted, no version recorded";
        EXPECT_FALSE(view.playEnabled());
        // An assertion rather than an expectation, since back() on an empty list is undefined.
        ASSERT_FALSE(view.only("log ").empty());
        EXPECT_EQ(view.only("log ").back(),
                  "log Esta versión del lanzador no puede comprobar firmas. (255,0,0)");
        const auto requests = server.requests();
        // Counting starts at the first request of this case.
        EXPECT_EQ(std::count(requests.begin() + asked, requests.end(), "update/Parche6.zip"), 0)
            << "no patch is fetched";
    }
}

TEST_F(UncheckedSignatureTest, WithoutAKeyTheSameServerUpdates)
{
    EXPECT_EQ(run(""), CheckOutcome::Updated);
    EXPECT_EQ(readBytes(client() / "Juego.exe"), "game v6");
    // The version is written back in the form it was read in: a space, the number, a space and CR
    // LF.
    EXPECT_EQ(readBytes(client() / "INIT" / "Update.ini"), " 6 \r\n");
    EXPECT_TRUE(view.playEnabled());
}

} // namespace
