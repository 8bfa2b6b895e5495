// Patches through their companion archives of differences: the operator's
// kestrova-patch makes them from two real clients, nginx on 127.0.0.1 serves
// them, and the whole engine (Qt Network, HDiffPatch, the extraction, the
// records) brings a client from version 1 to 2.
#include "AtomicFile.h"
#include "CompanionSupport.h"
#include "FileDigest.h"
#include "FileRecord.h"
#include "FolderContent.h"
#include "FolderServer.h"
#include "NetworkTransfer.h"
#include "PatchSignature.h"
#include "RandomBytes.h"
#include "ScratchFolder.h"
#include "ShellTool.h"
#include "ThreadedWork.h"
#include "UpdateCheck.h"
#include "VersionFile.h"
#include "ZipExtractor.h"
#include "ZipFixture.h"
#include "support/RecordingUpdateView.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

namespace fs = std::filesystem;
using namespace kestrova::updater;
using kestrova::testing::contentOf;
using kestrova::testing::fileText;
using kestrova::testing::FolderServer;
using kestrova::testing::randomBytes;
using kestrova::testing::shellQuoted;
using kestrova::testing::writeZip;
using kestrova::testing::zipFile;
using kestrova::updater::testing::RecordingUpdateView;

namespace {

// The player's client and the server's folder both start at version 1. A test calls publish(),
// starts nginx, and has run() bring the client to version 2, which expectVersion2() compares file
// by file with the operator's own copy. Tests with a table of cases also call keepAsPublished()
// once and backToPublished() before each case, so that no case sees what an earlier one changed.
class CompanionUpdateNetworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Version 1: a big pack file, the game and a text. Version 2
        // rewrites a few records of the pack, the game, and brings a song
        // in a new folder.
        const std::string pack = randomBytes(3 * 1024 * 1024, 7);
        std::string packChanged = pack;
        // Seven blocks of 64 bytes change, at 4096, 504096 and so on up to 3004096: 448 bytes out
        // of 3 MiB, a pack that is mostly the same. The condition keeps each block inside the
        // string, so the length stays equal. The offset is also handed to randomBytes() so that
        // the blocks differ from each other.
        for (std::size_t at = 4096; at + 64 < packChanged.size(); at += 500000)
            packChanged.replace(at, 64, randomBytes(64, static_cast<std::uint32_t>(at)));
        ScratchFolder::write(version1 / "Datos/mapas.pak", pack);
        ScratchFolder::write(version1 / "Juego.exe", "juego v1");
        ScratchFolder::write(version1 / "Datos/leeme.txt", "hola");
        ScratchFolder::write(version2 / "Datos/mapas.pak", packChanged);
        ScratchFolder::write(version2 / "Juego.exe", "juego v2");
        // Equal in both versions, so the comparison at the end also covers a file that the update
        // has no reason to change.
        ScratchFolder::write(version2 / "Datos/leeme.txt", "hola");
        ScratchFolder::write(version2 / "Datos/música/Canción.ogg", randomBytes(200 * 1024, 9));
        fs::create_directories(www / "update");
        writeZip(www / "update" / "Parche1.zip",
                 {zipFile("Datos/mapas.pak", pack), zipFile("Juego.exe", "juego v1"),
                  zipFile("Datos/leeme.txt", "hola")});
        // The server offers version 1, the client's own, until publish() has run.
        ScratchFolder::write(www / "VEREXE.txt", "1\r\n");

        // The player's client stands at version 1.
        fs::copy(version1, client, fs::copy_options::recursive);
        // Made in the client only. The two version folders have no INIT, so it is neither part of
        // what the tool compares nor of what expectVersion2() looks for.
        fs::create_directories(client / "INIT" / "GRAFICOS");
        ScratchFolder::write(client / "INIT" / "Update.ini", " 1 \r\n");
        view.folder = client;
    }

    // The operator publishes version 2 with kestrova-patch, signing it with `key` when given.
    void publish(const std::optional<fs::path>& key = std::nullopt)
    {
        // The version folders have blanks in their names ("cliente 1"), so each path must be
        // quoted to reach the tool as one argument.
        const auto made = kestrova::testing::runTool(
            "KESTROVA_PATCH_TOOL", "crear " + shellQuoted(version1) + " " + shellQuoted(version2) + " " +
                                       shellQuoted(www) + (key ? " --clave " + shellQuoted(*key) : ""));
        ASSERT_EQ(made.status, 0) << made.out;
        ASSERT_TRUE(fs::exists(companion)) << made.out;
    }

    // One whole start of the updater with objects of its own, so only the disk links one run to
    // the next. No repair is set here: a client file that was edited or deleted has to be put
    // right by the update itself.
    CheckOutcome run(const FolderServer& server, SignatureVerifier* verifier = nullptr)
    {
        // Both lists would otherwise still hold the previous case's lines, and fallbackLine()
        // would find an old fallback.
        view.calls.clear();
        view.runLogLines.clear();
        NetworkTransfer transfer;
        ZipExtractor extractor;
        ThreadedWork background;
        UpdateCheck check(transfer, extractor, view);
        check.setBackgroundWork(&background);
        // This is what lets the check use the companion archives; the full archives go through the
        // extractor above.
        check.setCompanions(companionApplier());
        check.setSignatureVerifier(verifier);
        std::optional<CheckOutcome> outcome;
        EXPECT_TRUE(check.start(server.url(""), client, [&](CheckOutcome o) { outcome = o; }));
        // Turns Qt's event loop while waiting, so that network replies and finished background
        // work can be delivered.
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000))
            << "waited 30 s for the check to end";
        // A run that did not end in time counts as Cancelled, which no test here accepts.
        return outcome.value_or(CheckOutcome::Cancelled);
    }

    // The client holds version 2's files, records version 2 and keeps nothing of the work.
    void expectVersion2() const
    {
        const auto files = contentOf(client);
        // Goes through version 2's files only, so the client may hold more, such as its INIT
        // folder, without failing.
        for (const auto& [path, bytes] : contentOf(version2)) {
            const auto found = files.find(path);
            ASSERT_NE(found, files.end()) << path << " is missing";
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both contents on a
            // failure, and the pack alone has 3 MiB.
            EXPECT_TRUE(found->second == bytes) << path << " is not version 2's";
        }
        EXPECT_EQ(Leer_Version(client / "INIT" / "Update.ini").version, 2);
        // Looks through all folders of the client for work files and for archives, which by their
        // names begin with "Parche".
        for (const auto& entry : fs::recursive_directory_iterator(client)) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find("kestrova-"), std::string::npos) << entry.path() << " left behind";
            EXPECT_FALSE(name.starts_with("Parche")) << entry.path() << " left behind";
        }
    }

    // How often nginx was asked for `path` ("/update/Parche2.zip"), from its request number `from` on.
    static int asked(const FolderServer& server, const std::string& path, std::size_t from = 0)
    {
        // `from` is cut to the number of lines, so the iterator cannot pass the end. The blank
        // after the path makes the match exact: a request for "/update/Parche2.dif.zip.sig" is not
        // counted as one for "/update/Parche2.dif.zip".
        const auto lines = server.requests();
        return static_cast<int>(std::count_if(
            lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end(),
            [&](const std::string& line) { return line.starts_with("GET " + path + " "); }));
    }

    // What each case of a table starts from: the player's client at version 1
    // and the companion as published (with its signature, when signed).
    void keepAsPublished()
    {
        // To be called once per test, after publish() and before any run: a second call would find
        // the copies there and copy_file would throw. The copies lie outside `www`, so nginx does
        // not serve them.
        fs::copy(client, scratch.path() / "cliente 1 del jugador", fs::copy_options::recursive);
        // The += works on a temporary copy of the path, so `companion` keeps its value and the
        // second name is Parche2.dif.zip.sig. Without a key there is no such file and it is passed
        // over.
        for (const fs::path& file : {companion, fs::path(companion) += ".sig"})
            if (fs::exists(file))
                fs::copy_file(file, scratch.path() / ("publicado " + file.filename().string()));
    }
    void backToPublished()
    {
        // Removed whole before copying, since a copy over it would leave behind the files that
        // version 2 added, such as the song.
        fs::remove_all(client);
        fs::copy(scratch.path() / "cliente 1 del jugador", client, fs::copy_options::recursive);
        // Brings back a file that a case deleted and overwrites one that it altered. What was
        // never kept, like the signature of an unsigned companion, is left out.
        for (const fs::path& file : {companion, fs::path(companion) += ".sig"})
            if (const fs::path kept = scratch.path() / ("publicado " + file.filename().string());
                fs::exists(kept))
                fs::copy_file(kept, file, fs::copy_options::overwrite_existing);
    }

    // The last run's first log line that announces the fallback, or an empty string when there was
    // none, which the tests take as "no fallback was reported".
    std::string fallbackLine() const
    {
        for (const std::string& line : view.only("log "))
            if (line.find("Se descargará la actualización completa") != std::string::npos)
                return line;
        return {};
    }

    // First of the members, as the paths below are built from it in the order they are declared;
    // `companion` in turn needs `www`.
    ScratchFolder scratch;
    fs::path version1 = scratch.path() / "cliente 1";
    fs::path version2 = scratch.path() / "cliente 2";
    fs::path www = scratch.path() / "www";
    fs::path companion = www / "update" / "Parche2.dif.zip";
    fs::path client = scratch.path() / "Cliente";
    RecordingUpdateView view;
};

// The plain case: an untouched client and an intact companion. The server's request list proves
// which way was taken, since the client's files would look the same after a full archive.
TEST_F(CompanionUpdateNetworkTest, TheCompanionAloneBringsTheClientToTheNextVersion)
{
    publish();
    FolderServer nginx(FolderServer::Kind::Nginx, www, scratch.path());
    ASSERT_TRUE(nginx.ready()) << "waited 10 s for nginx to take connections";
    ASSERT_EQ(run(nginx), CheckOutcome::Updated) << ::testing::PrintToString(view.only("log "));
    expectVersion2();
    EXPECT_EQ(asked(nginx, "/update/Parche2.dif.zip"), 1);
    EXPECT_EQ(asked(nginx, "/update/Parche2.zip"), 0) << "the full archive was not needed";
    EXPECT_EQ(fallbackLine(), "");
    EXPECT_TRUE(view.playEnabled());
    // The file record vouches for what the companion made, as for a full archive.
    const RecordRead record = readFileRecord(client);
    // The later lines read the record's entries, so a record that could not be read ends the test
    // here.
    ASSERT_EQ(record.state, RecordRead::State::Read);
    const RecordedFile* pack = record.record.find("Datos/mapas.pak");
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->patch, 2);
    // Compared with the digest of the operator's file, so the record must describe the new bytes
    // and not those of the base file.
    EXPECT_EQ(pack->sha256, sha256Of(fileText(version2 / "Datos/mapas.pak")));
    EXPECT_NE(record.record.find("Datos/música/Canción.ogg"), nullptr);
    EXPECT_TRUE(quickCheck(record.record, client).empty());
}

// Each case spoils one thing, on the client's side or the server's, and expects the same end:
// version 2 complete, by one download of Parche2.zip. The cases differ in what the log must say
// about the reason.
TEST_F(CompanionUpdateNetworkTest, AnythingTheCompanionCannotDoFallsBackToTheFullArchive)
{
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string lineHas; ///< in the fallback's line; empty: no line (no companion is no fault)
    };
    // The preparing functions only run in the loop further down, after publish(), so they may
    // speak of a companion that does not exist yet at this point.
    const std::vector<Case> cases = {
        {"a base file the player edited",
         [&] {
             std::string bytes = fileText(client / "Datos/mapas.pak");
             bytes[1000] = static_cast<char>(bytes[1000] ^ 0x5a);
             ScratchFolder::write(client / "Datos/mapas.pak", bytes);
         },
         "Datos/mapas.pak: el archivo de la versión anterior no tiene el SHA-256 del manifiesto"},
        {"a base file the player deleted", [&] { fs::remove(client / "Datos/mapas.pak"); },
         "Datos/mapas.pak: el archivo de la versión anterior no está"},
        {"no companion on the server", [&] { fs::remove(companion); }, ""},
        {"a damaged companion",
         [&] {
             // Inverts 64 bytes from a third of the way in. Inverting always changes a byte, and
             // the length stays the same. The case compares only the opening of the log line, not
             // the reason that follows it.
             std::string bytes = fileText(companion);
             for (std::size_t at = bytes.size() / 3; at < bytes.size() / 3 + 64; ++at)
                 bytes[at] = static_cast<char>(~bytes[at]);
             ScratchFolder::write(companion, bytes);
         },
         "Se descargará la actualización completa: "},
        {"a companion that is no zip", [&] { ScratchFolder::write(companion, "<html>no</html>"); },
         "no es un archivo zip"},
    };
    publish();
    keepAsPublished();
    // One server for all cases. It reads the files from `www`, so each case's change to the
    // companion shows at the next request.
    FolderServer nginx(FolderServer::Kind::Nginx, www, scratch.path());
    ASSERT_TRUE(nginx.ready()) << "waited 10 s for nginx to take connections";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The request list grows from case to case; counting from here leaves out the downloads of
        // the earlier ones.
        const std::size_t before = nginx.requests().size();
        // Must come before prepare(), or it would undo the very change the case is about.
        backToPublished();
        c.prepare();
        ASSERT_EQ(run(nginx), CheckOutcome::Updated) << ::testing::PrintToString(view.only("log "));
        expectVersion2();
        EXPECT_EQ(asked(nginx, "/update/Parche2.zip", before), 1);
        if (c.lineHas.empty())
            EXPECT_EQ(fallbackLine(), "");
        else
            EXPECT_NE(fallbackLine().find(c.lineHas), std::string::npos) << fallbackLine();
    }
}

// The same key pair serves both sides: the secret half signs at publishing, the public half is
// what the player's verifier holds. Each case must reach version 2, and the counts of requests
// tell whether the companion was used, refused after its download, or never asked for.
TEST_F(CompanionUpdateNetworkTest, SignedUpdatesTakeOnlyACompanionSignedByTheOperator)
{
    const signing::KeyPair pair = signing::generateKeyPair();
    const fs::path keyFile = scratch.path() / "clave";
    // The tool reads its key from a file, here as one line of Base64.
    ScratchFolder::write(keyFile, signing::toBase64(pair.secretKey.data(), pair.secretKey.size()) + "\n");
    publish(keyFile);
    signing::PatchSignatureVerifier verifier(signing::toBase64(pair.publicKey.data(), pair.publicKey.size()));

    struct Case {
        const char* what;
        std::function<void()> prepare;
        bool companionUsed;
        int companionDownloads;
    };
    const std::vector<Case> cases = {
        {"signed", [] {}, true, 1},
        // Without its signature it is not even downloaded.
        {"unsigned", [&] { fs::remove(fs::path(companion) += ".sig"); }, false, 0},
        {"altered after it was signed",
         [&] {
             std::string bytes = fileText(companion);
             // One inverted byte is enough. The .sig file stays as published, so it no longer fits
             // the companion; that shows only once the companion has been downloaded, hence one
             // download but no use.
             bytes[bytes.size() / 2] = static_cast<char>(~bytes[bytes.size() / 2]);
             ScratchFolder::write(companion, bytes);
         },
         false, 1},
    };
    keepAsPublished();
    FolderServer nginx(FolderServer::Kind::Nginx, www, scratch.path());
    ASSERT_TRUE(nginx.ready()) << "waited 10 s for nginx to take connections";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = nginx.requests().size();
        backToPublished();
        c.prepare();
        ASSERT_EQ(run(nginx, &verifier), CheckOutcome::Updated)
            << ::testing::PrintToString(view.only("log "));
        expectVersion2();
        EXPECT_EQ(asked(nginx, "/update/Parche2.dif.zip", before), c.companionDownloads);
        // Exactly one of the two ways must bring the update: when the companion is used the full
        // archive is not requested, and otherwise it is requested once.
        EXPECT_EQ(asked(nginx, "/update/Parche2.zip", before), c.companionUsed ? 0 : 1);
    }
}

} // namespace
