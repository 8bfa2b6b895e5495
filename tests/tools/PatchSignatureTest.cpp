/*
 * Checks that a patch signature holds for one name, one exact content and, where present, one
 * expiry and one length. In the library tests a key pair signs bytes or a file, the result becomes
 * a line of text, and a verifier built from the public key judges that line. The tool tests follow
 * the same path from outside: keygen prints the public key, sign writes a .sig file beside the
 * published file, and verify reads it back. Their steps run in order on shared files, so a later
 * check often depends on what an earlier command left behind. Where the verifier judges an expiry
 * its clock is set by the test, so the outcome does not depend on the day it runs.
 */
#include "PatchSignature.h"
#include "AtomicFile.h"

#include "ScratchFolder.h"
#include "ShellTool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace kestrova::updater::signing;

using kestrova::testing::Tool;

namespace {

// From `folder` when given.
Tool runTool(const std::string& arguments, const fs::path& folder = {})
{
    // All arguments travel in one string, so a caller that needs blanks kept inside one argument
    // must add the quotes itself, as the ' clave_publica = ' case below does.
    return kestrova::testing::runTool("KESTROVA_SIGN_TOOL", arguments, folder);
}

// GoogleTest builds a new fixture object for each test, so the folder members are initialised
// again each time and one test's keys and .sig files are not reached through another's `dir`.
class SignatureTest : public ::testing::Test {
protected:
    // The output streams used below do not create missing folders, so both levels must exist
    // before a test writes into them.
    void SetUp() override { fs::create_directories(dir / "server" / "update"); }
    ScratchFolder scratch;
    // Members are initialised in the order they are declared, so `scratch` must stay above `dir`,
    // whose initial value is read from it.
    fs::path dir = scratch.path();
};

TEST_F(SignatureTest, SignatureBindsNameAndExactBytes)
{
    // The second pair serves only as a wrong key: it shows that a well-formed public key is not
    // enough, it has to match the secret key that signed.
    const KeyPair pair = generateKeyPair();
    const KeyPair other = generateKeyPair();
    const std::string archive(300000, 'z');
    Signer signer("update/Parche7.zip");
    // Fed in uneven pieces, as a download arrives.
    signer.update(archive.data(), 1000);
    // The pieces are 1000 and 299000 bytes, yet verifyBytes below gets all 300000 at once. The
    // signature must therefore depend on the bytes in sequence and not on where the calls to
    // update split them.
    signer.update(archive.data() + 1000, archive.size() - 1000);
    const Signature signature = signer.sign(pair.secretKey);

    EXPECT_TRUE(verifyBytes(pair.publicKey, "update/Parche7.zip", archive, signature));
    EXPECT_FALSE(
        verifyBytes(pair.publicKey, "update/Parche8.zip", archive, signature)); // moved to another patch
    EXPECT_FALSE(verifyBytes(other.publicKey, "update/Parche7.zip", archive, signature)); // another key
    std::string flipped = archive;
    // Flips the lowest bit of one byte in the middle, turning 'z' into '{'. The size stays at
    // 300000, so only a check of the content itself can notice.
    flipped[123456] ^= 1;
    EXPECT_FALSE(verifyBytes(pair.publicKey, "update/Parche7.zip", flipped, signature));
    EXPECT_FALSE(verifyBytes(pair.publicKey, "update/Parche7.zip", archive + "x", signature));
    // Name and content cannot be traded against each other across the separator.
    EXPECT_FALSE(verifyBytes(pair.publicKey, "update/Parche7.zi", "p" + archive, signature));
}

TEST_F(SignatureTest, Base64FormsAcceptOnlyExactLengths)
{
    const KeyPair pair = generateKeyPair();
    const std::string text = toBase64(pair.publicKey.data(), pair.publicKey.size());
    // Blanks and a line ending around the key are tolerated, so a key read together with its
    // surrounding white space still gives the same bytes.
    EXPECT_EQ(publicKeyFromBase64(" " + text + "\r\n").value(), pair.publicKey);
    EXPECT_FALSE(publicKeyFromBase64(""));
    // Twenty base64 characters carry 15 bytes: the alphabet is right but the key is too short, so
    // the decoded length has to be checked as well.
    EXPECT_FALSE(publicKeyFromBase64(text.substr(0, 20)));
    EXPECT_FALSE(publicKeyFromBase64(text + "AAAA"));
    EXPECT_FALSE(publicKeyFromBase64("no es base64 !!"));
    EXPECT_FALSE(signatureFromBase64(text)); // 32 bytes are not a signature
}

TEST_F(SignatureTest, OperatorToolSignsAndVerifiesPublishedFiles)
{
    const fs::path secret = dir / "clave.privada";
    const Tool keygen = runTool("keygen " + secret.string());
    // The steps below take the key file and the public key from this run, so a failure ends the
    // test here instead of causing a string of misleading ones.
    ASSERT_EQ(keygen.status, 0) << keygen.out;
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test.
    ASSERT_EQ(keygen.out.rfind("Clave_Publica=", 0), 0u) << keygen.out;
    // The prefix "Clave_Publica=" is 14 characters long, so the key starts at index 14 and runs up
    // to the first line break; subtracting 14 turns the position of that break into a length.
    const std::string publicKey = keygen.out.substr(14, keygen.out.find('\n') - 14);
    ASSERT_TRUE(publicKeyFromBase64(publicKey));

    // Owner-only private key, never printed, never overwritten.
    struct stat info {};
    ASSERT_EQ(::stat(secret.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds. What remains must be exactly read
    // and write for the owner, with nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    const std::string secretText = kestrova::readWholeFile(secret).value();
    // Searching for the first 20 characters also catches output that holds just the beginning of
    // the secret. An empty key file would fail here too, because an empty string is found at
    // position 0.
    EXPECT_EQ(keygen.out.find(secretText.substr(0, 20)), std::string::npos);
    // A second keygen on the same path must fail, and the next line compares the content as well,
    // since an error status alone would not prove that the old key survived.
    EXPECT_NE(runTool("keygen " + secret.string()).status, 0);
    EXPECT_EQ(kestrova::readWholeFile(secret).value(), secretText);

    const fs::path server = dir / "server";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the tool opens it.
    std::ofstream(server / "update" / "Parche1.zip", std::ios::binary) << "PK\x03\x04 contenido";
    std::ofstream(server / "VEREXE.txt", std::ios::binary) << "1";
    for (const char* name : {"update/Parche1.zip", "VEREXE.txt"}) {
        SCOPED_TRACE(name);
        const Tool signing = runTool("sign " + secret.string() + " " + server.string() + " " + name);
        ASSERT_EQ(signing.status, 0) << signing.out;
        // The verify command gets the public key, the folder and the name, and finds the signature
        // that the sign command above has just stored.
        EXPECT_EQ(runTool("verify " + publicKey + " " + server.string() + " " + name).status, 0);
    }
    // The library accepts what the tool wrote, and the line carries the length.
    const std::string written = kestrova::readWholeFile(server / "VEREXE.txt.sig").value();
    const auto signedLine = parseSignatureLine(written);
    ASSERT_TRUE(signedLine);
    // VEREXE.txt holds the single character "1", hence a signed length of 1.
    EXPECT_EQ(signedLine->length, 1);
    // The verifier takes the key in the text form that keygen printed, so this also ties the
    // tool's output format to what the library reads.
    PatchSignatureVerifier verifier(publicKey);
    EXPECT_TRUE(verifier.verifyText("VEREXE.txt", "1", written));
    EXPECT_EQ(verifier.signedLength("VEREXE.txt", written).bytes, 1);

    // The older form, for launchers from before the length, on request.
    const Tool older =
        runTool("sign " + secret.string() + " " + server.string() + " update/Parche1.zip --sin-longitud");
    ASSERT_EQ(older.status, 0) << older.out;
    const std::string olderText = kestrova::readWholeFile(server / "update" / "Parche1.zip.sig").value();
    // The parts of a signature line are separated by blanks. Without any blank the text is the
    // bare base64 signature, which is why signatureFromBase64 can read it directly in the next
    // check.
    EXPECT_EQ(olderText.find(' '), std::string::npos) << olderText;
    EXPECT_TRUE(signatureFromBase64(olderText));
    EXPECT_EQ(runTool("verify " + publicKey + " " + server.string() + " update/Parche1.zip").status, 0);
    // Signs once more without the option, so that the signature copied below is in the tool's
    // default form and not the older one.
    ASSERT_EQ(runTool("sign " + secret.string() + " " + server.string() + " update/Parche1.zip").status, 0);

    // A signature copied to another patch number, an altered file, a missing signature.
    fs::copy_file(server / "update" / "Parche1.zip", server / "update" / "Parche2.zip");
    // Archive and signature are copied together and unchanged, so the patch number in the name is
    // the only thing left that can make verification fail.
    fs::copy_file(server / "update" / "Parche1.zip.sig", server / "update" / "Parche2.zip.sig");
    EXPECT_NE(runTool("verify " + publicKey + " " + server.string() + " update/Parche2.zip").status, 0);
    // "2" is as long as the signed "1", so the length still fits and the content signature has to
    // reject it. The expiring signature further down is made over this new content.
    std::ofstream(server / "VEREXE.txt", std::ios::binary) << "2";
    EXPECT_NE(runTool("verify " + publicKey + " " + server.string() + " VEREXE.txt").status, 0);
    fs::remove(server / "update" / "Parche1.zip.sig");
    EXPECT_NE(runTool("verify " + publicKey + " " + server.string() + " update/Parche1.zip").status, 0);

    // Names that would leave the server folder are refused.
    EXPECT_EQ(runTool("sign " + secret.string() + " " + server.string() + " ../fuera.txt").status, 2);

    // An expiring signature: the line carries its expiry, which the signature covers.
    const Tool expiring =
        runTool("sign " + secret.string() + " " + server.string() + " VEREXE.txt --caduca 30");
    ASSERT_EQ(expiring.status, 0) << expiring.out;
    EXPECT_EQ(runTool("verify " + publicKey + " " + server.string() + " VEREXE.txt").status, 0);
    // Parsing the stored file gives the expiry and length that went into the signature; both are
    // needed below to rebuild the signed name.
    const auto line = parseSignatureLine(kestrova::readWholeFile(server / "VEREXE.txt.sig").value());
    ASSERT_TRUE(line && line->expires);
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // `now` is read after the tool has run, so an expiry of 30 days from signing lies at or
    // slightly below now + 2592000 seconds. The lower bound leaves a day for a slow run and the
    // upper one a minute of slack.
    EXPECT_GT(*line->expires, now + 29 * 86400);
    EXPECT_LE(*line->expires, now + 30 * 86400 + 60);
    // Checks the signature without the verifier class: the signed name is rebuilt from the file
    // name, the expiry and the length. Leaving out either value would give another name and a
    // failed check.
    EXPECT_TRUE(verifyBytes(*publicKeyFromBase64(publicKey),
                            signedName("VEREXE.txt", line->expires, line->length), "2", line->signature));
    // Zero, a negative count, a word and an excessive count must all end in an error, so that a
    // mistyped value does not pass as a successful signing.
    for (const char* days : {"0", "-1", "x", "999999"})
        EXPECT_NE(runTool("sign " + secret.string() + " " + server.string() + " VEREXE.txt --caduca " + days)
                      .status,
                  0)
            << days;
}

// An operator's session: several files signed in one command, given as a
// shell's glob gives them (with the folder in front) or relative to the
// folder, options anywhere after it; checked with the line keygen printed.
TEST_F(SignatureTest, OperatorSignsSeveralFilesAndVerifiesWithThePrintedLine)
{
    const fs::path server = dir / "srv";
    fs::create_directories(server / "update");
    for (const char* name : {"update/Parche1.zip", "update/Parche2.zip", "VEREXE.txt"})
        ASSERT_TRUE(kestrova::writeFileAtomically(server / name, std::string("contenido de ") + name));
    // This file really exists, so when the tool refuses it below the reason is where it lies and
    // not that it is missing.
    ASSERT_TRUE(kestrova::writeFileAtomically(dir / "fuera.txt", "no es del servidor"));
    // Run from inside `dir`, so the relative names here and in the commands below are resolved
    // against it.
    const Tool keygen = runTool("keygen clave.privada", dir);
    ASSERT_EQ(keygen.status, 0) << keygen.out;
    const std::string keyLine = keygen.out.substr(0, keygen.out.find('\n'));
    // Cuts at the first '=' because base64 text can itself end in that character; searching from
    // the end could lose the whole key.
    const std::string bareKey = keyLine.substr(keyLine.find('=') + 1);

    // The option's value 30 stands between the folder and the files and must not be taken for a
    // file name. The pattern covers both archives, while VEREXE.txt is given relative to srv.
    const Tool signing =
        runTool("sign clave.privada srv --caduca 30 srv/update/Parche*.zip VEREXE.txt --sin-longitud", dir);
    ASSERT_EQ(signing.status, 0) << signing.out;
    // The whole output is compared, which fixes the order of the files and shows that the leading
    // "srv/" is removed from the reported name, the one that gets signed.
    EXPECT_EQ(signing.out, "Firmado update/Parche1.zip: srv/update/Parche1.zip.sig\n"
                           "Firmado update/Parche2.zip: srv/update/Parche2.zip.sig\n"
                           "Firmado VEREXE.txt: srv/VEREXE.txt.sig\n");
    // Both options held for every file.
    for (const char* name : {"update/Parche1.zip", "update/Parche2.zip", "VEREXE.txt"}) {
        SCOPED_TRACE(name);
        const auto line =
            parseSignatureLine(kestrova::readWholeFile(server / (std::string(name) + ".sig")).value());
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->expires);
        EXPECT_FALSE(line->length);
    }

    // The statuses follow one scheme: 0 for success, 1 when a key or a file fails, 2 when the
    // arguments or a name are refused before any signing. The cases run in order on the same
    // folder. The one with a missing file still signs VEREXE.txt again, whereas a name outside the
    // folder stops the whole command.
    const struct {
        const char* what;
        std::string arguments;
        int status;
        std::vector<std::string> said; ///< pieces of the output, in Spanish
    } cases[] = {
        {"the line keygen printed",
         "verify '" + keyLine + "' srv VEREXE.txt srv/update/Parche2.zip",
         0,
         {"Firma correcta: VEREXE.txt", "Firma correcta: update/Parche2.zip"}},
        {"the bare key",
         "verify " + bareKey + " srv update/Parche1.zip",
         0,
         {"Firma correcta: update/Parche1.zip"}},
        {"the line with blanks around '='",
         "verify ' clave_publica = " + bareKey + "' srv VEREXE.txt",
         0,
         {"Firma correcta"}},
        {"a line of another setting",
         "verify 'Clave_Privada=" + bareKey + "' srv VEREXE.txt",
         1,
         {"la clave pública no es válida"}},
        {"an absolute path inside the folder",
         "verify " + bareKey + " srv " + (server / "VEREXE.txt").string(),
         0,
         {"Firma correcta: VEREXE.txt"}},
        {"a file outside the folder",
         "sign clave.privada srv VEREXE.txt fuera.txt",
         2,
         {"«fuera.txt» no está dentro de la carpeta del servidor"}},
        {"a path climbing out of the folder",
         "sign clave.privada srv srv/../fuera.txt",
         2,
         {"no está dentro de la carpeta"}},
        {"the folder itself", "sign clave.privada srv srv/", 2, {"no está dentro de la carpeta"}},
        {"a missing file among good ones",
         "sign clave.privada srv VEREXE.txt update/Parche9.zip",
         1,
         {"Firmado VEREXE.txt", "update/Parche9.zip: no se puede leer", "1 de 2 archivos sin firmar"}},
        {"no file at all",
         "sign clave.privada srv --caduca 5",
         2,
         {"falta el nombre de al menos un archivo"}},
        {"a days count that is no number",
         "sign clave.privada srv VEREXE.txt --caduca mañana",
         2,
         {"--caduca necesita un número de días"}},
        {"an option given twice",
         "sign clave.privada srv VEREXE.txt --sin-longitud --sin-longitud",
         2,
         {"dado dos veces"}},
        {"an unknown option",
         "sign clave.privada srv VEREXE.txt --deprisa",
         2,
         {"opción desconocida: --deprisa"}},
        {"a key that cannot be read",
         "sign nada.privada srv VEREXE.txt",
         1,
         {"no se puede leer la clave privada"}},
        {"help", "--help", 0, {"dueño", "línea", "sección", "número", "días"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Tool run = runTool(c.arguments, dir);
        EXPECT_EQ(run.status, c.status) << run.out;
        // Looks for pieces instead of the full text, so wording around them can change without
        // breaking the case; the output is added to the failure message.
        for (const std::string& piece : c.said)
            EXPECT_NE(run.out.find(piece), std::string::npos) << piece << "\n" << run.out;
    }
    // A refused name signs nothing, not even the good names beside it.
    EXPECT_FALSE(fs::exists(dir / "fuera.txt.sig"));

    // A file changed after signing fails, named, and the others still pass.
    ASSERT_TRUE(kestrova::writeFileAtomically(server / "update" / "Parche2.zip", "otro contenido"));
    // Only Parche2.zip was rewritten after signing. The command must go on past a failure and
    // report each file, while its status becomes 1 as soon as one of them fails.
    const Tool changed = runTool("verify '" + keyLine + "' srv update/Parche1.zip update/Parche2.zip", dir);
    EXPECT_EQ(changed.status, 1);
    EXPECT_NE(changed.out.find("Firma correcta: update/Parche1.zip"), std::string::npos) << changed.out;
    EXPECT_NE(changed.out.find("FIRMA INCORRECTA: update/Parche2.zip"), std::string::npos) << changed.out;
}

TEST(SignatureLine, ExpiryIsPartOfWhatIsSigned)
{
    const KeyPair keys = generateKeyPair();
    // The line ending belongs to the signed bytes, so the verifier has to be handed the text
    // exactly as it arrived, before any trimming.
    const std::string bytes = "7\r\n";
    Signer withExpiry(signedName("VEREXE.txt", 2000000000));
    withExpiry.update(bytes.data(), bytes.size());
    // The expiry in the line must equal the one used for the signed name. The line tells the
    // verifier which name to rebuild, and the signature proves it was not altered.
    const SignatureLine expiring{withExpiry.sign(keys.secretKey), 2000000000};
    Signer plain(signedName("VEREXE.txt", std::nullopt));
    plain.update(bytes.data(), bytes.size());
    const SignatureLine lasting{plain.sign(keys.secretKey), std::nullopt};

    PatchSignatureVerifier verifier(toBase64(keys.publicKey.data(), keys.publicKey.size()));
    // One second before the expiry. The clock below captures this variable by reference, so
    // assigning to it later moves the verifier's time without building a new one.
    std::int64_t now = 1999999999;
    verifier.setClock([&] { return now; });
    // The altered lines reuse genuine signatures and change just the expiry text. At 1999999999 a
    // claimed expiry of 2100000000 is still ahead, so those cases must fail on the signature and
    // not on the time.
    const struct {
        const char* what;
        std::string line;
        bool valid;
    } cases[] = {
        {"before its expiry", signatureLineText(expiring), true},
        {"without expiry", signatureLineText(lasting), true},
        {"expiry moved later", signatureLineText({expiring.signature, 2100000000}), false},
        {"expiry removed", signatureLineText({expiring.signature, std::nullopt}), false},
        {"expiry added", signatureLineText({lasting.signature, 2100000000}), false},
        {"expiry that is no number", toBase64(expiring.signature.data(), 64) + " caduca=mañana\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(verifier.verifyText("VEREXE.txt", bytes, c.line), c.valid);
    }
    now = 2000000000; // the expiry itself is already too late
    EXPECT_FALSE(verifier.verifyText("VEREXE.txt", bytes, signatureLineText(expiring)));
    // A line without an expiry does not depend on the clock and stays valid at the moment the
    // other one ends.
    EXPECT_TRUE(verifier.verifyText("VEREXE.txt", bytes, signatureLineText(lasting)));
}

TEST_F(SignatureTest, SignedLengthIsCheckedBeforeTheFileAndAgainWithIt)
{
    const KeyPair keys = generateKeyPair();
    const std::string name = "update/Parche7.zip";
    // Four leading bytes and 5000 letters make 5004 bytes, the length that the cases below raise
    // to 5005 or lower to 5003.
    const std::string archive = "PK\x03\x04" + std::string(5000, 'a');
    const fs::path file = dir / "Parche7.zip";
    ASSERT_TRUE(kestrova::writeFileAtomically(file, archive));
    const SignatureLine line = signFileWithLength(keys.secretKey, name, file, std::nullopt).value();
    ASSERT_EQ(line.length, static_cast<std::int64_t>(archive.size()));
    const SignatureLine expiring = signFileWithLength(keys.secretKey, name, file, 2000000000).value();
    // Only the first member is given, so the length stays empty, as in a line made before lengths
    // were signed.
    const SignatureLine older{signFile(keys.secretKey, name, file).value()};
    // Signs the same file under another patch name. Its length is identical, so its length
    // signature can be told apart only by the name it covers.
    const SignatureLine otherPatch =
        signFileWithLength(keys.secretKey, "update/Parche8.zip", file, std::nullopt).value();

    // Takes the line by value and returns the altered copy, so one case cannot spoil the line that
    // the next one starts from.
    const auto changed = [](SignatureLine l, auto change) {
        change(l);
        return l;
    };
    const auto length = static_cast<std::int64_t>(archive.size());
    // Each case records two decisions: what the line alone allows before a download, and whether
    // the received file passes. A forged length, expiry or length signature must fail at the first
    // step already, while a wrong body passes it and fails at the second.
    const struct {
        const char* what;
        SignatureLine line;
        std::string bytes;                 ///< the file as it arrived
        bool accepted;                     ///< before the download
        std::optional<std::int64_t> bound; ///< the length it bounds the download with
        bool fileValid;                    ///< once it is in
    } cases[] = {
        {"today's line", line, archive, true, length, true},
        {"an older line, without length", older, archive, true, std::nullopt, true},
        {"with an expiry, before it", expiring, archive, true, length, true},
        {"a larger length",
         changed(line, [](SignatureLine& l) { *l.length += 1; }),
         archive,
         false,
         {},
         false},
        {"a smaller length",
         changed(line, [](SignatureLine& l) { *l.length -= 1; }),
         archive,
         false,
         {},
         false},
        {"the expiry moved",
         changed(expiring, [](SignatureLine& l) { *l.expires += 1; }),
         archive,
         false,
         {},
         false},
        {"the length's signature from another patch",
         changed(line, [&](SignatureLine& l) { l.lengthSignature = otherPatch.lengthSignature; }),
         archive,
         false,
         {},
         false},
        {"the file's signature standing for the length's",
         changed(line, [](SignatureLine& l) { l.lengthSignature = l.signature; }),
         archive,
         false,
         {},
         false},
        {"a body one byte longer", line, archive + "x", true, length, false},
        {"a body one byte shorter", line, archive.substr(1), true, length, false},
    };
    PatchSignatureVerifier verifier(toBase64(keys.publicKey.data(), keys.publicKey.size()));
    // The clock stands one second before 2000000000. The case that moves the expiry to 2000000001
    // is therefore not out of date, and has to fail because the signature no longer matches.
    verifier.setClock([] { return 1999999999; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = signatureLineText(c.line);
        const auto parsed = parseSignatureLine(text);
        // Even the altered lines must parse and keep their values. They are well formed, so it is
        // the signature check and not the parser that has to turn them down.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->length, c.line.length);
        EXPECT_EQ(parsed->expires, c.line.expires);
        // Sees the name and the line but no file. With a body of 5005 bytes it still accepts and
        // gives 5004 as the bound; the extra byte comes to light in verifyFile.
        const kestrova::updater::SignedLength before = verifier.signedLength(name, text);
        EXPECT_EQ(before.accepted, c.accepted);
        // The bound is compared only for an accepted line, since a refused one gives no length to
        // rely on.
        if (c.accepted) {
            EXPECT_EQ(before.bytes, c.bound);
        }
        const fs::path arrived = dir / "arrived.zip";
        ASSERT_TRUE(kestrova::writeFileAtomically(arrived, c.bytes));
        // The file lies on disk as arrived.zip while the patch name is passed separately, so the
        // signature is checked against the published name and not the local path.
        EXPECT_EQ(verifier.verifyFile(name, arrived, text), c.fileValid);
    }
    // The same line for another patch number verifies nothing.
    EXPECT_FALSE(verifier.signedLength("update/Parche8.zip", signatureLineText(line)).accepted);
    EXPECT_FALSE(verifier.verifyFile("update/Parche8.zip", file, signatureLineText(line)));
    // Lines that are not what the tool writes.
    for (const std::string& bad :
         {signatureLineText(line).substr(0, signatureLineText(line).rfind(' ')),
          toBase64(line.signature.data(), 64) + " longitud=-5 " + toBase64(line.lengthSignature.data(), 64),
          toBase64(line.signature.data(), 64) + " longitud=5000 x", signatureLineText(line) + " sobra"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseSignatureLine(bad));
        // The first text is cut at its last blank and loses the length signature, yet still begins
        // with a good file signature. It must be refused outright, not accepted as an older line
        // without a length.
        EXPECT_FALSE(verifier.signedLength(name, bad).accepted);
    }
}

} // namespace
