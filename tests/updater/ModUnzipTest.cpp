#include "modUnzip.h"

#include "LittleEndian.h"

#include "DiskSpace.h"
#include "FileExchange.h"
#include "FileRecord.h"
#include "ScratchFolder.h"
#include "Utf8Path.h"
#include "ZipFixture.h"
#include "support/SmallFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrova::testing;
using kestrova::updater::exchangeFiles;
using kestrova::updater::fileIdentity;
using kestrova::updater::modUnzip::CleanLeftovers;
using kestrova::updater::modUnzip::Descomprimir;
using kestrova::updater::modUnzip::setAfterMoveObserver;
using kestrova::updater::modUnzip::setSwapAllowed;

namespace {

class ModUnzipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As in the program, where Qt takes the locale from the environment;
        // under the bare "C" locale libarchive cannot convert non-ASCII names.
        std::setlocale(LC_ALL, "C.UTF-8");
        fs::create_directories(client / "Data");
        fs::create_directories(outside);
        writeBytes(client / "Juego.exe", "MZ old client");
        writeBytes(client / "Data" / "old.txt", "old data");
    }

    void expectFailureLeavesClientAsItWas(const std::string& expectedInDescription)
    {
        const FolderSnapshot before = snapshotFolder(client);
        std::string description;
        EXPECT_FALSE(Descomprimir(archive, client, description));
        EXPECT_NE(description.find(expectedInDescription), std::string::npos) << description;
        EXPECT_EQ(snapshotFolder(client), before) << "description: " << description;
        EXPECT_TRUE(fs::is_empty(outside)) << "something was written outside the client";
    }

    ScratchFolder temp;
    fs::path client = temp.path() / "client";
    fs::path outside = temp.path() / "outside";
    fs::path archive = temp.path() / "Parche5.zip";
};

// The bytes of a little-endian 32-bit field of a zip record.
void putLittleEndian32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::size_t findOnce(const std::string& bytes, const std::string& what)
{
    const std::size_t at = bytes.find(what);
    EXPECT_NE(at, std::string::npos) << "fixture lacks " << what;
    return at;
}

TEST_F(ModUnzipTest, ExtractsFoldersAndWindowsNamesOverTheClient)
{
    writeZip(archive, {
                          zipFolder("./"),
                          zipFile("Data\\Local\\file.bmp", "BM bitmap bytes"),
                          zipFile("Data/Local\\Mixed\\mixed.bmp", "mixed separators"),
                          zipFile("Música/canción.ogg", "non-ASCII name"),
                          zipFolder("Data/Local/Sub/"),
                          zipFile("Empty\\", ""),
                          zipFile("Juego.exe", "MZ new client"),
                          zipFile("zero.bin", ""),
                          zipFile("Data/Big/big.dat", std::string(3 << 20, 'x') + "end"),
                      });
    std::string description;
    ASSERT_TRUE(Descomprimir(archive, client, description)) << description;
    EXPECT_TRUE(description.empty());

    EXPECT_EQ(readBytes(client / "Data" / "Local" / "file.bmp"), "BM bitmap bytes");
    EXPECT_EQ(readBytes(client / "Data" / "Local" / "Mixed" / "mixed.bmp"), "mixed separators");
    EXPECT_EQ(readBytes(client / fs::path(u8"Música") / fs::path(u8"canción.ogg")), "non-ASCII name");
    EXPECT_TRUE(fs::is_directory(client / "Data" / "Local" / "Sub"));
    EXPECT_TRUE(fs::is_directory(client / "Empty"));
    EXPECT_EQ(readBytes(client / "Juego.exe"), "MZ new client");
    EXPECT_EQ(readBytes(client / "zero.bin"), "");
    EXPECT_EQ(readBytes(client / "Data" / "Big" / "big.dat"), std::string(3 << 20, 'x') + "end");
    EXPECT_EQ(readBytes(client / "Data" / "old.txt"), "old data");
    // Backslashes separate folders; no name keeps one (on Linux it could).
    for (const auto& item : fs::recursive_directory_iterator(client))
        EXPECT_EQ(item.path().filename().u8string().find(u8'\\'), std::u8string::npos) << item.path();

    std::vector<std::string> topLevel;
    for (const auto& item : fs::directory_iterator(client))
        topLevel.push_back(item.path().filename().string());
    std::sort(topLevel.begin(), topLevel.end());
    EXPECT_EQ(topLevel, (std::vector<std::string>{"Data", "Empty", "Juego.exe", "Música", "zero.bin"}))
        << "the staging folder must be gone";
}

// Enough files of mixed sizes that the extraction's workers share them out;
// each file's bytes start with its own name, so damage can be aimed at one.
std::vector<ZipEntrySpec> manyFiles(const std::string& version)
{
    std::vector<ZipEntrySpec> entries;
    for (int i = 0; i < 120; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Data/Pack%d/f%03d.dat", i % 4, i);
        const std::size_t size = i % 10 == 3 ? (512 << 10) : 100 + 37 * static_cast<std::size_t>(i);
        std::string data = std::string(name) + " " + version + " ";
        while (data.size() < size)
            data += static_cast<char>('a' + (data.size() * 7 + static_cast<std::size_t>(i)) % 26);
        entries.push_back(zipFile(name, data));
    }
    entries.push_back(zipFile("Data/old.txt", "new data " + version));
    return entries;
}

TEST_F(ModUnzipTest, ManyFilesLandWholeOverTheClient)
{
    const auto entries = manyFiles("v2");
    for (const auto& e : manyFiles("v1"))
        if (e.name.starts_with("Data/Pack1/") || e.name.starts_with("Data/Pack3/")) {
            fs::create_directories((client / e.name).parent_path());
            writeBytes(client / e.name, e.data); // half of them replace existing files
        }
    writeZip(archive, entries);
    std::string description;
    ASSERT_TRUE(Descomprimir(archive, client, description)) << description;
    for (const auto& e : entries)
        EXPECT_EQ(readBytes(client / e.name), e.data) << e.name;
    for (const auto& item : fs::directory_iterator(client))
        EXPECT_FALSE(item.path().filename().string().starts_with(".")) << "left behind: " << item.path();
}

// Whichever worker meets a damaged file, and whatever the others were doing
// then, nothing of the patch stays, and the failure named is the archive's first.
TEST_F(ModUnzipTest, ADamagedFileAmongManyLeavesTheClientAsItWas)
{
    for (const auto& e : manyFiles("v1"))
        if (e.name.starts_with("Data/Pack2/")) {
            fs::create_directories((client / e.name).parent_path());
            writeBytes(client / e.name, e.data);
        }
    const auto entries = manyFiles("v2");
    writeZip(archive, entries, {.store = true});
    const std::string good = readBytes(archive);
    const struct {
        const char* what;
        std::vector<int> damaged;
        std::string expected;
    } cases[] = {
        {"first file", {0}, "«Data/Pack0/f000.dat»: datos dañados"},
        {"a large file in the middle", {53}, "«Data/Pack1/f053.dat»: datos dañados"},
        {"last file", {120}, "«Data/old.txt»: datos dañados"},
        {"two files, the later one large", {61, 93}, "«Data/Pack1/f061.dat»: datos dañados"},
        {"two files, the earlier one large", {43, 44}, "«Data/Pack3/f043.dat»: datos dañados"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        for (const int k : c.damaged) {
            // The data follows the local header, which names the file too.
            const std::string& data = entries.at(static_cast<std::size_t>(k)).data;
            const std::size_t at = findOnce(bytes, data.substr(0, 40));
            bytes.at(at + data.size() - 1) ^= 0x20;
        }
        writeBytes(archive, bytes);
        expectFailureLeavesClientAsItWas(c.expected);
    }
}

// A replaced file goes in one step: swapped with the new one where the
// system swaps two names, or (as on Windows) renamed over by it once it has
// its set-aside name as a second one. Either way a later failure must put
// it back.
TEST_F(ModUnzipTest, AFailureAfterFilesWereReplacedInOneStepPutsTheOldOnesBack)
{
    std::error_code error;
    writeBytes(temp.path() / "a", "a");
    writeBytes(temp.path() / "b", "b");
    const auto identityOfA = fileIdentity(temp.path() / "a");
    const bool swaps = exchangeFiles(temp.path() / "a", temp.path() / "b", error);
    if (swaps) {
        EXPECT_EQ(readBytes(temp.path() / "a"), "b");
        EXPECT_EQ(readBytes(temp.path() / "b"), "a");
        ASSERT_TRUE(identityOfA.has_value());
        EXPECT_EQ(fileIdentity(temp.path() / "b"), identityOfA) << "the identity goes with the file";
    }
    struct Reset {
        ~Reset()
        {
            setAfterMoveObserver({});
            setSwapAllowed(true);
        }
    } reset;
    for (const bool swap : {true, false}) {
        if (swap && !swaps) {
            std::printf("no swap in one step here: %s\n", error.message().c_str());
            continue;
        }
        SCOPED_TRACE(swap ? "swapped" : "renamed over a second name");
        setSwapAllowed(swap);
        writeZip(archive, {zipFile("Juego.exe", "MZ new"), zipFile("Data/old.txt", "new data"),
                           zipFile("Data/new.txt", "new")});
        // Once Juego.exe is in, the staged Data/old.txt goes missing.
        setAfterMoveObserver([this, swap](std::size_t move) {
            if (move != 1)
                return;
            for (const auto& entry : fs::directory_iterator(client))
                if (entry.path().filename().string().starts_with(".kestrova-unzip-")) {
                    // Where the replaced file waits tells the way it went.
                    const fs::path waits =
                        swap ? entry.path() / "new" / "Juego.exe" : entry.path() / "old" / "1";
                    EXPECT_EQ(readBytes(waits), "MZ old client");
                    EXPECT_EQ(readBytes(client / "Juego.exe"), "MZ new");
                    fs::remove(entry.path() / "new" / "Data" / "old.txt");
                }
        });
        expectFailureLeavesClientAsItWas("no se pudo colocar");
    }
}

// The program files a patch placed are reported, for the look a few
// seconds later at what an antivirus may have taken away.
TEST_F(ModUnzipTest, ReportsTheProgramFilesItPlaced)
{
    writeZip(archive, {zipFile("Juego.exe", "MZ new"), zipFile("Data/old.txt", "new data"),
                       zipFile("Bin/Motor.DLL", "MZ engine"), zipFile("Bin/", "")});
    kestrova::updater::ApplyReport report;
    ASSERT_TRUE(Descomprimir(archive, client, report, nullptr, {})) << report.description;
    EXPECT_FALSE(report.heldOpen);
    EXPECT_EQ(report.programsPlaced, (std::vector<std::string>{"Juego.exe", "Bin/Motor.DLL"}));
}

// Writes `entries`, named with ASCII stand-ins (which carry no UTF-8 flag),
// then gives each stand-in its raw bytes, of the same length, in the local
// header and the directory alike.
void writeZipWithRawNames(const fs::path& archive, const std::vector<ZipEntrySpec>& entries,
                          const std::vector<std::pair<std::string, std::string>>& rawNames)
{
    writeZip(archive, entries);
    std::string bytes = readBytes(archive);
    for (const auto& [standIn, raw] : rawNames) {
        int replaced = 0;
        for (std::size_t at = bytes.find(standIn); at != std::string::npos; at = bytes.find(standIn, at)) {
            bytes.replace(at, standIn.size(), raw);
            ++replaced;
        }
        EXPECT_EQ(replaced, 2) << standIn << " in the local header and the directory";
    }
    writeBytes(archive, bytes);
}

// Windows' compressed folders and older tools store names in the OEM code
// page without the UTF-8 flag; such a patch applies under any locale, with
// the name the operator saw. (The Spanish letters have the same bytes in
// code pages 437 and 850.)
TEST_F(ModUnzipTest, NamesWithoutTheUtf8FlagAreReadInTheOemCodePage)
{
    // Written with ASCII stand-ins of the same length, which carry no flag,
    // then given the OEM bytes in the local headers and the directory alike.
    writeZipWithRawNames(archive,
                         {zipFile("CanciQn.txt", "cancion"), zipFile("EspaQa/QQ.dat", "espana"),
                          zipFile("Data/old.txt", "ascii")},
                         {{"CanciQn.txt", "Canci\xA2n.txt"},
                          {"EspaQa/QQ.dat", "Espa\xA4"
                                            "a/\xA5\x81.dat"}});

    std::string description;
    ASSERT_TRUE(Descomprimir(archive, client, description)) << description;
    EXPECT_EQ(readBytes(client / fs::path(u8"Canción.txt")), "cancion");
    EXPECT_EQ(readBytes(client / fs::path(u8"España") / fs::path(u8"Ñü.dat")), "espana");
    EXPECT_EQ(readBytes(client / "Data" / "old.txt"), "ascii");
}

// Info-ZIP's zip 3.0 on Linux writes UTF-8 names without the flag: they land
// under the name the operator gave, not as code page 437 read of its bytes.
TEST_F(ModUnzipTest, NamesWithoutTheUtf8FlagThatAreUtf8AreReadAsUtf8)
{
    writeZipWithRawNames(
        archive, {zipFile("Datos/CanciQQn del QQandQQ QQ.txt", "cancion"), zipFile("CanciQn.txt", "oem")},
        {{"Datos/CanciQQn del QQandQQ QQ.txt",
          "Datos/Canci\xC3\xB3n del \xC3\xB1\x61nd\xC3\xBA \xC3\x93.txt"},
         {"CanciQn.txt", "Canci\xA2n.txt"}}); // not UTF-8: the OEM code page still

    std::string description;
    ASSERT_TRUE(Descomprimir(archive, client, description)) << description;
    EXPECT_EQ(readBytes(client / "Datos" / fs::path(u8"Canción del ñandú Ó.txt")), "cancion");
    EXPECT_EQ(readBytes(client / fs::path(u8"Canción.txt")), "oem");
}

// An Info-ZIP Unicode Path field renames an entry even when its stored name
// is plain ASCII: the entry lands under that name, as other tools place it.
TEST_F(ModUnzipTest, AUnicodePathFieldNamesTheEntryEvenOverAnAsciiName)
{
    ForgedEntry renamed = forgedFile("Data/mapa.dat", "map");
    renamed.local.extra = renamed.listed.extra = unicodePathField("Data/mapa.dat", "Data/Mapa nuevo.dat");
    writeBytes(archive, forgedZip({renamed}));
    std::string description;
    ASSERT_TRUE(Descomprimir(archive, client, description)) << description;
    EXPECT_EQ(readBytes(client / "Data" / "Mapa nuevo.dat"), "map");
    EXPECT_FALSE(fs::exists(client / "Data" / "mapa.dat"));
}

// Bytes that belong to no entry, and local headers longer than their name
// and fields need: aligning tools (zipalign) and some writers leave them,
// and tools that read the directory apply such an archive. Each layout over
// archives read each way: Deflate entries with their sizes after the data,
// Stored ones likewise (the library walks every header), Stored ones with
// their sizes in the header (each file from its own header; the large one
// through the library, the small ones in one piece).
TEST_F(ModUnzipTest, AppliesArchivesWithPaddingBetweenAndInsideEntries)
{
    using kestrova::bytes::put16;
    std::string large;
    for (int i = 0; large.size() < (1200 << 10); ++i)
        large += std::to_string(i * 7919 % 104729) + ",";
    const std::vector<ZipEntrySpec> entries = {zipFile("Juego.exe", "MZ new client"),
                                               zipFile("Data/old.txt", large),
                                               zipFile("Data/new.txt", "new")};
    std::vector<std::pair<const char*, std::string>> archives;
    for (const bool store : {false, true}) {
        writeZip(archive, entries, {.store = store});
        archives.emplace_back(store ? "stored, sizes after the data" : "deflated", readBytes(archive));
    }
    std::vector<ForgedEntry> forged;
    for (const ZipEntrySpec& entry : entries)
        forged.push_back(forgedFile(entry.name, entry.data));
    archives.emplace_back("stored, sizes in the header", forgedZip(forged));

    // Android's zipalign field: the alignment, then zeros.
    std::string zipalign;
    put16(zipalign, 0xD935);
    put16(zipalign, 6);
    put16(zipalign, 4);
    zipalign.append(4, '\0');
    std::string unknownZeros;
    put16(unknownZeros, 0x4B56);
    put16(unknownZeros, 10);
    unknownZeros.append(10, '\0');
    for (const auto& [kind, zip] : archives) {
        const std::size_t second = zip.find("PK\x03\x04", 4);
        const std::size_t third = zip.find("PK\x03\x04", second + 4);
        const struct {
            const char* what;
            std::string bytes;
        } layouts[] = {
            {"zeros before the second entry", withBytesInserted(zip, second, std::string(13, '\0'))},
            {"other bytes before the third entry",
             withBytesInserted(zip, third, "relleno de alineaci\xC3\xB3n PK\x01")},
            {"zeros before the directory",
             withBytesInserted(zip, zip.find("PK\x01\x02"), std::string(7, '\0'))},
            {"a zipalign field only in a local header", withLocalHeaderPadded(zip, second, zipalign)},
            {"a local header padded with zeros", withLocalHeaderPadded(zip, second, std::string(9, '\0'))},
            {"an unknown field of zeros only in a local header",
             withLocalHeaderPadded(zip, third, unknownZeros)},
        };
        for (const auto& layout : layouts) {
            SCOPED_TRACE(std::string(kind) + ": " + layout.what);
            writeBytes(archive, layout.bytes);
            std::string description;
            ASSERT_TRUE(Descomprimir(archive, client, description)) << description;
            EXPECT_EQ(readBytes(client / "Juego.exe"), "MZ new client");
            EXPECT_EQ(readBytes(client / "Data" / "old.txt"), large);
            EXPECT_EQ(readBytes(client / "Data" / "new.txt"), "new");
            fs::remove(client / "Data" / "new.txt");
        }
    }
}

// Under the bare "C" locale (LANG=C) names are read as the archive stores
// them and decoded as under any other: the library's conversion to the
// locale's character set, which cannot hold "ú", takes no part.
TEST_F(ModUnzipTest, NamesAreReadAsUnderAnyLocaleUnderTheCLocale)
{
    const std::string music = "M\xC3\xBAsica/canci\xC3\xB3n.txt";
    std::vector<std::pair<const char*, std::string>> archives;
    writeZip(archive, {zipFile(music, "flagged"), zipFile("Data/new.txt", "new")});
    archives.emplace_back("UTF-8 flag", readBytes(archive));
    writeZipWithRawNames(archive, {zipFile("MQsica/canciQn.txt", "oem"), zipFile("Data/new.txt", "new")},
                         {{"MQsica/canciQn.txt", "M\xA3sica/canci\xA2n.txt"}});
    archives.emplace_back("OEM code page", readBytes(archive));
    writeZipWithRawNames(archive,
                         {zipFile("MQQsica/canciQQn.txt", "unflagged"), zipFile("Data/new.txt", "new")},
                         {{"MQQsica/canciQQn.txt", music}});
    archives.emplace_back("UTF-8 without the flag", readBytes(archive));
    ForgedEntry renamed = forgedFile("Musica/cancion.txt", "unicode path");
    renamed.local.extra = renamed.listed.extra = unicodePathField("Musica/cancion.txt", music);
    archives.emplace_back("Unicode Path field", forgedZip({renamed, forgedFile("Data/new.txt", "new")}));

    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const auto& [what, bytes] : archives) {
        SCOPED_TRACE(what);
        writeBytes(archive, bytes);
        std::string description;
        std::setlocale(LC_ALL, "C");
        const bool applied = Descomprimir(archive, client, description);
        std::setlocale(LC_ALL, before.c_str());
        // The archive is not at fault, whatever happens to a name.
        EXPECT_EQ(description.find("zip completo"), std::string::npos) << description;
        if (!applied) {
            ADD_FAILURE() << description;
            continue;
        }
        EXPECT_TRUE(fs::exists(client / kestrova::pathFromUtf8(music))) << description;
        EXPECT_EQ(readBytes(client / "Data" / "new.txt"), "new");
        fs::remove_all(client / kestrova::pathFromUtf8("M\xC3\xBAsica"));
        fs::remove(client / "Data" / "new.txt");
    }
}

TEST_F(ModUnzipTest, ReplacesReadOnlyFilesAndKeepsTheArchiveDate)
{
    writeBytes(client / "Data" / "locked.dat", "old locked");
    fs::permissions(client / "Data" / "locked.dat", fs::perms::owner_read | fs::perms::group_read);
    writeZip(archive, {zipFile("Data/locked.dat", "new locked")});

    std::string description;
    ASSERT_TRUE(Descomprimir(archive, client, description)) << description;
    EXPECT_EQ(readBytes(client / "Data" / "locked.dat"), "new locked");
    // The fresh file carries the writer's usual permissions, not the old read-only ones.
    EXPECT_NE(fs::status(client / "Data" / "locked.dat").permissions() & fs::perms::owner_write,
              fs::perms::none);
    const auto stored = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(1700000000));
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(fs::last_write_time(client / "Data" / "locked.dat")),
              std::chrono::floor<std::chrono::seconds>(stored));
}

TEST_F(ModUnzipTest, RefusesEntriesThatWouldLandOutsideTheClient)
{
    const std::string absolute = (outside / "abs.txt").string();
    const std::vector<std::string> names = {
        "../x.txt", "a/../../x.txt", "..\\x.txt", "sub/..\\..\\x.txt", "../outside/x.txt",
        absolute,   "C:\\x.txt",     "c:x.txt",   "//host/share/x",    "\\\\host\\share\\x",
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        writeZip(archive, {zipFile("Juego.exe", "MZ new"), zipFile(name, "escaped"), zipFile("z.txt", "z")});
        expectFailureLeavesClientAsItWas("rechazada");
    }
}

// A patch that plants what the program keeps for itself is refused whole,
// and the next start finds nothing of it to carry out.
TEST_F(ModUnzipTest, RefusesThePlantingOfTheProgramsOwnFiles)
{
    fs::create_directories(client / "INIT");
    writeBytes(client / "INIT" / "Update.ini", "[INFO]\nActualizacion=4\n");
    const std::string journal = "0\tJuego.exe\n0\tData\n";
    const std::vector<std::vector<ZipEntrySpec>> archives = {
        {zipFile("Juego.exe", "MZ new"), zipFile(".kestrova-unzip-00000000deadbeef/journal", journal),
         zipFile(".kestrova-unzip-00000000deadbeef/new/x", "x")},
        {zipFile("Juego.exe", "MZ new"), zipFile(".KESTROVA-UNZIP-00000000DEADBEEF\\JOURNAL", journal)},
        {zipFile("Data/.kestrova-unzip-copia-old.txt", "half a copy")},
        {zipFile("Juego.exe", "MZ new"), zipFile("init/update.INI", "[INFO]\nActualizacion=99\n")},
        {zipFile("INIT/patchwarden.log", "forged"), zipFile("INIT/Parche6.zip.part", "forged")},
    };
    for (const auto& entries : archives) {
        SCOPED_TRACE(entries.back().name);
        writeZip(archive, entries);
        expectFailureLeavesClientAsItWas("nombre reservado para los archivos del propio programa");
        const FolderSnapshot before = snapshotFolder(client);
        CleanLeftovers(client);
        EXPECT_EQ(snapshotFolder(client), before);
    }
}

TEST_F(ModUnzipTest, RefusesLinksAndWhatWouldBeWrittenThroughThem)
{
    for (const std::string& target : {outside.string(), std::string(".."), std::string("Data")}) {
        SCOPED_TRACE(target);
        writeZip(archive, {zipFile("Juego.exe", "MZ new"), zipSymlink("link", target),
                           zipFile("link/evil.txt", "through the link")});
        expectFailureLeavesClientAsItWas("es un enlace");
    }
}

TEST_F(ModUnzipTest, RefusesNamesThatCollideOnWindows)
{
    const std::vector<std::vector<ZipEntrySpec>> archives = {
        {zipFile("Juego.exe", "one"), zipFile("Juego.exe", "two")},
        {zipFile("Juego.exe", "one"), zipFile("JUEGO.EXE", "two")},
        {zipFile("Data\\x.txt", "one"), zipFile("Data/x.txt", "two")},
        {zipFile("Data/Canción.txt", "one"), zipFile("data/CANCIÓN.txt", "two")},
        {zipFile("Pack", "file"), zipFile("Pack/x.txt", "inside a file")},
        {zipFile("Pack/x.txt", "inside"), zipFile("pack", "file over a folder")},
        {zipFolder("Pack/"), zipFile("Pack", "file over a folder")},
    };
    for (const auto& entries : archives) {
        SCOPED_TRACE(entries.back().name);
        writeZip(archive, entries);
        expectFailureLeavesClientAsItWas("rechazada");
    }
}

TEST_F(ModUnzipTest, RepeatedFolderEntriesAreHarmless)
{
    writeZip(archive, {zipFolder("Data/"), zipFile("Data/a.txt", "a"), zipFolder("data/")});
    std::string description;
    EXPECT_TRUE(Descomprimir(archive, client, description)) << description;
    EXPECT_EQ(readBytes(client / "Data" / "a.txt"), "a");
}

TEST_F(ModUnzipTest, RefusesDamagedArchivesAndOtherBodies)
{
    writeZip(archive,
             {zipFile("Juego.exe", "MZ new client of a good length"), zipFile("Data/old.txt", "NEW DATA")},
             {.store = true});
    const std::string good = readBytes(archive);
    const std::size_t centralDirectory = findOnce(good, "PK\x01\x02");

    std::string secondRecordDamaged = good;
    secondRecordDamaged[findOnce(good.substr(centralDirectory + 4), "PK\x01\x02") + centralDirectory + 4 +
                        3] = 0x7;
    std::string countDamaged = good;
    countDamaged[findOnce(good, "PK\x05\x06") + 8] = 3;
    countDamaged[findOnce(good, "PK\x05\x06") + 10] = 3;

    std::string badCrc = good;
    badCrc[findOnce(badCrc, "NEW DATA")] = 'X';

    // A Deflate entry with a byte of its compressed data changed: small files
    // are decoded in one piece, and the CRC-32 the directory lists decides.
    writeZip(archive, {zipFile("Juego.exe", "MZ new client"),
                       zipFile("Data/old.txt", std::string(3000, 'n') + "end")});
    std::string badDeflate = readBytes(archive);
    {
        const std::size_t local = badDeflate.find("PK\x03\x04", badDeflate.find("Data/old.txt") - 30);
        const std::size_t data = local + 30 + kestrova::bytes::u16(badDeflate, local + 26) +
                                 kestrova::bytes::u16(badDeflate, local + 28);
        badDeflate[data + 4] = static_cast<char>(badDeflate[data + 4] ^ 0x10);
    }

    const struct {
        const char* what;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"cut in the middle of the data", good.substr(0, good.find("NEW DATA") + 3),
         "no es un archivo zip completo"},
        {"central directory cut off", good.substr(0, centralDirectory), "no es un archivo zip completo"},
        {"end record cut short", good.substr(0, good.size() - 5), "no es un archivo zip completo"},
        {"bad CRC in the second entry", badCrc, "datos dañados"},
        {"a changed byte in Deflate data", badDeflate, "datos dañados"},
        {"second central record damaged", secondRecordDamaged, "no es un archivo zip completo"},
        {"end record counts three entries", countDamaged, "anuncia 3 entradas"},
        {"an HTML error page",
         "<html><head><title>404 Not Found</title></head><body>Not Found</body></html>\n",
         "no es un archivo zip completo"},
        {"an empty body", "", "no es un archivo zip completo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(archive, c.bytes);
        expectFailureLeavesClientAsItWas(c.expected);
    }
}

// 7-Zip's Deflate64 and other methods the library cannot decode: refused
// before anything is written, naming the method and the one to use.
TEST_F(ModUnzipTest, RefusesMethodsTheLibraryCannotReadNamingThem)
{
    const struct {
        std::uint16_t method;
        std::string name;
    } methods[] = {{9, "Deflate64"}, {6, "número 6"}};
    for (const auto& method : methods) {
        SCOPED_TRACE(method.name);
        writeZip(archive, {zipFile("Juego.exe", "MZ new"), zipFile("Data/new.txt", "new")}, {.store = true});
        std::string bytes = readBytes(archive);
        // The method field of every local header (offset 8) and directory record (offset 10).
        for (const auto& [signature, offset] : {std::pair<std::string, std::size_t>{"PK\x03\x04", 8},
                                                std::pair<std::string, std::size_t>{"PK\x01\x02", 10}}) {
            for (std::size_t at = bytes.find(signature); at != std::string::npos;
                 at = bytes.find(signature, at + 1)) {
                bytes.at(at + offset) = static_cast<char>(method.method & 0xFF);
                bytes.at(at + offset + 1) = static_cast<char>(method.method >> 8);
            }
        }
        writeBytes(archive, bytes);
        expectFailureLeavesClientAsItWas("usa el método de compresión " + method.name);
        std::string description;
        Descomprimir(archive, client, description);
        EXPECT_NE(description.find("método Deflate"), std::string::npos) << description;
    }
}

TEST_F(ModUnzipTest, RefusesEncryptedEntriesBeforeWritingThem)
{
    writeBytes(client / "secret.txt", "the file before");
    writeZip(archive, {zipFile("secret.txt", "encrypted replacement"), zipFile("new.txt", "new")},
             {.encrypted = true});
    expectFailureLeavesClientAsItWas("cifrada");
}

TEST_F(ModUnzipTest, StopsAnEntryThatYieldsMoreDataThanItDeclares)
{
    const std::string bomb(4 << 20, 'A');
    writeZip(archive, {zipFile("Juego.exe", "MZ new"), zipFile("Data/old.txt", bomb)});
    std::string bytes = readBytes(archive);
    // Declare 16 bytes for the second entry wherever the archive states its size.
    const std::size_t central = bytes.find("PK\x01\x02", bytes.find("PK\x01\x02") + 4);
    ASSERT_NE(central, std::string::npos);
    putLittleEndian32(bytes, central + 24, 16);
    const std::size_t local = bytes.find("PK\x03\x04", 4);
    ASSERT_NE(local, std::string::npos);
    if (bytes.compare(local + 22, 4, std::string("\x00\x00\x40\x00", 4)) == 0)
        putLittleEndian32(bytes, local + 22, 16);
    for (std::size_t marker = bytes.find("PK\x07\x08"); marker != std::string::npos;
         marker = bytes.find("PK\x07\x08", marker + 4)) {
        if (bytes.compare(marker + 12, 4, std::string("\x00\x00\x40\x00", 4)) == 0)
            putLittleEndian32(bytes, marker + 12, 16);
    }
    writeBytes(archive, bytes);
    // libarchive 3.8 (the Windows build's) stops such an entry itself ("datos
    // dañados" with its own detail); older ones leave it to the size check.
    expectFailureLeavesClientAsItWas("entrada «Data/old.txt»: ");
}

TEST_F(ModUnzipTest, RefusesAnEntryWhoseLocalHeaderNamesSomethingElse)
{
    // A tool that lists the archive reads the central directory; the reader
    // writes what the local header names. Both must say the same.
    writeZip(archive, {zipFile("Data/old.txt", "NEW DATA"), zipFile("Juego.exe", "MZ new client")},
             {.store = true});
    const std::string good = readBytes(archive);
    const std::size_t localName = findOnce(good, "Juego.exe");
    const std::size_t centralName = good.rfind("Juego.exe");
    ASSERT_NE(localName, centralName);
    const std::size_t secondLocal = good.rfind("PK\x03\x04", localName);

    std::string localRenamed = good;
    localRenamed.replace(localName, 9, "Malos.exe");
    std::string centralRenamed = good;
    centralRenamed.replace(centralName, 9, "Nuevo.txt");
    std::string localSizeDiffers = good;
    putLittleEndian32(localSizeDiffers, secondLocal + 22, 3);
    std::string noLocalHeader = good;
    noLocalHeader[secondLocal + 2] = 'X';

    const struct {
        const char* what;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"another name in the local header", localRenamed, "entrada «Juego.exe» rechazada: el nombre"},
        {"another name in the directory", centralRenamed, "entrada «Nuevo.txt» rechazada: el nombre"},
        {"another size in the local header", localSizeDiffers, "está dañado"},
        {"no local header where the directory points", noLocalHeader,
         "entrada «Juego.exe» rechazada: falta su cabecera local"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(archive, c.bytes);
        expectFailureLeavesClientAsItWas(c.expected);
    }
}

// The local header and the directory may store a name differently and mean
// the same one (an Info-ZIP Unicode Path field over a stand-in, the UTF-8
// flag on an ASCII name): the entry lands under that name, as other tools
// place it. Names that mean different things are refused.
TEST_F(ModUnzipTest, LocalAndListedNamesAreComparedByWhatTheyMean)
{
    const std::string utf8 = "Canci\xC3\xB3n.txt";
    const std::string oem = "Canci\xA2n.txt"; // the same in code page 437
    const std::string ascii = "Cancion.txt";
    constexpr std::uint16_t kUtf8Flag = 1u << 11;
    const auto plain = [](const std::string& name, std::uint16_t flags = 0) {
        return ForgedRecord{name, flags, {}};
    };
    const auto renamed = [](const std::string& stored, const std::string& name) {
        return ForgedRecord{stored, 0, unicodePathField(stored, name)};
    };
    const struct {
        const char* what;
        ForgedRecord local;
        ForgedRecord listed;
        std::string landsAs; // nothing when refused
    } cases[] = {
        {"Unicode Path fields over different stand-ins", renamed(ascii, utf8), renamed(oem, utf8), utf8},
        {"a Unicode Path field only in the local header", renamed(ascii, utf8), plain(utf8, kUtf8Flag), utf8},
        {"a Unicode Path field only in the directory", plain(utf8, kUtf8Flag), renamed(oem, utf8), utf8},
        {"the UTF-8 flag only in the local header of an ASCII name", plain("Juego.exe", kUtf8Flag),
         plain("Juego.exe"), "Juego.exe"},
        {"the UTF-8 flag only in the local header of an OEM name", plain(oem, kUtf8Flag), plain(oem), ""},
        {"Unicode Path fields naming two files", renamed("Data/mapa.dat", "Data/Mapa nuevo.dat"),
         renamed("Data/mapa.dat", "Data/Mapa viejo.dat"), ""},
        {"a Unicode Path field renaming only in the directory", plain("Data/mapa.dat"),
         renamed("Data/mapa.dat", "Data/Mapa nuevo.dat"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(archive, forgedZip({{c.local, c.listed, "nuevo"}, forgedFile("Data/new.txt", "new")}));
        if (c.landsAs.empty()) {
            expectFailureLeavesClientAsItWas("rechazada: el nombre de la cabecera local no coincide");
            continue;
        }
        const fs::path landed = client / kestrova::pathFromUtf8(c.landsAs);
        const bool replaces = fs::exists(landed);
        const auto namesInTheClient = [this] {
            return std::distance(fs::directory_iterator(client), fs::directory_iterator());
        };
        const auto before = namesInTheClient();
        std::string description;
        if (!Descomprimir(archive, client, description)) {
            ADD_FAILURE() << description;
            continue;
        }
        EXPECT_EQ(readBytes(landed), "nuevo");
        // Nothing else, under a stand-in name, landed beside it.
        EXPECT_EQ(namesInTheClient(), before + (replaces ? 0 : 1));
        if (!replaces)
            fs::remove(landed);
        fs::remove(client / "Data" / "new.txt");
    }
}

TEST_F(ModUnzipTest, RefusesAnArchiveWhoseEntriesTogetherDoNotFitOnTheDisk)
{
    kestrova::updater::testing::SmallFileSystem disk(8 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    client = disk.path() / "client";
    SetUp();
    // Each entry alone fits; together they reach into the reserve. Zeros
    // compress to almost nothing, so the archive itself is small.
    const std::size_t part = static_cast<std::size_t>(disk.available() / 3);
    writeZip(archive,
             {zipFile("Data/a.bin", std::string(part, '\0')), zipFile("Data/b.bin", std::string(part, '\0')),
              zipFile("Data/c.bin", std::string(part, '\0'))});
    ASSERT_LT(fs::file_size(archive), 1u << 20);
    expectFailureLeavesClientAsItWas("no hay espacio suficiente en el disco para extraer «Parche5.zip»");
    EXPECT_GE(disk.available(), kestrova::updater::diskReserve(disk.capacity()));

    // Two of them fit, with the reserve left free.
    writeZip(archive, {zipFile("Data/a.bin", std::string(part, '\0')),
                       zipFile("Data/b.bin", std::string(part, '\0'))});
    std::string description;
    EXPECT_TRUE(Descomprimir(archive, client, description)) << description;
    EXPECT_EQ(fs::file_size(client / "Data" / "b.bin"), part);
}

TEST_F(ModUnzipTest, RefusesAFileWhereTheClientHasAFolderAndTheReverse)
{
    writeZip(archive, {zipFile("Juego.exe", "MZ new"), zipFile("Data", "a file over a folder")});
    expectFailureLeavesClientAsItWas("carpeta");
    writeZip(archive, {zipFile("a.txt", "a"), zipFile("Juego.exe/inner.txt", "a folder over a file")});
    expectFailureLeavesClientAsItWas("carpeta");
}

// An immutable folder makes a rename fail half way through moving files into
// place; the files already moved must go back to what they were.
TEST_F(ModUnzipTest, PutsBackTheFilesAlreadyMovedWhenAMoveFails)
{
    fs::create_directories(client / "Locked");
    writeBytes(client / "Locked" / "b.txt", "old b");
    const std::string locked = (client / "Locked").string();
    if (std::system(("chattr +i '" + locked + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this file system cannot make a folder immutable";
    struct Unlock {
        std::string folder;
        ~Unlock() { [[maybe_unused]] int ignored = std::system(("chattr -i '" + folder + "'").c_str()); }
    } unlock{locked};

    writeZip(archive, {zipFile("Juego.exe", "MZ new"), zipFile("Data/new.txt", "new"),
                       zipFile("Nuevo/Sub/x.txt", "a folder the client lacks, moved whole"),
                       zipFile("Locked/b.txt", "new b")});
    expectFailureLeavesClientAsItWas("Locked");
}

// A player who moved a big data folder to another disk and left a link to
// it: the patch's files below the link land on that disk, the link stays.
class ModUnzipOtherDiskTest : public ModUnzipTest {
protected:
    void SetUp() override
    {
        ModUnzipTest::SetUp();
        if (!disk.mounted())
            GTEST_SKIP() << disk.whyNot();
        fs::create_directories(disk.path() / "Datos");
        writeBytes(disk.path() / "Datos" / "old.txt", "old data on the other disk");
        fs::create_directory_symlink(disk.path() / "Datos", client / "Datos");
    }

    kestrova::updater::testing::SmallFileSystem disk{1 << 20};
};

TEST_F(ModUnzipOtherDiskTest, PlacesFilesBelowALinkOnTheDiskItPointsTo)
{
    writeZip(archive, {zipFile("Juego.exe", "MZ new client"), zipFile("Datos/old.txt", "new data"),
                       zipFile("Datos/nuevo.txt", "added"), zipFile("Datos/Sub/deep.txt", "a new folder")});
    std::string description;
    ASSERT_TRUE(Descomprimir(archive, client, description)) << description;

    EXPECT_TRUE(fs::is_symlink(client / "Datos"));
    EXPECT_EQ(fs::read_symlink(client / "Datos"), disk.path() / "Datos");
    const FolderSnapshot onDisk = snapshotFolder(disk.path());
    const FolderSnapshot expected{
        {"Datos", onDisk.at("Datos")},
        {"Datos/Sub", onDisk.at("Datos/Sub")},
        {"Datos/Sub/deep.txt", onDisk.at("Datos/Sub/deep.txt")},
        {"Datos/nuevo.txt", onDisk.at("Datos/nuevo.txt")},
        {"Datos/old.txt", onDisk.at("Datos/old.txt")},
    };
    EXPECT_EQ(onDisk, expected) << "only the patch's files, no copies left behind";
    EXPECT_EQ(readBytes(disk.path() / "Datos" / "old.txt"), "new data");
    EXPECT_EQ(readBytes(disk.path() / "Datos" / "nuevo.txt"), "added");
    EXPECT_EQ(readBytes(disk.path() / "Datos" / "Sub" / "deep.txt"), "a new folder");
    EXPECT_EQ(readBytes(client / "Juego.exe"), "MZ new client");
    for (const auto& item : fs::directory_iterator(client))
        EXPECT_EQ(item.path().filename().string().find(".kestrova"), std::string::npos) << item.path();
}

// A patch that fails once some of its files are already on the other disk
// leaves both disks as they were.
TEST_F(ModUnzipOtherDiskTest, FailureLeavesBothDisksAsTheyWere)
{
    const std::vector<ZipEntrySpec> placedFirst{
        zipFile("Juego.exe", "MZ new client"), zipFile("Datos/old.txt", "new data"),
        zipFile("Datos/nuevo.txt", "added"), zipFile("Datos/Sub/deep.txt", "a new folder")};
    const struct {
        const char* what;
        ZipEntrySpec last;
        const char* expected;
    } cases[] = {
        {"a bad name after them", zipFile("Datos/../../fuera.txt", "escape"), "rechazada"},
        // Checked against the client's disk only: the copy onto the small one fails.
        {"a file too big for the other disk", zipFile("Datos/grande.bin", std::string(2 << 20, 'x')),
         "no se pudo colocar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ZipEntrySpec> entries = placedFirst;
        entries.push_back(c.last);
        writeZip(archive, entries);
        const FolderSnapshot otherDiskBefore = snapshotFolder(disk.path());
        expectFailureLeavesClientAsItWas(c.expected);
        EXPECT_EQ(snapshotFolder(disk.path()), otherDiskBefore);
    }
}

TEST_F(ModUnzipTest, ReportsAMissingArchiveOrTarget)
{
    std::string description;
    EXPECT_FALSE(Descomprimir(temp.path() / "missing.zip", client, description));
    EXPECT_NE(description.find("missing.zip"), std::string::npos) << description;

    writeZip(archive, {zipFile("a.txt", "a")});
    EXPECT_FALSE(Descomprimir(archive, temp.path() / "no-such-client", description));
    EXPECT_NE(description.find("no-such-client"), std::string::npos) << description;
    EXPECT_FALSE(fs::exists(temp.path() / "no-such-client"));
}

} // namespace

namespace {

using kestrova::updater::FileRecord;
using kestrova::updater::PatchExtras;
using kestrova::updater::readFileRecord;
using kestrova::updater::RecordRead;

std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The record of what the patches wrote goes in with each patch, and the
// quick look at the next start finds the client as the record says.
TEST_F(ModUnzipTest, EachPatchRecordsTheFilesItPlacedAndAFailedOneChangesNothing)
{
    kestrova::updater::ApplyReport report;
    writeZip(archive,
             {zipFile("Juego.exe", "MZ new"), zipFile("Data/old.txt", "old data"), zipFolder("Vacía/")});
    ASSERT_TRUE(Descomprimir(archive, client, report, nullptr, PatchExtras{{}, 1})) << report.description;
    writeZip(archive, {zipFile("DATA/OLD.TXT", "new data"), zipFile("Música/Canción.ogg", "")});
    ASSERT_TRUE(Descomprimir(archive, client, report, nullptr, PatchExtras{{}, 2})) << report.description;

    const RecordRead read = readFileRecord(client);
    ASSERT_EQ(read.state, RecordRead::State::Read);
    const auto files = read.record.files();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].path, "DATA/OLD.TXT");
    EXPECT_EQ(files[0].patch, 2);
    EXPECT_EQ(files[0].size, 8u);
    EXPECT_EQ(files[0].sha256, "d5b7f828235a92d3d280fa08f3ddb9e5b6947123b44091c92db7594aa1408614");
    EXPECT_EQ(files[1].path, "Juego.exe");
    EXPECT_EQ(files[1].patch, 1);
    EXPECT_EQ(files[1].sha256, "46ffe99048374fcbc382f382890bd99bd59b6437b7e120926e2cc8458da42148");
    EXPECT_EQ(files[2].path, "Música/Canción.ogg");
    EXPECT_EQ(files[2].sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_TRUE(kestrova::updater::quickCheck(read.record, client).empty());

    // A patch refused leaves the record as it was, byte for byte.
    const fs::path recordFile = client / "INIT" / "Kestrova_archivos.txt";
    const std::string before = readBytes(recordFile);
    writeZip(archive, {zipFile("Juego.exe", "MZ newer"), zipFile("../fuera.txt", "out")});
    EXPECT_FALSE(Descomprimir(archive, client, report, nullptr, PatchExtras{{}, 3}));
    EXPECT_EQ(readBytes(recordFile), before);
    EXPECT_EQ(readBytes(client / "Juego.exe"), "MZ new");
}

TEST_F(ModUnzipTest, ADamagedRecordStartsAnewWithTheNextPatch)
{
    fs::create_directories(client / "INIT");
    writeBytes(client / "INIT" / "Kestrova_archivos.txt", "KestrovaArchivos 1\r\n3\t6\t1");
    writeZip(archive, {zipFile("Data/mapa.pak", "map v2")});
    kestrova::updater::ApplyReport report;
    ASSERT_TRUE(Descomprimir(archive, client, report, nullptr, PatchExtras{{}, 4})) << report.description;
    const RecordRead read = readFileRecord(client);
    ASSERT_EQ(read.state, RecordRead::State::Read);
    ASSERT_EQ(read.record.size(), 1u);
    EXPECT_EQ(read.record.files()[0].path, "Data/mapa.pak");
    EXPECT_EQ(read.record.files()[0].patch, 4);
}

} // namespace
