// A patch applied while it downloads: entries written aside as their bytes
// arrive, the client touched only once the complete archive is checked.
#include "modUnzip.h"

#include "EarlyStage.h"

#include "LittleEndian.h"
#include "ScratchFolder.h"
#include "WaitUntil.h"
#include "ZipFixture.h"
#include "support/SmallFileSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrova::testing;
using kestrova::updater::EarlyStage;
using kestrova::updater::EarlyStaging;
using kestrova::updater::stopReasonText;
using kestrova::updater::modUnzip::BeginEarlyStaging;
using kestrova::updater::modUnzip::Descomprimir;
using kestrova::updater::modUnzip::EarlyStagingReport;
using kestrova::updater::modUnzip::setEarlyStagingObserver;

namespace {

constexpr std::string_view kStagingPrefix = ".kestrova-unzip-";

// Overwrites the little-endian 32-bit field at `at`.
void put32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    std::string field;
    kestrova::bytes::put32(field, value);
    bytes.replace(at, field.size(), field);
}

// The archive without the directory record of `name`: its local header and
// data stay in the file, where only a reader going header by header meets them.
std::string withoutDirectoryRecord(std::string zip, const std::string& name)
{
    EXPECT_EQ(zip.find("PK\x06\x06"), std::string::npos) << "the fixture must not use Zip64";
    const std::size_t end = zip.rfind("PK\x05\x06");
    using kestrova::bytes::u16;
    using kestrova::bytes::u32;
    const std::uint32_t size = u32(zip, end + 12);
    const std::uint32_t offset = u32(zip, end + 16);
    for (std::size_t at = offset; at < offset + size;) {
        const std::size_t nameLength = u16(zip, at + 28);
        const std::size_t record = 46 + nameLength + u16(zip, at + 30) + u16(zip, at + 32);
        if (zip.substr(at + 46, nameLength) == name) {
            zip.erase(at, record);
            const std::size_t moved = end - record;
            const std::uint32_t entries = u16(zip, moved + 8) - 1u;
            put32(zip, moved + 8, entries | (entries << 16));
            put32(zip, moved + 12, size - static_cast<std::uint32_t>(record));
            return zip;
        }
        at += record;
    }
    ADD_FAILURE() << name << " is not in the directory";
    return zip;
}

// What the player sees of the client: everything but the hidden staging
// folders (whose lock Windows keeps from being read while it is held).
FolderSnapshot clientView(const fs::path& folder)
{
    FolderSnapshot view;
    for (const auto& item : fs::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (name.starts_with(kStagingPrefix))
            continue;
        if (!item.is_directory()) {
            view[name] = readBytes(item.path());
            continue;
        }
        view[name] = "folder";
        for (const auto& [path, what] : snapshotFolder(item.path()))
            view[name + "/" + path] = what;
    }
    return view;
}

class EarlyStagingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::setlocale(LC_ALL, "C.UTF-8");
        for (const fs::path& folder : {client, reference}) {
            fs::create_directories(folder / "Data");
            writeBytes(folder / "Juego.exe", "MZ old client");
            writeBytes(folder / "Data" / "old.txt", "old data");
        }
        writeBytes(download, "");
        setEarlyStagingObserver([this](const EarlyStagingReport& report) {
            if (report.used)
                kept = report.keptFiles;
            stopReason = report.stopReason;
        });
    }
    void TearDown() override { setEarlyStagingObserver({}); }

    // What a transfer does as bytes come, a piece at a time: appends them,
    // then says so.
    void arrive(std::string_view bytes)
    {
        for (std::size_t at = 0; at < bytes.size(); at += 4096) {
            const std::string_view piece = bytes.substr(at, 4096);
            std::ofstream(download, std::ios::binary | std::ios::app).write(piece.data(), piece.size());
            received += piece.size();
            early->bytesArrived(static_cast<std::int64_t>(received));
        }
    }

    // Starts writing aside a download of `total` bytes (those given when
    // none is said), lets `bytes` arrive and waits until `written` is.
    void stage(std::string_view bytes, const std::string& written, std::size_t total = 0)
    {
        early = BeginEarlyStaging(download, client);
        ASSERT_NE(early, nullptr);
        early->lengthKnown(static_cast<std::int64_t>(total > 0 ? total : bytes.size()));
        arrive(bytes);
        waitForStaged(written);
    }

    // Whether the early staging has written `relativePath` in its hidden folder.
    bool staged(const std::string& relativePath) const
    {
        for (const auto& item : fs::directory_iterator(client))
            if (item.path().filename().string().starts_with(kStagingPrefix) &&
                fs::exists(item.path() / "new" / relativePath))
                return true;
        return false;
    }
    void waitForStaged(const std::string& relativePath) const
    {
        ASSERT_TRUE(waitUntil([&] { return staged(relativePath); }, std::chrono::seconds(20)))
            << "waited 20 s for the early staging to write " << relativePath;
    }

    // Waits until the early staging has stopped reading by itself.
    void waitForItsEnd() const
    {
        const auto& stage = dynamic_cast<const EarlyStage&>(*early);
        ASSERT_TRUE(waitUntil([&] { return stage.endedByItself(); }, std::chrono::seconds(20)))
            << "waited 20 s for the early staging to stop by itself";
    }

    bool stagingLeft() const
    {
        for (const auto& item : fs::directory_iterator(client))
            if (item.path().filename().string().starts_with(kStagingPrefix))
                return true;
        return false;
    }

    // The rest of the download, and its end.
    void finish(std::string_view rest = {})
    {
        arrive(rest);
        early->downloadComplete();
        fs::rename(download, archive); // as the update check names a complete download
    }

    // The complete archive applied with the early staging's help, which then goes.
    bool apply(std::string& description)
    {
        const bool applied = Descomprimir(archive, client, description, *early);
        early.reset();
        return applied;
    }

    ScratchFolder temp;
    fs::path client = temp.path() / "client";
    fs::path reference = temp.path() / "reference"; // the same patch applied without it
    fs::path download = temp.path() / "Parche5.zip.part";
    fs::path archive = temp.path() / "Parche5.zip";
    std::unique_ptr<EarlyStaging> early;
    std::size_t received = 0;
    std::optional<std::size_t> kept;
    std::string stopReason;
};

TEST_F(EarlyStagingTest, EntriesAreWrittenAsTheyArriveAndThePatchLandsAsWithoutIt)
{
    std::vector<ZipEntrySpec> entries = {zipFile("Data/old.txt", "NEW DATA"), zipFile("Juego.exe", "MZ new"),
                                         zipFolder("Data/Vacia/")};
    std::string large;
    for (int i = 0; large.size() < 600 * 1024; ++i)
        large += std::to_string(i * 7919 % 104729) + ",";
    entries.push_back(zipFile("Data/Mapas/grande.map", large));
    for (int i = 0; i < 40; ++i)
        entries.push_back(
            zipFile("Sonidos/efecto" + std::to_string(i) + ".wav", std::string(500 + i, 'a' + i % 26)));
    entries.push_back(zipFile("Sonidos/ultimo.wav", "fin"));
    const fs::path built = temp.path() / "built.zip";
    writeZip(built, entries);
    const std::string bytes = readBytes(built);
    std::string description;
    ASSERT_TRUE(Descomprimir(built, reference, description)) << description;
    const FolderSnapshot before = clientView(client);

    const std::size_t half = bytes.size() / 2;
    stage(std::string_view(bytes).substr(0, half), "Data/Mapas/grande.map", bytes.size());
    EXPECT_EQ(clientView(client), before) << "the client changed before the archive was complete";

    finish(std::string_view(bytes).substr(half));
    waitForStaged("Sonidos/ultimo.wav");
    ASSERT_TRUE(apply(description)) << description;
    EXPECT_EQ(snapshotFolder(client), snapshotFolder(reference));
    EXPECT_EQ(kept, 44u) << "every file was written while the archive arrived";
    EXPECT_EQ(stopReason, stopReasonText(EarlyStage::StopReason::ReachedDirectory));
}

// Padding between entries and inside local headers: the reader going header
// by header reads on over it, and what it wrote is used.
TEST_F(EarlyStagingTest, PaddingBetweenAndInsideEntriesIsReadOver)
{
    const fs::path built = temp.path() / "built.zip";
    writeZip(built, {zipFile("Data/old.txt", "NEW DATA"), zipFile("Nueva/b.txt", std::string(100000, 'b')),
                     zipFile("Juego.exe", "MZ new client")});
    const std::string good = readBytes(built);
    const std::size_t second = good.find("PK\x03\x04", 4);
    const std::size_t third = good.find("PK\x03\x04", second + 4);
    std::string zipalign;
    for (const std::uint16_t value : {0xD935, 6, 4, 0, 0})
        kestrova::bytes::put16(zipalign, value);
    const struct {
        const char* what;
        std::string bytes;
    } layouts[] = {
        {"zeros before an entry", withBytesInserted(good, second, std::string(13, '\0'))},
        {"other bytes before an entry", withBytesInserted(good, third, "relleno PK\x01")},
        {"a zipalign field only in a local header", withLocalHeaderPadded(good, second, zipalign)},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.what);
        // Each layout over the client as it was.
        fs::remove_all(client);
        fs::remove_all(reference);
        received = 0;
        SetUp();
        writeBytes(built, layout.bytes);
        std::string description;
        ASSERT_TRUE(Descomprimir(built, reference, description)) << description;

        stage(std::string_view(layout.bytes).substr(0, layout.bytes.size() - 100), "Nueva/b.txt",
              layout.bytes.size());
        finish(std::string_view(layout.bytes).substr(layout.bytes.size() - 100));
        waitForItsEnd();
        ASSERT_TRUE(apply(description)) << description;
        EXPECT_EQ(snapshotFolder(client), snapshotFolder(reference));
        EXPECT_EQ(stopReason, stopReasonText(EarlyStage::StopReason::ReachedDirectory));
        EXPECT_EQ(kept, 3u) << "every file was written while the archive arrived";
    }
}

// Under the bare "C" locale the reader going header by header has no name
// for "Música/canción.txt": it stops there for its name, and the complete
// archive's extraction, which decodes names itself, writes the rest.
TEST_F(EarlyStagingTest, UnderTheCLocaleItStopsAtANameTheLocaleCannotHold)
{
    const fs::path built = temp.path() / "built.zip";
    writeZip(built,
             {zipFile("Juego.exe", "MZ new client"), zipFile("M\xC3\xBAsica/canci\xC3\xB3n.txt", "hola"),
              zipFile("Data/old.txt", "NEW DATA")});
    const std::string bytes = readBytes(built);
    std::string description;
    ASSERT_TRUE(Descomprimir(built, reference, description)) << description;

    struct CLocale {
        const std::string before = std::setlocale(LC_ALL, nullptr);
        CLocale() { std::setlocale(LC_ALL, "C"); }
        ~CLocale() { std::setlocale(LC_ALL, before.c_str()); }
    } cLocale;
    stage(std::string_view(bytes).substr(0, bytes.size() - 100), "Juego.exe", bytes.size());
    finish(std::string_view(bytes).substr(bytes.size() - 100));
    waitForItsEnd();
    ASSERT_TRUE(apply(description)) << description;
    EXPECT_EQ(snapshotFolder(client), snapshotFolder(reference));
    EXPECT_EQ(stopReason, stopReasonText(EarlyStage::StopReason::NameNotPlain));
    EXPECT_EQ(kept, 1u);
}

TEST_F(EarlyStagingTest, AnEntryTheDirectoryDoesNotListIsNeverPlaced)
{
    // "Nueva" is a folder the client lacks: it is placed whole, with
    // whatever the staging folder holds in it.
    const fs::path built = temp.path() / "built.zip";
    writeZip(built, {zipFile("Nueva/b.txt", "listed"), zipFile("Nueva/oculto.txt", "not listed"),
                     zipFile("Otra/x.txt", "not listed either"), zipFile("Data/a.txt", "listed too")});
    const std::string bytes =
        withoutDirectoryRecord(withoutDirectoryRecord(readBytes(built), "Nueva/oculto.txt"), "Otra/x.txt");
    writeBytes(built, bytes);
    std::string description;
    ASSERT_TRUE(Descomprimir(built, reference, description)) << description;
    ASSERT_FALSE(fs::exists(reference / "Nueva" / "oculto.txt"));

    stage(bytes, "Data/a.txt");
    ASSERT_TRUE(staged("Nueva/oculto.txt"));

    finish();
    ASSERT_TRUE(apply(description)) << description;
    EXPECT_EQ(snapshotFolder(client), snapshotFolder(reference));
    EXPECT_FALSE(fs::exists(client / "Otra"));
    EXPECT_EQ(kept, 2u);
}

TEST_F(EarlyStagingTest, ARefusedArchiveLeavesTheClientAsItWas)
{
    // The local header names another file than the directory lists: the
    // entries were written aside under the local name, and all of it goes.
    const fs::path built = temp.path() / "built.zip";
    writeZip(built, {zipFile("Data/old.txt", "NEW DATA"), zipFile("Juego.exe", "MZ new client")},
             {.store = true});
    std::string bytes = readBytes(built);
    bytes.replace(bytes.find("Juego.exe"), 9, "Malos.exe");
    const FolderSnapshot before = snapshotFolder(client);

    stage(bytes, "Malos.exe");
    std::string description;
    finish();
    EXPECT_FALSE(apply(description));
    EXPECT_FALSE(kept) << "what it wrote was not used";
    EXPECT_NE(description.find("entrada «Juego.exe» rechazada: el nombre"), std::string::npos) << description;
    EXPECT_EQ(snapshotFolder(client), before);
}

TEST_F(EarlyStagingTest, WhatOnlyTheDirectorySaysStillCounts)
{
    // The local header of "Data/enlace" looks like a plain file; the
    // directory says it is a link, which the extraction refuses.
    const fs::path built = temp.path() / "built.zip";
    writeZip(built, {zipFile("Data/a.txt", "a"), zipFile("Data/enlace", "../../fuera")}, {.store = true});
    std::string bytes = readBytes(built);
    const std::size_t record = bytes.rfind("PK\x01\x02");
    ASSERT_EQ(bytes.substr(record + 46, 11), "Data/enlace");
    ASSERT_EQ(static_cast<unsigned char>(bytes[record + 5]), 3u)
        << "the fixture's entries must be made on Unix";
    put32(bytes, record + 38, (0120777u << 16));
    writeBytes(built, bytes);
    std::string description;
    ASSERT_FALSE(Descomprimir(built, reference, description));
    ASSERT_NE(description.find("es un enlace"), std::string::npos) << description;
    const FolderSnapshot before = snapshotFolder(client);

    stage(bytes, "Data/enlace");
    finish();
    EXPECT_FALSE(apply(description));
    EXPECT_NE(description.find("es un enlace"), std::string::npos) << description;
    EXPECT_EQ(snapshotFolder(client), before);
}

TEST_F(EarlyStagingTest, DroppedBeforeTheDownloadEndsItLeavesNothing)
{
    const fs::path built = temp.path() / "built.zip";
    writeZip(built, {zipFile("Data/old.txt", "NEW DATA"), zipFile("Nueva/b.txt", std::string(100000, 'b')),
                     zipFile("Juego.exe", "MZ new client")});
    const std::string bytes = readBytes(built);
    const FolderSnapshot before = snapshotFolder(client);

    stage(std::string_view(bytes).substr(0, bytes.size() - 200), "Nueva/b.txt", bytes.size());
    // It waits for bytes that never come: a failed or cancelled download.
    early.reset();
    EXPECT_FALSE(stagingLeft());
    EXPECT_EQ(snapshotFolder(client), before);
}

// A patch applied while it downloads onto a nearly full disk: what is written
// aside never takes the room the rest of the download needs, and the patch
// that does not fit is refused for space, as on a fast link, before anything
// of it reaches the client.
TEST(EarlyStagingOnASmallDiskTest, TheDownloadKeepsItsRoomAndThePatchIsRefusedForSpace)
{
    kestrova::updater::testing::SmallFileSystem disk(4u << 20);
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    std::setlocale(LC_ALL, "C.UTF-8");
    ScratchFolder temp;
    const fs::path client = disk.path() / "client";
    fs::create_directories(client / "INIT");
    writeBytes(client / "Juego.exe", "MZ old client");
    const fs::path built = temp.path() / "built.zip";
    std::vector<ZipEntrySpec> entries;
    for (int i = 0; i < 6; ++i)
        entries.push_back(
            zipFile("Data/pack" + std::to_string(i) + ".dat", std::string(512 * 1024, 'a' + i)));
    writeZip(built, entries, {.store = true});
    const std::string bytes = readBytes(built);
    const FolderSnapshot before = snapshotFolder(client);

    // As a download of 8 MB/s writes it, on the client's disk.
    const fs::path download = client / "INIT" / "Parche5.zip.part";
    writeBytes(download, "");
    std::unique_ptr<EarlyStaging> early = BeginEarlyStaging(download, client);
    ASSERT_NE(early, nullptr);
    early->lengthKnown(static_cast<std::int64_t>(bytes.size()));
    std::size_t received = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 16 * 1024) {
        const std::string_view piece = std::string_view(bytes).substr(at, 16 * 1024);
        std::ofstream out(download, std::ios::binary | std::ios::app);
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        out.close();
        ASSERT_TRUE(out) << "the download ran out of disk at byte " << at
                         << " while entries were written aside";
        received += piece.size();
        early->bytesArrived(static_cast<std::int64_t>(received));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    early->downloadComplete();
    const fs::path archive = client / "INIT" / "Parche5.zip";
    fs::rename(download, archive);

    std::string stopReason;
    setEarlyStagingObserver(
        [&stopReason](const EarlyStagingReport& report) { stopReason = report.stopReason; });
    std::string description;
    EXPECT_FALSE(Descomprimir(archive, client, description, *early));
    setEarlyStagingObserver({});
    EXPECT_NE(description.find("no hay espacio suficiente en el disco para extraer"), std::string::npos)
        << description;
    EXPECT_EQ(stopReason, stopReasonText(EarlyStage::StopReason::NoRoom)) << "it stopped for another reason";
    early.reset();
    fs::remove(archive);
    EXPECT_EQ(snapshotFolder(client), before);
}

} // namespace
