// patchwarden-cli --comprobar-servidor as an operator runs it after an
// upload: a real process against a real HTTP server on 127.0.0.1 publishing
// real zip files and kestrova-sign's signatures; one fault at a time.

#include "PatchSignature.h"
#include "ScratchFolder.h"
#include "ServerCheck.h"
#include "ZipFixture.h"
#include "support/CliRun.h"
#include "support/PatchServer.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

namespace fs = std::filesystem;
using namespace kestrova::testing;
using namespace kestrova::updater::signing;
using kestrova::updater::testing::CliRun;
using kestrova::updater::testing::PatchServer;
using kestrova::updater::testing::Reply;
using kestrova::updater::testing::runCli;

namespace {

// Whole seconds, with the fraction cut off. The clock goes on while the other process starts, so
// an expiry built from this value needs a margin before its remaining days can be compared
// exactly.
std::int64_t secondsNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Counts lines, not occurrences: a prefix found in the middle of a line adds nothing. "PROBLEMA:
// a\nAVISO: b\nPROBLEMA: c" gives 2 for "PROBLEMA: ", the last line counting even without its
// newline; an empty text gives 0.
int linesStartingWith(const std::string& text, const std::string& prefix)
{
    int count = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        // compare() cuts its range at the end of the text, so a last line shorter than the prefix
        // is simply unequal and does not throw.
        count += text.compare(at, prefix.size(), prefix) == 0 ? 1 : 0;
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return count;
}

/// A server as an operator publishes it: VEREXE.txt at 3, three patches,
/// every file signed as kestrova-sign signs it.
class ServerCheckCli : public ::testing::Test {
public: // the fault table's entries reach in
    // Builds the key pair and the files in memory only. Nothing is served until publish() runs, so
    // a test can also start from an empty server.
    void SetUp() override
    {
        keys = generateKeyPair();
        publicKeyLine = "Clave_Publica=" + toBase64(keys.publicKey.data(), keys.publicKey.size());
        // The number has to match the highest patch built below, because the tests expect the
        // program to ask for patches 1 up to this version.
        files["VEREXE.txt"] = "3\r\n";
        for (int n = 1; n <= 3; ++n) {
            // Each round overwrites the same p.zip, so its bytes are read back before the next
            // one. Sizes and contents differ on purpose (20001 times 'b', 20002 times 'c', 20003
            // times 'd'): one patch's bytes cannot pass for another's.
            writeZip(temp.path() / "p.zip", {zipFolder("Datos/"),
                                             zipFile("Datos/mapa" + std::to_string(n) + ".bin",
                                                     std::string(20000 + n, static_cast<char>('a' + n))),
                                             zipFile("LEEME" + std::to_string(n) + ".txt", "parche")});
            files[patch(n)] = readBytes(temp.path() / "p.zip");
        }
    }

    static std::string patch(int n) { return "update/Parche" + std::to_string(n) + ".zip"; }

    // Signs `bytes` under the path they are served at, not under the scratch file's own name,
    // which exists only because the signing call takes a file. A signature made for Parche1.zip is
    // therefore wrong for Parche2.zip. Without `expires` the line carries no expiry.
    std::string signatureOf(const std::string& name, const std::string& bytes,
                            std::optional<std::int64_t> expires = std::nullopt)
    {
        const fs::path file = temp.path() / "firmado";
        writeBytes(file, bytes);
        return signatureLineText(signFileWithLength(keys.secretKey, name, file, expires).value());
    }

    /// Serves every file with its signature, then lets `fault` change what is served.
    void publish()
    {
        // Sets every name and its signature again, which also undoes the fault of an earlier case.
        // Faults must therefore be applied after this call, never before it.
        for (const auto& [name, bytes] : files) {
            server.set(name, Reply::ok(bytes));
            server.set(name + ".sig", Reply::ok(signatureOf(name, bytes)));
        }
    }

    // Runs the program to its end against the server. With the key it is given the whole
    // "Clave_Publica=..." line, not just the base64 part; without it no signature is asked for.
    CliRun check(bool withKey = true)
    {
        QStringList arguments = {QStringLiteral("--comprobar-servidor"),
                                 QString::fromStdString(server.url())};
        if (withKey)
            arguments << QStringLiteral("--clave-publica") << QString::fromStdString(publicKeyLine);
        return runCli(arguments);
    }

    ScratchFolder temp;
    PatchServer server;
    KeyPair keys;
    std::string publicKeyLine;
    std::map<std::string, std::string> files;
};

TEST_F(ServerCheckCli, AGoodServerPassesWithTheLaunchersUserAgent)
{
    publish();
    for (const bool withKey : {true, false}) {
        SCOPED_TRACE(withKey ? "with the public key" : "without a key");
        // The request list keeps growing across both rounds, so its present length marks where
        // this round's requests begin.
        const std::size_t before = server.requests().size();
        const CliRun run = check(withKey);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(linesStartingWith(run.out, "PROBLEMA: "), 0) << run.out;
        EXPECT_NE(run.out.find("VEREXE.txt: versión 3\n"), std::string::npos) << run.out;
        // Takes the last line: the search starts at size - 2 to step over the final newline. In
        // "a\nb\n" it finds index 1 and yields "b\n". With a single line, npos + 1 wraps to 0 and
        // the whole text is compared.
        EXPECT_EQ(run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1),
                  "Comprobado " + server.url() + ": versión 3, 3 parches; sin problemas.\n");
        // Every patch fetched, its signature too when there is a key, as the launcher asks.
        const std::vector<std::string> all = server.requests();
        const std::vector<std::string> asked(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        // The order matters as well as the set: each patch's signature comes before its archive.
        // That makes 8 requests with the key and 4 without.
        std::vector<std::string> expected = {"VEREXE.txt"};
        if (withKey)
            expected.push_back("VEREXE.txt.sig");
        for (int n = 1; n <= 3; ++n) {
            if (withKey)
                expected.push_back(patch(n) + ".sig");
            expected.push_back(patch(n));
        }
        EXPECT_EQ(asked, expected);
    }
    // Covers the requests of both rounds. rfind with position 0 can match only at the start, so
    // this tests for a prefix.
    for (const std::string& agent : server.userAgents())
        EXPECT_EQ(agent.rfind("KestrovaLauncher/", 0), 0u) << agent;
    // publish() signs without an expiry. The program mentions it, yet the same setup passed above
    // with no problem line, so it must stay a remark.
    EXPECT_NE(check().out.find("VEREXE.txt.sig: la firma no caduca"), std::string::npos);
}

TEST_F(ServerCheckCli, EachFaultGivesItsLineAndAFailureCode)
{
    // Read once, so the expiry that is signed and the date expected in the message come from the
    // same value, even if midnight passes during the run.
    const std::int64_t now = secondsNow();
    const struct {
        const char* what;
        std::function<void(ServerCheckCli&)> fault;
        std::string line; ///< the start of the one PROBLEMA line
    } cases[] = {
        {"a missing patch", [](ServerCheckCli& t) { t.server.set(patch(2), Reply::error(404)); },
         "PROBLEMA: update/Parche2.zip: falta en el servidor"},
        {"an entry climbing out of the client",
         [](ServerCheckCli& t) {
             // The first entry is harmless, so the refusal has to name the second. The archive is
             // signed again after the change; otherwise the signature would fail too and the case
             // would no longer hold a single fault.
             writeZip(t.temp.path() / "malo.zip", {zipFile("LEEME.txt", "x"), zipFile("../fuera.txt", "x")});
             const std::string bytes = readBytes(t.temp.path() / "malo.zip");
             t.server.set(patch(2), Reply::ok(bytes));
             t.server.set(patch(2) + ".sig", Reply::ok(t.signatureOf(patch(2), bytes)));
         },
         "PROBLEMA: update/Parche2.zip: el lanzador no lo aplicaría: entrada «../fuera.txt» rechazada: "},
        {"the program's own version record in a patch",
         [](ServerCheckCli& t) {
             // A well-formed zip with a valid signature: only the entry's path can get it refused.
             writeZip(t.temp.path() / "malo.zip", {zipFile("INIT/Update.ini", " 9 \r\n")});
             const std::string bytes = readBytes(t.temp.path() / "malo.zip");
             t.server.set(patch(1), Reply::ok(bytes));
             t.server.set(patch(1) + ".sig", Reply::ok(t.signatureOf(patch(1), bytes)));
         },
         "PROBLEMA: update/Parche1.zip: el lanzador no lo aplicaría: entrada «INIT/Update.ini» rechazada: "},
        {"a damaged archive, signed as it is",
         [](ServerCheckCli& t) {
             std::string bytes = t.files[patch(3)];
             // A zip ends with a directory record of at least 22 bytes, so losing 40 removes it.
             // The signature is made after the cut and holds, which leaves the archive's structure
             // as the only fault.
             bytes.resize(bytes.size() - 40); // the end of its directory is gone
             t.server.set(patch(3), Reply::ok(bytes));
             t.server.set(patch(3) + ".sig", Reply::ok(t.signatureOf(patch(3), bytes)));
         },
         "PROBLEMA: update/Parche3.zip: el lanzador no lo aplicaría: «Parche3.zip» no es un archivo zip "
         "completo"},
        {"data damaged inside the archive",
         [](ServerCheckCli& t) {
             // Stored without compression, so that the 5000 bytes stand in the file as they are
             // and can be found and changed in place.
             writeZip(t.temp.path() / "guardado.zip", {zipFile("Datos/mapa.bin", std::string(5000, 'm'))},
                      {.store = true});
             std::string bytes = readBytes(t.temp.path() / "guardado.zip");
             // The entry's name has a single 'm', so a run of 100 can only be the data. Offset
             // 2500 falls in its middle: headers and directory stay intact, and only the entry's
             // checksum shows the damage.
             bytes[bytes.find(std::string(100, 'm')) + 2500] = 'n';
             t.server.set(patch(3), Reply::ok(bytes));
             t.server.set(patch(3) + ".sig", Reply::ok(t.signatureOf(patch(3), bytes)));
         },
         "PROBLEMA: update/Parche3.zip: el lanzador no lo aplicaría: entrada «Datos/mapa.bin»: datos "
         "dañados"},
        {"a missing patch signature",
         [](ServerCheckCli& t) { t.server.set(patch(1) + ".sig", Reply::error(404)); },
         "PROBLEMA: update/Parche1.zip.sig: falta la firma del parche"},
        {"a patch signature moved from another patch",
         [](ServerCheckCli& t) {
             // A genuine signature by the right key, but over another name and other bytes.
             t.server.set(patch(2) + ".sig", Reply::ok(t.signatureOf(patch(1), t.files[patch(1)])));
         },
         "PROBLEMA: update/Parche2.zip.sig: la firma no es válida"},
        {"a patch changed after signing",
         [](ServerCheckCli& t) { t.server.set(patch(1), Reply::ok(t.files[patch(2)])); }, // a sound zip
         "PROBLEMA: update/Parche1.zip.sig: la firma no es válida para este archivo"},
        {"a missing version signature",
         [](ServerCheckCli& t) { t.server.set("VEREXE.txt.sig", Reply::error(404)); },
         "PROBLEMA: VEREXE.txt.sig: falta la firma del archivo de versión"},
        {"an expired version signature",
         [now](ServerCheckCli& t) {
             // The version text is unchanged and the signature is genuine; only its expiry lies an
             // hour in the past.
             t.server.set("VEREXE.txt.sig",
                          Reply::ok(t.signatureOf("VEREXE.txt", t.files["VEREXE.txt"], now - 3600)));
         },
         "PROBLEMA: VEREXE.txt.sig: la firma caducó el " + kestrova::updater::utcDate(now - 3600)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from a sound server, so faults do not add up.
        publish();
        c.fault(*this);
        const CliRun run = check();
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        // Together these two counts prove that the expected line is the only problem. One fault
        // must not bring a second line with it, such as a complaint about the signature of a patch
        // that is missing.
        EXPECT_EQ(linesStartingWith(run.out, "PROBLEMA: "), 1) << run.out;
        EXPECT_EQ(linesStartingWith(run.out, c.line), 1) << run.out;
        EXPECT_NE(run.out.find("; 1 problema.\n"), std::string::npos) << run.out;
    }
}

TEST_F(ServerCheckCli, AVersionFileThatCannotBeReadEndsTheCheck)
{
    // publish() is not called: only VEREXE.txt is set, and without a version number there is no
    // telling which patches to ask for.
    for (const auto& [reply, line] : std::vector<std::pair<Reply, std::string>>{
             {Reply::error(404), "PROBLEMA: VEREXE.txt: no se puede descargar de " + server.url() +
                                     "VEREXE.txt: el servidor respondió 404\n"},
             {Reply::ok("tres\r\n"), "PROBLEMA: VEREXE.txt no contiene un número de versión"}}) {
        SCOPED_TRACE(line);
        server.set("VEREXE.txt", reply);
        // Run without the key, so that the absent VEREXE.txt.sig cannot add a problem of its own.
        const CliRun run = check(false);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_EQ(run.out.rfind(line, 0), 0u) << run.out;
        EXPECT_NE(run.out.find("sin versión; 1 problema.\n"), std::string::npos) << run.out;
    }
}

TEST_F(ServerCheckCli, AVersionSignatureAboutToExpireIsAWarningOnly)
{
    publish();
    // The extra 600 seconds absorb the time until the program reads its own clock. With exactly 3
    // * 86400, one second's delay would leave 2 whole days and change the message.
    const std::int64_t expires = secondsNow() + 3 * 86400 + 600;
    server.set("VEREXE.txt.sig", Reply::ok(signatureOf("VEREXE.txt", files["VEREXE.txt"], expires)));
    const CliRun run = check();
    // A warning leaves the exit code at 0, so a script that looks only at the code does not stop
    // for it.
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("AVISO: VEREXE.txt.sig: la firma caduca el " +
                           kestrova::updater::utcDate(expires) +
                           " (UTC), dentro de 3 días: vuelva a firmar antes\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("; sin problemas, 1 aviso.\n"), std::string::npos) << run.out;

    // Only the signature is replaced. At 30 days the remaining time is still printed, but no
    // longer as a warning, so the limit lies somewhere between 3 and 30 days.
    server.set("VEREXE.txt.sig",
               Reply::ok(signatureOf("VEREXE.txt", files["VEREXE.txt"], secondsNow() + 30 * 86400 + 600)));
    const CliRun later = check();
    EXPECT_EQ(later.exitCode, 0) << later.out;
    EXPECT_NE(later.out.find("dentro de 30 días\n"), std::string::npos) << later.out;
    EXPECT_EQ(linesStartingWith(later.out, "AVISO: "), 0) << later.out;
}

TEST_F(ServerCheckCli, BadArgumentsAreRefusedInSpanish)
{
    // None of these needs the fixture's server. The first case has a well-formed address, so its
    // refusal must come from the key.
    const struct {
        QStringList arguments;
        const char* said;
    } cases[] = {
        {{QStringLiteral("--comprobar-servidor"), QStringLiteral("http://127.0.0.1:9/"),
          QStringLiteral("--clave-publica"), QStringLiteral("Clave_Publica=no-es-base64")},
         "la clave pública no es válida"},
        {{QStringLiteral("--clave-publica"), QStringLiteral("x")},
         "--clave-publica va con --comprobar-servidor"},
        {{QStringLiteral("--deprisa")}, "opción desconocida: deprisa"},
        {{QStringLiteral("--comprobar-servidor")}, "a una opción le falta su valor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        const CliRun run = runCli(c.arguments);
        // Code 2 keeps a wrong command line apart from a server with problems, which gives 1. The
        // message goes to the error stream, while the help below goes to standard output with code
        // 0.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    const CliRun help = runCli({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Ejecútelo tras cada subida al servidor"), std::string::npos) << help.out;
}

TEST(ServerCheckRules, DaysLeftAndDates)
{
    using kestrova::updater::daysLeft;
    using kestrova::updater::utcDate;
    // Days are rounded down, not towards zero: 86399 seconds left give 0, and one second past the
    // expiry gives -1, where plain integer division would give 0. A negative result thus always
    // means expired, and -86401 gives -2.
    const struct {
        std::int64_t now, expires, days;
    } cases[] = {
        {0, 86400, 1},
        {0, 86399, 0},
        {0, 0, 0},
        {0, -1, -1},
        {0, -86400, -1},
        {0, -86401, -2},
        {100, 100 + 7 * 86400, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(daysLeft(c.now, c.expires), c.days) << c.now << " " << c.expires;
    EXPECT_EQ(utcDate(0), "1970-01-01");
    // The leap day of a century year divisible by 400, which a simplified calendar rule would
    // miss.
    EXPECT_EQ(utcDate(951782400), "2000-02-29");
    EXPECT_EQ(utcDate(2000000000), "2033-05-18");
    // One second before 1970 belongs to the previous day, so dates round down for negative times
    // as well.
    EXPECT_EQ(utcDate(-1), "1969-12-31");
}

} // namespace
