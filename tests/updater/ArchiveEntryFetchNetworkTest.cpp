// The repair fetch against real servers on 127.0.0.1: nginx (ranges) and python3 -m http.server (none).
#include "ArchiveEntryFetch.h"

#include "FileDigest.h"
#include "FolderServer.h"
#include "NetworkTransfer.h"
#include "ScratchFolder.h"
#include "ThreadedWork.h"
#include "Utf8Path.h"
#include "ZipEntryUnpacker.h"
#include "ZipFixture.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>

namespace fs = std::filesystem;
using kestrova::testing::FolderServer;
using kestrova::testing::randomBytes;
using namespace kestrova::updater;
using kestrova::testing::readBytes;
using kestrova::testing::writeZip;
using kestrova::testing::zipFile;
using State = FetchedEntry::State;

namespace {

// One archive entry as the tests write it: a UTF-8 name with forward slashes, and the uncompressed
// bytes from which the wanted size and SHA-256 are computed.
struct Content {
    std::string name;
    std::string data;
};

class ArchiveEntryFetchNetworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The one call makes both the target folder and INIT inside it, which fetch() hands over
        // as the work folder.
        fs::create_directories(target / "INIT");
        fs::create_directories(www / "update");
        // Several MiB that do not compress ahead of the small files.
        files = {
            {"Data/mapa.pak", randomBytes(5 * 1024 * 1024, 1)},
            {"Música/canción.ogg", "ritmo " + randomBytes(20 * 1024, 2)},
            {"Data/texto.txt", std::string(300 * 1024, 'a') + "fin"},
        };
    }

    // Overwrites the archive under www/update, so the URL that fetch() asks for serves these
    // contents. Call it before a FolderServer starts on www, as the tests do.
    void publish(const std::vector<Content>& contents, kestrova::testing::ZipWriteOptions options = {})
    {
        std::vector<kestrova::testing::ZipEntrySpec> entries;
        for (const Content& content : contents)
            entries.push_back(zipFile(content.name, content.data));
        writeZip(www / "update" / "Parche7.zip", entries, options);
    }

    // Size and digest come from the fixture's own data, not from the published archive. An archive
    // with other bytes under the same name therefore fails against this record.
    WantedEntry wanted(std::size_t index) const
    {
        return {files[index].name, files[index].data.size(), sha256Of(files[index].data)};
    }

    // Turns the callback-driven fetch into a blocking call: qWaitFor keeps the Qt event loop
    // turning, so that network events are handled, until the callback fills the result or 30000 ms
    // have passed.
    EntryFetchResult fetch(const FolderServer& server, std::vector<WantedEntry> asked)
    {
        std::optional<EntryFetchResult> result;
        fetcher.start({server.url("update/Parche7.zip"), 7, target, target / "INIT"}, std::move(asked),
                      [&result](const EntryFetchResult& r) { result = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000))
            << "waited 30 s for the fetch from the server to end";
        if (!result) {
            // The callback holds a reference to the local result, so a fetch still running must be
            // cancelled before this function returns. The empty result has no entries, which makes
            // the callers' size assertions stop the test before they index into it.
            fetcher.cancel();
            return {};
        }
        return *result;
    }

    // Compares the regular files below the target, as relative UTF-8 paths with forward slashes,
    // with the exact set expected. Empty folders such as INIT do not count, but a piece of a
    // download left inside INIT does, since the work folder lies within the target.
    void expectNothingPlacedBut(const std::set<std::string>& kept)
    {
        std::set<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(target))
            if (entry.is_regular_file())
                found.insert(kestrova::utf8FromPath(fs::relative(entry.path(), target).generic_u8string()));
        EXPECT_EQ(found, kept);
    }

    // The order of these members matters: target and www are built from scratch, and fetcher takes
    // transfer and unpacker by reference. Members are destroyed in reverse, so the fetcher goes
    // before what it uses and the scratch folder goes last.
    ScratchFolder scratch;
    fs::path target = scratch.path() / "cliente";
    fs::path www = scratch.path() / "www";
    std::vector<Content> files;
    NetworkTransfer transfer;
    ZipEntryUnpacker unpacker;
    ThreadedWork background;
    ArchiveEntryFetch fetcher{transfer, unpacker};
};

TEST_F(ArchiveEntryFetchNetworkTest, OneFileOfALargeArchiveComesWithItsOwnBytesOnly)
{
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored" : "deflated");
        // The second round must start from an empty target, or the files placed by the first would
        // satisfy its checks.
        fs::remove_all(target);
        fs::create_directories(target / "INIT");
        publish(files, {.store = stored});
        FolderServer nginx(FolderServer::Kind::Nginx, www, scratch.path());
        ASSERT_TRUE(nginx.ready()) << "waited 10 s for nginx to take connections";
        fetcher.setBackgroundWork(&background);
        transfer.setUserAgent("Kestrova-prueba/1.0");

        const EntryFetchResult result = fetch(nginx, {wanted(1), wanted(2)});
        ASSERT_EQ(result.entries.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(result.entries[i].state, State::Fetched) << result.entries[i].reason;
        // The name has non-ASCII letters, so it goes through pathFromUtf8 instead of being joined
        // as a narrow string, whose encoding depends on the platform.
        EXPECT_EQ(readBytes(target / kestrova::pathFromUtf8(files[1].name)), files[1].data);
        EXPECT_EQ(readBytes(target / "Data/texto.txt"), files[2].data);
        EXPECT_FALSE(result.wholeArchive);
        // The two entries' compressed data, at most what they hold, plus the
        // tail and their local headers: the 5 MiB ahead of them never came.
        const std::int64_t compressedAtMost =
            static_cast<std::int64_t>(files[1].data.size() + files[2].data.size());
        // In numbers: 20486 + 307203 = 327689 bytes of content plus 12288 of allowance gives a
        // limit of 339977, far below the 5242880 bytes of mapa.pak. Fetching that entry by mistake
        // cannot slip under it.
        EXPECT_LT(result.bytesDownloaded, compressedAtMost + 12 * 1024);
        expectNothingPlacedBut({"Data/texto.txt", "Música/canción.ogg"});
    }
}

TEST_F(ArchiveEntryFetchNetworkTest, WhatTheServerCannotGiveIsReportedAndNothingOfItStays)
{
    std::vector<Content> others = files;
    others[1].data = "ritmo " + randomBytes(20 * 1024, 99); // same size, other bytes
    const struct {
        const char* what;
        bool published;
        std::vector<Content> archive;
        State state;
        const char* reason;
    } cases[] = {
        {"an archive no longer on the server", false, {}, State::Unavailable, "ya no está en el servidor"},
        {"an archive of the same names with other bytes", true, others, State::Refused, "SHA-256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case needs the archive to be absent, and the second must not find an older
        // one, so each round starts without it. The update folder itself stays.
        fs::remove_all(www / "update" / "Parche7.zip");
        if (c.published)
            publish(c.archive);
        FolderServer nginx(FolderServer::Kind::Nginx, www, scratch.path());
        ASSERT_TRUE(nginx.ready()) << "waited 10 s for nginx to take connections";
        const EntryFetchResult result = fetch(nginx, {wanted(1)});
        ASSERT_EQ(result.entries.size(), 1u);
        EXPECT_EQ(result.entries[0].state, c.state);
        EXPECT_NE(result.entries[0].reason.find(c.reason), std::string::npos) << result.entries[0].reason;
        // An empty set means that neither a refused file nor a downloaded piece remains; the empty
        // INIT folder is ignored.
        expectNothingPlacedBut({});
    }
}

TEST_F(ArchiveEntryFetchNetworkTest, AServerWithoutRangesGivesTheWholeArchiveOnce)
{
    publish(files);
    FolderServer python(FolderServer::Kind::PythonHttp, www, scratch.path());
    ASSERT_TRUE(python.ready()) << "waited 10 s for python3 -m http.server to take connections";
    fetcher.setBackgroundWork(&background);
    const EntryFetchResult result = fetch(python, {wanted(1)});
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_EQ(result.entries[0].state, State::Fetched) << result.entries[0].reason;
    EXPECT_EQ(readBytes(target / kestrova::pathFromUtf8(files[1].name)), files[1].data);
    EXPECT_TRUE(result.wholeArchive);
    // Equality, not a limit: the archive is counted once in full, and the first attempt at a range
    // adds nothing to the figure.
    EXPECT_EQ(result.bytesDownloaded,
              static_cast<std::int64_t>(fs::file_size(www / "update" / "Parche7.zip")));
    // An assertion and not an expectation, because the next check reads the first line.
    ASSERT_FALSE(result.logLines.empty());
    EXPECT_EQ(result.logLines[0],
              "El servidor no admite descargas parciales; se descarga la actualización 7 completa.");
    expectNothingPlacedBut({"Música/canción.ogg"});
}

} // namespace
