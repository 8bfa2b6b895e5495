// Signed patches end to end: a real HTTP server on 127.0.0.1 publishes the
// version file, the archives and their ".sig" files; the check with a public
// key applies only what the operator signed.

#include "PatchSignature.h"
#include "support/LiveClientTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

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

    /// A ".sig" line as kestrova-sign writes it before the length was added.
    std::string olderSignatureOf(const std::string& name, const std::string& bytes) const
    {
        Signer signer(name);
        signer.update(bytes.data(), bytes.size());
        const Signature signature = signer.sign(keys.secretKey);
        return toBase64(signature.data(), signature.size()) + "\n";
    }

    /// A ".sig" line as kestrova-sign writes it now: with the length.
    std::string signatureOf(const std::string& name, const std::string& bytes)
    {
        const fs::path file = m_temp.path() / "signed";
        kestrova::testing::writeBytes(file, bytes);
        return signatureLineText(signFileWithLength(keys.secretKey, name, file, std::nullopt).value());
    }

    /// Publishes version `remote` and patches 6..remote, each with its signature.
    void publish(int remote, bool withLength = true)
    {
        const auto sign = [&](const std::string& name, const std::string& bytes) {
            return withLength ? signatureOf(name, bytes) : olderSignatureOf(name, bytes);
        };
        const std::string version = std::to_string(remote) + "\r\n";
        server.set("VEREXE.txt", Reply::ok(version));
        server.set("VEREXE.txt.sig", Reply::ok(sign("VEREXE.txt", version)));
        for (int n = 6; n <= remote; ++n) {
            const std::string name = "update/Parche" + std::to_string(n) + ".zip";
            archives[n] = patchZip(n);
            server.set(name, Reply::ok(archives[n]));
            server.set(name + ".sig", Reply::ok(sign(name, archives[n])));
        }
    }

    /// The signature line of patch `n` with its length field changed to `length`.
    std::string lineWithLength(int n, std::int64_t length)
    {
        auto line = parseSignatureLine(signatureOf(patchName(n), archives[n])).value();
        line.length = length;
        return signatureLineText(line);
    }

    static std::string patchName(int n) { return "update/Parche" + std::to_string(n) + ".zip"; }

    bool asked(const std::string& path) const
    {
        const auto requests = server.requests();
        return std::find(requests.begin(), requests.end(), path) != requests.end();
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

TEST_F(SignedUpdateTest, SignedPatchesApplyWithOrWithoutASignedLength)
{
    // Each patch's signature comes before its archive: the length it signs
    // bounds the download. A signature from before lengths were signed
    // still verifies as it always did.
    for (const bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "with the length" : "an older signature, without it");
        makeClient(m_temp.path() / (withLength ? "con longitud" : "sin longitud"));
        publish(7, withLength);
        EXPECT_EQ(run(), CheckOutcome::Updated);
        EXPECT_EQ(readBytes(client() / "Juego.exe"), "game v7");
        EXPECT_EQ(readBytes(client() / "INIT" / "Update.ini"), " 7 \r\n");
        const auto requests = server.requests();
        EXPECT_EQ(
            std::vector<std::string>(requests.end() - 7, requests.end()),
            (std::vector<std::string>{"VEREXE.txt", "VEREXE.txt", "VEREXE.txt.sig", "update/Parche6.zip.sig",
                                      "update/Parche6.zip", "update/Parche7.zip.sig", "update/Parche7.zip"}));
        EXPECT_TRUE(view.playEnabled());
    }
}

TEST_F(SignedUpdateTest, AnArchiveLongerThanItsSignedLengthIsRefusedAsItArrives)
{
    // The endless body would hold the check until its deadline if the
    // length were only compared once the body ended.
    const struct {
        const char* what;
        std::function<Reply(const std::string&)> reply;
    } cases[] = {
        {"a longer length announced",
         [](const std::string& archive) { return Reply::ok(archive + "basura"); }},
        {"no length, and more bytes than signed",
         [](const std::string& archive) { return Reply::make(Reply::Kind::NoLength, archive + "basura"); }},
        {"no length and no end", [](const std::string&) { return Reply::endless(std::string(8192, 'x')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view = {};
        view.folder = client();
        publish(7);
        server.set(patchName(6), c.reply(archives[6]));
        const auto before = snapshotFolder(client());
        EXPECT_EQ(run(), CheckOutcome::SignatureRejected);
        ASSERT_GE(view.only("log ").size(), 2u);
        EXPECT_EQ(view.only("log ").rbegin()[1],
                  "log El archivo de la actualización 6 en el servidor no coincide con su firma; descarga "
                  "abortada. (255,0,0)");
        EXPECT_EQ(
            view.only("log ").back(),
            "log Motivo: el archivo del servidor es más largo de lo que indica su firma. (255,150,150)");
        // Nothing applied, nothing recorded, and no bytes kept to go on from.
        EXPECT_EQ(snapshotFolder(client()), before);
        EXPECT_FALSE(view.playEnabled());
        EXPECT_FALSE(asked(patchName(7)));
    }
}

TEST_F(SignedUpdateTest, AnArchiveShorterThanItsSignedLengthIsNotApplied)
{
    publish(7);
    server.set(patchName(6), Reply::ok(archives[6].substr(0, archives[6].size() - 100)));
    const auto before = snapshotFolder(client());
    EXPECT_EQ(run(), CheckOutcome::SignatureRejected);
    ASSERT_GE(view.only("log ").size(), 2u);
    EXPECT_EQ(view.only("log ").rbegin()[1],
              "log El archivo de la actualización 6 en el servidor no coincide con su firma; no se aplicó. "
              "(255,0,0)");
    EXPECT_EQ(view.only("log ").back(),
              "log Motivo: el archivo del servidor es más corto de lo que indica su firma. (255,150,150)");
    EXPECT_EQ(snapshotFolder(client()), before);
    EXPECT_TRUE(view.only("warning ").empty()); // nothing reached the extractor
}

TEST_F(SignedUpdateTest, AnAlteredSignedLengthIsRefusedBeforeTheArchiveIsAskedFor)
{
    const struct {
        const char* what;
        std::function<std::string()> line;
    } cases[] = {
        {"a larger length", [this] { return lineWithLength(6, archives[6].size() + 1000); }},
        {"a smaller length", [this] { return lineWithLength(6, archives[6].size() - 1); }},
        {"the length part of another patch's signature",
         [this] {
             auto line = parseSignatureLine(signatureOf(patchName(6), archives[6])).value();
             const auto other = parseSignatureLine(signatureOf(patchName(7), archives[6])).value();
             line.lengthSignature = other.lengthSignature;
             return signatureLineText(line);
         }},
        {"a length without its signature",
         [this] {
             const std::string line = signatureOf(patchName(6), archives[6]);
             return line.substr(0, line.rfind(' ')) + "\n";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view = {};
        view.folder = client();
        publish(7);
        server.set(patchName(6) + ".sig", Reply::ok(c.line()));
        const auto before = snapshotFolder(client());
        const auto asksBefore = server.requests().size();
        EXPECT_EQ(run(), CheckOutcome::SignatureRejected);
        expectRefused(before, "La firma de la actualización 6 falta o no es válida; no se aplicó.");
        const auto requests = server.requests();
        EXPECT_EQ(std::count(requests.begin() + static_cast<std::ptrdiff_t>(asksBefore), requests.end(),
                             patchName(6)),
                  0);
    }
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
    expectRefused(before, "La firma de la versión del servidor está caducada.");
    // The player is told once that the fault is on the server, and that it expired.
    const auto boxes = view.only("box ");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("problema en el servidor del juego"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("está caducada"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("patchwarden.log"), std::string::npos) << boxes[0];
    view.calls.clear();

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
    EXPECT_EQ(server.seen().back(), (kestrova::updater::testing::SeenRequest{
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
    EXPECT_FALSE(server.seen().back().range.empty()); // it was a resume

    EXPECT_EQ(run(), CheckOutcome::Updated);
    EXPECT_TRUE(server.seen().back().range.empty());
    EXPECT_EQ(readBytes(client() / "Juego.exe"), "game v6 rebuilt");
}

} // namespace
