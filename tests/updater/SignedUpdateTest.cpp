// Signed patches end to end: a real HTTP server on 127.0.0.1 publishes the
// version file, the archives and their ".sig" files; the check with a public
// key applies only what the operator signed.

#include "PatchSignature.h"
#include "support/LiveClientTest.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace kestrova::updater;
using namespace kestrova::updater::signing;
using kestrova::testing::readBytes;
using kestrova::testing::snapshotFolder;
using kestrova::testing::writeZip;
using kestrova::testing::zipFile;
using kestrova::updater::testing::Reply;

namespace {

class SignedUpdateTest : public kestrova::updater::testing::LiveClientTest {
protected:
    void SetUp() override
    {
        LiveClientTest::SetUp();
        // Nothing here stalls on purpose: a generous limit keeps a loaded machine from failing it.
        limits.idleTimeout = std::chrono::milliseconds(5000);
        keys = generateKeyPair();
    }

    std::string patchZip(int n) { return LiveClientTest::patchZip(n, 5000); }

    std::string signatureOf(const std::string& name, const std::string& bytes) const
    {
        Signer signer(name);
        signer.update(bytes.data(), bytes.size());
        const Signature signature = signer.sign(keys.secretKey);
        return toBase64(signature.data(), signature.size()) + "\n";
    }

    /// Publishes version `remote` and patches 6..remote, each with its signature.
    void publish(int remote)
    {
        const std::string version = std::to_string(remote) + "\r\n";
        server.set("VEREXE.txt", Reply::ok(version));
        server.set("VEREXE.txt.sig", Reply::ok(signatureOf("VEREXE.txt", version)));
        for (int n = 6; n <= remote; ++n) {
            const std::string name = "update/Parche" + std::to_string(n) + ".zip";
            archives[n] = patchZip(n);
            server.set(name, Reply::ok(archives[n]));
            server.set(name + ".sig", Reply::ok(signatureOf(name, archives[n])));
        }
    }

    CheckOutcome run(const std::string& publicKey)
    {
        PatchSignatureVerifier verifier(publicKey);
        if (now)
            verifier.setClock([this] { return *now; });
        return runCheck(server.url(), &verifier);
    }
    CheckOutcome run() { return run(toBase64(keys.publicKey.data(), keys.publicKey.size())); }

    /// A refused update leaves the client as it was: nothing extracted, no
    /// archive, the old version, play disabled, and a red line saying why.
    void expectRefused(const std::map<std::string, std::string>& before, const std::string& redLine)
    {
        EXPECT_EQ(snapshotFolder(client()), before);
        EXPECT_FALSE(view.playEnabled());
        ASSERT_FALSE(view.only("log ").empty());
        EXPECT_EQ(view.only("log ").back(), "log " + redLine + " (255,0,0)");
    }

    KeyPair keys;
    std::map<int, std::string> archives;
    std::optional<std::int64_t> now; ///< the players' clock, seconds since 1970; the real one when empty
};

TEST_F(SignedUpdateTest, SignedPatchesApply)
{
    publish(7);
    EXPECT_EQ(run(), CheckOutcome::Updated);
    EXPECT_EQ(readBytes(client() / "Juego.exe"), "game v7");
    EXPECT_EQ(readBytes(client() / "INIT" / "Update.ini"), " 7 \r\n");
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"VEREXE.txt", "VEREXE.txt", "VEREXE.txt.sig",
                                                           "update/Parche6.zip", "update/Parche6.zip.sig",
                                                           "update/Parche7.zip", "update/Parche7.zip.sig"}));
    EXPECT_TRUE(view.playEnabled());
}

TEST_F(SignedUpdateTest, TamperedOrMisplacedSignaturesAreRefusedBeforeExtraction)
{
    const std::string refusedPatch = "La firma de la actualización 6 falta o no es válida; no se aplicó.";
    const struct {
        const char* what;
        std::function<void()> spoil;
        std::string redLine;
    } cases[] = {
        {"a flipped byte in the archive",
         [this] {
             std::string bad = archives[6];
             bad[bad.size() / 2] ^= 0x01;
             server.set("update/Parche6.zip", Reply::ok(bad));
         },
         refusedPatch},
        {"the signature of another patch",
         [this] {
             server.set("update/Parche6.zip", Reply::ok(archives[7]));
             server.set("update/Parche6.zip.sig", Reply::ok(signatureOf("update/Parche7.zip", archives[7])));
         },
         refusedPatch},
        {"a missing signature", [this] { server.set("update/Parche6.zip.sig", Reply::error(404)); },
         refusedPatch},
        {"a signature that is not base64",
         [this] { server.set("update/Parche6.zip.sig", Reply::ok("<html>no</html>")); }, refusedPatch},
        {"an altered version file", [this] { server.set("VEREXE.txt", Reply::ok("6\r\n")); },
         "La firma de la versión del servidor falta o no es válida."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view = {};
        view.folder = client();
        publish(7);
        c.spoil();
        const auto before = snapshotFolder(client());
        EXPECT_EQ(run(), CheckOutcome::SignatureRejected);
        expectRefused(before, c.redLine);
        EXPECT_TRUE(view.only("warning ").empty()); // nothing reached the extractor
    }
}

TEST_F(SignedUpdateTest, AnotherKeyOrADamagedKeySettingAcceptsNothing)
{
    publish(6);
    const auto before = snapshotFolder(client());
    const KeyPair other = generateKeyPair();
    EXPECT_EQ(run(toBase64(other.publicKey.data(), other.publicKey.size())), CheckOutcome::SignatureRejected);
    expectRefused(before, "La firma de la versión del servidor falta o no es válida.");
    EXPECT_EQ(run("esto no es una clave"), CheckOutcome::SignatureRejected);
    expectRefused(before, "La firma de la versión del servidor falta o no es válida.");
}

TEST_F(SignedUpdateTest, AnOlderSignedVersionDoesNotTakeTheClientBack)
{
    // A version file the operator really signed, replayed after the client
    // moved on: the signature holds, the number must still not go down.
    publish(4);
    const auto before = snapshotFolder(client());
    EXPECT_EQ(run(), CheckOutcome::OlderSignedVersion);
    expectRefused(before, "La versión del servidor (4) es anterior a la del cliente (5); con actualizaciones "
                          "firmadas no se vuelve atrás.");
    EXPECT_EQ(readBytes(client() / "INIT" / "Update.ini"), " 5 \r\n");

    // The same version as the client's is simply current.
    publish(5);
    EXPECT_EQ(run(), CheckOutcome::Updated);
    EXPECT_EQ(readBytes(client() / "INIT" / "Update.ini"), " 5 \r\n");
    EXPECT_TRUE(view.playEnabled());
}

TEST_F(SignedUpdateTest, AnExpiringVersionFileCountsOnlyUntilItsExpiry)
{
    // The operator re-signs VEREXE.txt with an expiry; a copy replayed after
    // it is refused, so a client cannot be held at an old version for ever.
    publish(6);
    const std::string version = "6\r\n";
    Signer signer(signedName("VEREXE.txt", 2000000000));
    signer.update(version.data(), version.size());
    server.set("VEREXE.txt.sig", Reply::ok(signatureLineText({signer.sign(keys.secretKey), 2000000000})));
    const auto before = snapshotFolder(client());

    now = 2000000000;
    EXPECT_EQ(run(), CheckOutcome::SignatureRejected);
    expectRefused(before, "La firma de la versión del servidor falta o no es válida.");

    now = 1999999999;
    EXPECT_EQ(run(), CheckOutcome::Updated);
    EXPECT_EQ(readBytes(client() / "INIT" / "Update.ini"), " 6 \r\n");
}

TEST_F(SignedUpdateTest, BrokenDownloadGoesOnFromItsBytesAndTheWholeIsChecked)
{
    publish(6);
    const std::string name = "update/Parche6.zip";
    server.set(name, Reply::ranged(archives[6], "\"p6\"", archives[6].size() / 2));
    EXPECT_EQ(run(), CheckOutcome::TransferFailed);
    EXPECT_EQ(readBytes(client() / "Juego.exe"), "game v5");
    const auto kept = fs::file_size(client() / "INIT" / "Parche6.zip.part");
    EXPECT_GT(kept, 0u);

    server.set(name, Reply::ranged(archives[6], "\"p6\""));
    EXPECT_EQ(run(), CheckOutcome::Updated);
    EXPECT_EQ(readBytes(client() / "Juego.exe"), "game v6");
    EXPECT_EQ(readBytes(client() / "INIT" / "Update.ini"), " 6 \r\n");
    EXPECT_EQ(server.seen().rbegin()[1], (kestrova::updater::testing::SeenRequest{
                                             name, "bytes=" + std::to_string(kept) + "-", "\"p6\""}));
    EXPECT_FALSE(fs::exists(client() / "INIT" / "Parche6.zip.part"));
    EXPECT_FALSE(fs::exists(client() / "INIT" / "Parche6.zip.resume"));
}

TEST_F(SignedUpdateTest, ResumedBytesOfAReplacedPatchAreRefusedAndTheNextCheckStartsAfresh)
{
    // A server that identifies nothing (no entity tag, no date) gets a new
    // patch 6 between two attempts: the resumed file mixes both, and only the
    // signature over the whole file can tell.
    publish(6);
    const std::string name = "update/Parche6.zip";
    const auto before = snapshotFolder(client());
    server.set(name, Reply::ranged(archives[6], "", archives[6].size() / 2));
    EXPECT_EQ(run(), CheckOutcome::TransferFailed);

    const fs::path rebuilt = m_temp.path() / "rebuilt6.zip";
    writeZip(rebuilt,
             {zipFile("Juego.exe", "game v6 rebuilt"), zipFile("data/parche6.txt", std::string(5000, 'q'))});
    const std::string replacement = readBytes(rebuilt);
    server.set(name, Reply::ranged(replacement, ""));
    server.set(name + ".sig", Reply::ok(signatureOf(name, replacement)));
    EXPECT_EQ(run(), CheckOutcome::SignatureRejected);
    expectRefused(before, "La firma de la actualización 6 falta o no es válida; no se aplicó.");
    EXPECT_FALSE(server.seen().rbegin()[1].range.empty()); // it was a resume

    EXPECT_EQ(run(), CheckOutcome::Updated);
    EXPECT_TRUE(server.seen().rbegin()[1].range.empty());
    EXPECT_EQ(readBytes(client() / "Juego.exe"), "game v6 rebuilt");
}

} // namespace
