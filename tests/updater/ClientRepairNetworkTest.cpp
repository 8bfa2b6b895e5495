// The client heals itself: the whole engine (Qt Network, libarchive, the
// file record, the repair by ranges) against nginx and python3's
// http.server on 127.0.0.1, serving real patch archives.
#include "ClientFilesOnDisk.h"
#include "FileDigest.h"
#include "FileRecord.h"
#include "FolderServer.h"
#include "NetworkTransfer.h"
#include "RangeRepairFetch.h"
#include "ScratchFolder.h"
#include "ThreadedWork.h"
#include "UpdateCheck.h"
#include "ZipEntryUnpacker.h"
#include "ZipExtractor.h"
#include "ZipFixture.h"
#include "support/RecordingUpdateView.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace fs = std::filesystem;
using namespace kestrova::updater;
using kestrova::testing::FolderServer;
using kestrova::testing::randomBytes;
using kestrova::testing::readBytes;
using kestrova::testing::writeBytes;
using kestrova::testing::writeZip;
using kestrova::testing::zipFile;
using kestrova::updater::testing::RecordingUpdateView;

namespace {

// Each test gets a client folder at version 0 and a server folder with two patches, both under its
// own scratch folder. A test calls run() once to install everything, harms the client or the
// server's files, and calls run() again to see what the repair does. What one run passes to the
// next is what lies on disk, since the engine is built anew each time.
class ClientRepairNetworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(client / "INIT" / "GRAFICOS");
        fs::create_directories(www / "update");
        writeBytes(client / "INIT" / "Update.ini", " 0 \r\n");
        // The version on offer is 2 and the client's is 0, so the first run has both archives to
        // apply, in order: Juego.exe must end as patch 2's and not as "v1".
        writeBytes(www / "VEREXE.txt", "2\r\n");
        // Patch 1 brings a big pack file and the game; patch 2 a new game.
        writeZip(www / "update" / "Parche1.zip",
                 {zipFile("Datos/mapas.pak", pack), zipFile("Datos/Canción.ogg", song),
                  zipFile("Juego.exe", "v1")});
        writeZip(www / "update" / "Parche2.zip", {zipFile("Juego.exe", "game v2")});
        view.folder = client;
    }

    // Goes through one whole start of the updater and returns how it ended. Transfer, repair and
    // check are local objects, as in a program just started, so nothing kept in memory can hide a
    // fault in what was written to disk.
    CheckOutcome run(const FolderServer& server, UpdateCheck::FileCheck depth = UpdateCheck::FileCheck::Quick)
    {
        // The view outlives the run. Without this, logged() and view.only() would also find lines
        // of the run before.
        view.calls.clear();
        NetworkTransfer transfer;
        ZipExtractor extractor;
        ZipEntryUnpacker unpacker;
        ThreadedWork background;
        RangeRepairFetch fetch(transfer, unpacker);
        fetch.setBackgroundWork(&background);
        ClientFilesOnDisk files;
        UpdateCheck check(transfer, extractor, view);
        check.setBackgroundWork(&background);
        check.setRepair(&fetch, &files);
        check.setNextFileCheck(depth);
        std::optional<CheckOutcome> outcome;
        // EXPECT and not ASSERT here: gtest's ASSERT macros return without a value, which a
        // function returning a CheckOutcome cannot do.
        EXPECT_TRUE(check.start(server.url(""), client, [&](CheckOutcome o) { outcome = o; }));
        // The wait turns Qt's event loop, which the network replies need to arrive. It ends as
        // soon as the callback has stored an outcome.
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000))
            << "waited 30 s for the check to end";
        // A run that never ended comes back as Cancelled, so the caller's comparison with Updated
        // fails too and no empty optional is read.
        return outcome.value_or(CheckOutcome::Cancelled);
    }

    // Looks for a piece of text anywhere in the log lines of the last run, so a test need not
    // spell out the whole line or its colour.
    bool logged(const std::string& text) const
    {
        const auto logs = view.only("log ");
        return std::any_of(logs.begin(), logs.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    // The requests for patch archives since `from`.
    std::vector<std::string> archiveRequests(const FolderServer& server, std::size_t from) const
    {
        // The server's list holds the requests of every run so far. A caller notes its size before
        // a run and passes it as `from`; a `from` at or past the end gives an empty list.
        const auto all = server.requests();
        std::vector<std::string> picked;
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].find("/update/") != std::string::npos)
                picked.push_back(all[i]);
        return picked;
    }

    // Declared first because members are initialised in the order of declaration, and the two
    // paths below are built from it.
    ScratchFolder scratch;
    fs::path client = scratch.path() / "Cliente";
    fs::path www = scratch.path() / "www";
    // 3145728 bytes, the 3.15 MB of the repair question. Random bytes hardly compress, so what
    // travels is about as long as the file itself and the count of bytes sent means something.
    const std::string pack = randomBytes(3 * 1024 * 1024, 7);
    const std::string song = "canción " + randomBytes(100 * 1024, 8);
    RecordingUpdateView view;
};

// The first run installs version 2 and leaves the file record. The second finds no newer version,
// so whatever it asks of the archives is asked for the repair.
TEST_F(ClientRepairNetworkTest, AFileDeletedIsFetchedAgainWithOneRangeForItsBytesAtTheNextStart)
{
    FolderServer nginx(FolderServer::Kind::Nginx, www, scratch.path());
    ASSERT_TRUE(nginx.ready()) << "waited 10 s for nginx to take connections";
    ASSERT_EQ(run(nginx), CheckOutcome::Updated);
    EXPECT_EQ(readBytes(client / "Juego.exe"), "game v2");
    const RecordRead record = readFileRecord(client);
    ASSERT_EQ(record.state, RecordRead::State::Read);
    // Three files out of four entries: Juego.exe comes in both patches but has one place in the
    // record, under the later patch.
    EXPECT_EQ(record.record.size(), 3u);
    EXPECT_EQ(record.record.find("Juego.exe")->patch, 2);

    // An antivirus takes the song away.
    fs::remove(client / "Datos" / "Canción.ogg");
    // Taken after the installing run, whose whole downloads would otherwise count as part of the
    // repair.
    const std::size_t before = nginx.requests().size();
    ASSERT_EQ(run(nginx), CheckOutcome::Updated);
    EXPECT_EQ(readBytes(client / "Datos" / "Canción.ogg"), song);
    EXPECT_TRUE(logged("Falta el archivo Datos")) << ::testing::PrintToString(view.only("log "));
    EXPECT_TRUE(logged("1 archivo reparado."));
    EXPECT_TRUE(view.playEnabled());
    // The archive's end, then the entry's header and its data: never the pack file.
    const auto asked = archiveRequests(nginx, before);
    // With no requests at all the loop below would check nothing and pass.
    ASSERT_FALSE(asked.empty());
    std::int64_t sent = 0;
    // Each line must show a byte range, the status 206 (partial content) and, after its last
    // blank, the number of bytes sent, which is added up.
    for (const std::string& line : asked) {
        EXPECT_NE(line.find("/update/Parche1.zip \"bytes="), std::string::npos) << line;
        EXPECT_NE(line.find(" 206 "), std::string::npos) << line;
        sent += std::stoll(line.substr(line.rfind(' ') + 1));
    }
    // The song has 102409 bytes, so the limit is 118793: room for the archive's listing and
    // headers, but far too little for the 3 MiB pack file.
    EXPECT_LT(sent, static_cast<std::int64_t>(song.size()) + 16 * 1024) << ::testing::PrintToString(asked);
    // Nothing of the repair is left behind, and the record still holds.
    EXPECT_TRUE(quickCheck(readFileRecord(client).record, client).empty());
    for (const auto& entry : fs::recursive_directory_iterator(client))
        EXPECT_EQ(entry.path().filename().string().find("kestrova"), std::string::npos)
            << entry.path() << " left behind";
}

// The same damage is met twice, first by the quick check, which must miss it, and then by the full
// one, which must find it, ask the player and repair it.
TEST_F(ClientRepairNetworkTest, AFileEditedInPlaceIsFoundByTheFullCheckAndRestored)
{
    FolderServer nginx(FolderServer::Kind::Nginx, www, scratch.path());
    ASSERT_TRUE(nginx.ready()) << "waited 10 s for nginx to take connections";
    ASSERT_EQ(run(nginx), CheckOutcome::Updated);

    // A byte of the pack file changed, its size and time kept: only reading it tells.
    const fs::path packFile = client / "Datos" / "mapas.pak";
    // Read before the file is written, because writing changes it. The XOR below always alters the
    // byte and leaves the length alone, so size and time both match the record again.
    const auto time = fs::last_write_time(packFile);
    std::string edited = pack;
    edited[1000] = static_cast<char>(edited[1000] ^ 0x55);
    writeBytes(packFile, edited);
    fs::last_write_time(packFile, time);
    ASSERT_EQ(run(nginx), CheckOutcome::Updated);
    EXPECT_EQ(readBytes(packFile), edited) << "the quick look cannot see it";

    // The player's yes to the question asked before the repair. run() clears only the view's
    // calls, so an answer set here is still there when the question comes.
    view.retryAnswers = {true};
    ASSERT_EQ(run(nginx, UpdateCheck::FileCheck::Full), CheckOutcome::Updated);
    EXPECT_EQ(readBytes(packFile), pack);
    ASSERT_EQ(view.only("repair? ").size(), 1u);
    EXPECT_NE(view.only("repair? ").front().find("1 archivo dañado; se descargarán hasta 3.15 MB."),
              std::string::npos)
        << view.only("repair? ").front();
    // Looked for in two pieces, which leaves open how the path after "Datos" is written.
    EXPECT_TRUE(logged("El archivo Datos"));
    EXPECT_TRUE(logged("está dañado."));
    EXPECT_TRUE(logged("1 archivo reparado."));
}

// Two repairs that cannot succeed, one after the other: first the archive holds other bytes than
// those recorded, then it is gone. Both times the run must still end as Updated with the game on
// offer.
TEST_F(ClientRepairNetworkTest, AServerThatSendsOtherBytesIsRefusedAndTheFileKeptAsItWas)
{
    FolderServer nginx(FolderServer::Kind::Nginx, www, scratch.path());
    ASSERT_TRUE(nginx.ready()) << "waited 10 s for nginx to take connections";
    ASSERT_EQ(run(nginx), CheckOutcome::Updated);
    fs::remove(client / "Datos" / "Canción.ogg");
    // The server's archive now holds another song under the same name.
    writeZip(www / "update" / "Parche1.zip",
             {zipFile("Datos/mapas.pak", pack),
              zipFile("Datos/Canción.ogg", "canción " + randomBytes(100 * 1024, 9)),
              zipFile("Juego.exe", "v1")});
    ASSERT_EQ(run(nginx), CheckOutcome::Updated);
    // The file was missing before the repair, so "as it was" means still missing: the other song
    // must not be put in its place.
    EXPECT_FALSE(fs::exists(client / "Datos" / "Canción.ogg"));
    EXPECT_TRUE(logged("No se pudo reparar Datos")) << ::testing::PrintToString(view.only("log "));
    EXPECT_TRUE(logged("Quedan 1 archivos del cliente sin reparar: el juego puede fallar."));
    EXPECT_TRUE(view.playEnabled());

    // An archive gone from the server: the file named, the game still offered.
    fs::remove(www / "update" / "Parche1.zip");
    // The song is still missing after the failed attempt, so this run finds it again and tries
    // again.
    ASSERT_EQ(run(nginx), CheckOutcome::Updated);
    EXPECT_TRUE(logged("No se pudo reparar Datos"));
    EXPECT_TRUE(view.playEnabled());
}

// Python's http.server ignores the Range header and answers with the whole file, so the repair has
// to take the pack file out of a complete Parche1.zip.
TEST_F(ClientRepairNetworkTest, AServerWithoutRangesGivesTheWholeArchiveAndTheLogSaysSo)
{
    FolderServer python(FolderServer::Kind::PythonHttp, www, scratch.path());
    ASSERT_TRUE(python.ready()) << "waited 10 s for python3's http.server to take connections";
    ASSERT_EQ(run(python), CheckOutcome::Updated);
    fs::remove(client / "Datos" / "mapas.pak");
    ASSERT_EQ(run(python), CheckOutcome::Updated);
    EXPECT_EQ(readBytes(client / "Datos" / "mapas.pak"), pack);
    EXPECT_TRUE(logged("El servidor no admite descargas parciales"))
        << ::testing::PrintToString(view.only("log "));
    EXPECT_TRUE(logged("1 archivo reparado."));
    // The whole archive was needed just for this repair and must not stay in the client's INIT
    // folder.
    EXPECT_FALSE(fs::exists(client / "INIT" / "Parche1.zip.completo"));
}

} // namespace
