// What an archive's entries become in the client, decided from its central
// directory alone: the Windows name table, folder or file, the plan of a
// plain archive and the runs the workers take.
#include "ExtractionPlan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace kestrova::updater;

namespace {

// The high byte names the system that wrote the record and so how its attributes are read; the low
// byte is the format version times ten, so 0x14 is 20, or 2.0. These four constants differ in the
// high byte: 0, 3, 10 and 19.
constexpr std::uint16_t kMadeByMsDos = 0x0014; // version 2.0 on MS-DOS
constexpr std::uint16_t kMadeByUnix = 0x031E;  // version 3.0 on Unix
constexpr std::uint16_t kMadeByNtfs = 0x0A14;
constexpr std::uint16_t kMadeByMac = 0x1314; // OS X

// The Unix mode as the directory stores it: in the high half of the external attributes.
constexpr std::uint32_t unixMode(std::uint32_t mode)
{
    // The low half stays zero, so a case can still OR in the MS-DOS bits: unixMode(0120777) | 0x20
    // carries a link's mode and the archive attribute at once.
    return mode << 16;
}

// Spells out the three answers, so that a failed comparison prints which one came back. An empty
// optional is an answer of its own here, different from false: the entry is neither taken as a
// folder nor as a file.
std::string describe(const std::optional<bool>& folder)
{
    return !folder ? "nothing" : (*folder ? "folder" : "file");
}

// A directory record of a plain entry, at its own local header.
ZipDirectoryEntry listed(std::string name, std::uint64_t size = 0, std::uint64_t offset = 0)
{
    ZipDirectoryEntry entry;
    entry.name = std::move(name);
    entry.madeBy = kMadeByMsDos;
    // The attributes follow the name, so the two never disagree in a record made here: a trailing
    // slash gives the folder bit 0x10, anything else, an empty name included, the archive bit
    // 0x20. A case that needs them to disagree sets the fields itself afterwards.
    entry.externalAttributes = entry.name.ends_with('/') ? 0x10 : 0x20;
    entry.uncompressedSize = size;
    // Equal sizes describe data stored without compression, and directoryOf steps over this many
    // bytes to reach the next header.
    entry.compressedSize = size;
    entry.localHeaderOffset = offset;
    return entry;
}

// The records in local-header order, each at a header of its own.
std::vector<ZipDirectoryEntry> directoryOf(std::vector<ZipDirectoryEntry> entries)
{
    // Lays the records end to end from offset 0 and overwrites any offset they came with, so a
    // case that wants a shared header must set it after this call.
    std::uint64_t offset = 0;
    for (auto& entry : entries) {
        entry.localHeaderOffset = offset;
        // A local header takes 30 fixed bytes, then the name, then the data. "first.txt" with 1
        // byte of data puts the next record at 30 + 9 + 1 = 40. Even an entry without data moves
        // the offset by at least 30, so no two headers coincide.
        offset += 30 + entry.name.size() + entry.compressedSize;
    }
    return entries;
}

// The two lists run in parallel: conflicts[i] is the message expected when entries[i] is added
// after all those before it.
struct NameTableCase {
    const char* what;
    std::vector<PlannedEntry> entries;
    std::vector<std::string> conflicts; ///< per entry: empty when it joins the others
};

// The order within a case matters, since an entry is judged against the ones already added. "Data"
// as a file and then "Data/x.txt" blames the path for using a file as a folder; the other way
// round, "Data/x.txt" has already made the folder, and the file "DATA" is the repeated name.
TEST(NameTableTest, RefusesNamesThatCannotStandSideBySideInOneWindowsFolder)
{
    // The exact wording is compared, so changing either message in the name table means changing
    // it here too.
    const std::string repeated = "nombre repetido en el archivo";
    const std::string fileAsFolder = "usa como carpeta un archivo de otra entrada";
    const NameTableCase cases[] = {
        {"distinct names in one folder and below it",
         {{"Data/a.txt", false}, {"Data/b.txt", false}, {"Data/Sub/c.txt", false}, {"d.txt", false}},
         {"", "", "", ""}},
        {"letter case aside", {{"Data/a.txt", false}, {"DATA/A.TXT", false}}, {"", repeated}},
        {"accented letters folded too",
         {{"Música/Canción.ogg", false}, {"MÚSICA/canciÓn.OGG", false}},
         {"", repeated}},
        {"the same name twice", {{"a.txt", false}, {"a.txt", false}}, {"", repeated}},
        {"a folder repeated is harmless",
         {{"Data", true}, {"data", true}, {"DATA/x.txt", false}},
         {"", "", ""}},
        {"a folder an earlier path made, listed later", {{"Data/x.txt", false}, {"Data", true}}, {"", ""}},
        {"a file used as a folder", {{"Data", false}, {"Data/x.txt", false}}, {"", fileAsFolder}},
        {"a file used as a folder, in another case",
         {{"Data", false}, {"dATA/Sub/x.txt", false}},
         {"", fileAsFolder}},
        {"a file used as a folder deeper down",
         {{"a/b/c", false}, {"a/b/d", false}, {"a/b/c/e", false}},
         {"", "", fileAsFolder}},
        {"a file after entries of its folder's own folder",
         {{"a/b/c.txt", false}, {"a/b/d.txt", false}, {"a/b", false}},
         {"", "", repeated}},
        {"a folder, then a file of its name", {{"Data", true}, {"data", false}}, {"", repeated}},
        {"a folder made by a path, then a file of its name",
         {{"Data/x.txt", false}, {"DATA", false}},
         {"", repeated}},
        {"a file, then a folder of its name", {{"Data", false}, {"Data", true}}, {"", repeated}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The loop below indexes both lists by the same i, so a row with a missing message has to
        // stop here before it reads past the end.
        ASSERT_EQ(c.entries.size(), c.conflicts.size());
        // A fresh table for each case, because the rows reuse names such as "Data/a.txt" and would
        // otherwise collide with one another.
        NameTable names;
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            std::string conflict;
            const bool joined = names.add(c.entries[i], conflict);
            EXPECT_EQ(joined, c.conflicts[i].empty()) << c.entries[i].relativePath;
            // The message counts only when the entry was refused; what add leaves in the string
            // after a success is not checked.
            EXPECT_EQ(joined ? "" : conflict, c.conflicts[i]) << c.entries[i].relativePath;
        }
    }
}

// An empty folder value expects no answer at all, which the table uses for Unix links, devices and
// sockets.
struct KindCase {
    const char* what;
    std::uint16_t madeBy;
    std::uint32_t attributes;
    std::string name;
    std::optional<bool> folder;
};

// The same bits mean different things by system: attribute 0x10 on "Data" makes a folder under
// MS-DOS but a file under NTFS, and mode 0120777 gives no answer under Unix but a file under OS X.
// A change to one system's reading must leave the other rows as they are.
TEST(ExtractionPlanTest, ListedAsFolderReadsEachSystemsAttributesItsOwnWay)
{
    const KindCase cases[] = {
        // Unix: the mode's type bits; a plain file or no type at all goes by the name.
        {"Unix folder", kMadeByUnix, unixMode(0040755), "Data", true},
        {"Unix file", kMadeByUnix, unixMode(0100644), "a.txt", false},
        {"Unix file named as a folder", kMadeByUnix, unixMode(0100644), "Data/", true},
        {"Unix without a mode", kMadeByUnix, 0, "a.txt", false},
        {"Unix without a mode, named as a folder", kMadeByUnix, 0, "Data/", true},
        {"Unix FIFO, read as a file", kMadeByUnix, unixMode(0010644), "pipe", false},
        {"Unix symbolic link", kMadeByUnix, unixMode(0120777), "link", std::nullopt},
        {"Unix symbolic link named as a folder", kMadeByUnix, unixMode(0120777), "link/", std::nullopt},
        {"Unix character device", kMadeByUnix, unixMode(0020644), "tty", std::nullopt},
        {"Unix block device", kMadeByUnix, unixMode(0060644), "sda", std::nullopt},
        {"Unix socket", kMadeByUnix, unixMode(0140755), "socket", std::nullopt},
        // MS-DOS: the folder attribute or the name; whatever stands in the high half is no mode.
        {"MS-DOS folder attribute", kMadeByMsDos, 0x10, "Data", true},
        {"MS-DOS archive attribute", kMadeByMsDos, 0x20, "a.txt", false},
        {"MS-DOS named as a folder", kMadeByMsDos, 0, "Data/", true},
        {"MS-DOS with a link's mode bits", kMadeByMsDos, unixMode(0120777) | 0x20, "a.txt", false},
        // Any other system: the name alone.
        {"NTFS named as a folder", kMadeByNtfs, 0, "Data/", true},
        {"NTFS folder attribute without the slash", kMadeByNtfs, 0x10, "Data", false},
        {"OS X folder mode without the slash", kMadeByMac, unixMode(0040755) | 0x10, "Data", false},
        {"OS X link mode", kMadeByMac, unixMode(0120777), "link", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built field by field and not through listed, which would derive the attributes from the
        // name and hide the disagreements under test.
        ZipDirectoryEntry entry;
        entry.name = c.name;
        entry.madeBy = c.madeBy;
        entry.externalAttributes = c.attributes;
        EXPECT_EQ(describe(listedAsFolder(entry)), describe(c.folder));
    }
}

TEST(ExtractionPlanTest, PlainlyListedAsFolderOnlyForPlainNamesAtHeadersOfTheirOwn)
{
    // Takes the record by value, so each row changes its own copy and the shared file and folder
    // stay plain for the rows after it.
    const auto with = [](ZipDirectoryEntry entry, auto change) {
        change(entry);
        return entry;
    };
    const ZipDirectoryEntry file = listed("Data/a.txt", 3);
    const ZipDirectoryEntry folder = listed("Data/");
    // An empty folder value means the record is not plain and gets no answer here, even where its
    // kind could be told, as with an encrypted file. The UTF-8 flag and flag 3 do not spoil a
    // record, while a single byte outside printable ASCII in the name does.
    const struct {
        const char* what;
        ZipDirectoryEntry entry;
        std::optional<bool> folder;
    } cases[] = {
        {"a plain file", file, false},
        {"a plain folder", folder, true},
        {"the UTF-8 flag on an ASCII name", with(file, [](auto& e) { e.flags = 0x0800; }), false},
        {"data after the data (flag 3)", with(file, [](auto& e) { e.flags = 0x0008; }), false},
        {"spaces and punctuation", listed("Mis datos/a-b_c (1).txt"), false},
        {"a non-ASCII name", listed("Música/canción.ogg"), std::nullopt},
        {"an OEM byte", listed("Canci\xA2n.txt"), std::nullopt},
        {"a control character", listed("a\tb.txt"), std::nullopt},
        {"DEL", listed("a\x7F.txt"), std::nullopt},
        {"a backslash", listed("Data\\a.txt"), std::nullopt},
        {"a backslash naming a folder", listed("Data\\"), std::nullopt},
        {"traditional encryption", with(file, [](auto& e) { e.flags = 0x0001; }), std::nullopt},
        {"strong encryption", with(file, [](auto& e) { e.flags = 0x0040; }), std::nullopt},
        {"a symbolic link",
         with(file,
              [](auto& e) {
                  e.madeBy = kMadeByUnix;
                  e.externalAttributes = unixMode(0120777);
              }),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Behind a plain entry at a header of its own.
        const std::vector<ZipDirectoryEntry> directory = directoryOf({listed("first.txt", 1), c.entry});
        EXPECT_EQ(describe(plainlyListedAsFolder(directory, 1)), describe(c.folder));
        // The neighbour must stay a plain file whatever follows it: an odd record spoils its own
        // answer, not that of the record before it.
        EXPECT_EQ(describe(plainlyListedAsFolder(directory, 0)), "file");
    }

    // Two records pointing at one local header: the second is no plain entry.
    std::vector<ZipDirectoryEntry> shared =
        directoryOf({listed("a.txt", 1), listed("b.txt", 1), listed("c.txt")});
    // Done after directoryOf, which would have given b.txt the offset 36. Now a.txt and b.txt both
    // point at 0: the first to claim the header keeps its answer, the second loses it, and c.txt
    // at 72 is untouched.
    shared[1].localHeaderOffset = shared[0].localHeaderOffset;
    EXPECT_EQ(describe(plainlyListedAsFolder(shared, 0)), "file");
    EXPECT_EQ(describe(plainlyListedAsFolder(shared, 1)), "nothing");
    EXPECT_EQ(describe(plainlyListedAsFolder(shared, 2)), "file");
}

// Seven records give six entries, since "./" drops out, and four files, since the two folders have
// no data to write. "./Data//b.txt" is planned as "Data/b.txt", with the empty and dot parts
// removed.
TEST(ExtractionPlanTest, FromDirectoryPlansAPlainArchiveWithIndexesAndDeclaredSizes)
{
    std::vector<ZipDirectoryEntry> directory =
        directoryOf({listed("./"), listed("Data/"), listed("Data/a.txt", 3), listed("./Data//b.txt", 70000),
                     listed("Data/Sub/"), listed("c.txt", 0), listed("huge.bin", 0)});
    // Set once the offsets are laid out, and on the uncompressed size alone. The declared size is
    // a signed number, so this one is expected to be held at INT64_MAX; a plain conversion would
    // turn it into -1.
    directory[6].uncompressedSize = UINT64_MAX; // beyond what a signed size holds

    const auto plan = ExtractionPlan::fromDirectory(directory);
    // Stops the test here if there is no plan, because the lines below dereference it.
    ASSERT_TRUE(plan);
    const struct {
        const char* path;
        bool folder;
    } entries[] = {{"Data", true},     {"Data/a.txt", false}, {"Data/b.txt", false},
                   {"Data/Sub", true}, {"c.txt", false},      {"huge.bin", false}};
    ASSERT_EQ(plan->entries.size(), std::size(entries)) << "\"./\" is the target itself and no entry";
    for (std::size_t i = 0; i < plan->entries.size(); ++i) {
        EXPECT_EQ(plan->entries[i].relativePath, entries[i].path);
        EXPECT_EQ(plan->entries[i].isFolder, entries[i].folder) << entries[i].path;
    }
    // Indexes count every record, "./" too; the stored name stays as the reader will meet it.
    const struct {
        std::uint64_t index;
        const char* storedName;
        const char* path;
        std::int64_t declared;
    } files[] = {{2, "Data/a.txt", "Data/a.txt", 3},
                 {3, "./Data//b.txt", "Data/b.txt", 70000},
                 {5, "c.txt", "c.txt", 0},
                 {6, "huge.bin", "huge.bin", INT64_MAX}};
    ASSERT_EQ(plan->files.size(), std::size(files));
    for (std::size_t i = 0; i < plan->files.size(); ++i) {
        SCOPED_TRACE(files[i].path);
        EXPECT_EQ(plan->files[i].index, files[i].index);
        EXPECT_EQ(plan->files[i].storedName, files[i].storedName);
        EXPECT_EQ(plan->files[i].relativePath, files[i].path);
        EXPECT_EQ(plan->files[i].declared, files[i].declared);
    }

    // An archive without records is a plan with nothing to do, not a refusal: the optional holds a
    // value and both lists are empty.
    const auto empty = ExtractionPlan::fromDirectory({});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->entries.empty());
    EXPECT_TRUE(empty->files.empty());
}

// One record out of the ordinary costs the whole archive its plan: "a.txt" beside "../x.txt" is
// fine by itself, yet no partial plan comes back. The result gives no reason, so the table checks
// only that there is none.
TEST(ExtractionPlanTest, FromDirectoryLeavesAnythingOutOfTheOrdinaryToTheReader)
{
    ZipDirectoryEntry link = listed("link");
    link.madeBy = kMadeByUnix;
    link.externalAttributes = unixMode(0120777);
    ZipDirectoryEntry encrypted = listed("secret.txt", 4);
    encrypted.flags = 0x0001;
    // The name has no trailing slash, so listed marks it as a file. That sets it apart from "./",
    // which the plain archive above may contain.
    ZipDirectoryEntry dotWithData = listed(".", 4); // the target folder itself, listed as a file
    const struct {
        const char* what;
        std::vector<ZipDirectoryEntry> entries;
    } cases[] = {
        {"a name leaving the client", {listed("a.txt", 1), listed("../x.txt", 1)}},
        {"an absolute name", {listed("/etc/x", 1)}},
        {"a Windows device name", {listed("Data/CON.txt", 1)}},
        {"a name with a colon", {listed("a.txt:stream", 1)}},
        {"an empty name", {listed("", 1)}},
        {"names alike but for letter case", {listed("Data/a.txt", 1), listed("data/A.TXT", 1)}},
        {"the same name twice", {listed("a.txt", 1), listed("a.txt", 1)}},
        {"names alike but for their separators", {listed("Data/a.txt", 1), listed("Data//./a.txt", 1)}},
        {"a folder listed twice, once as a file", {listed("Data/"), listed("./Data", 1)}},
        {"a file used as a folder", {listed("Data", 1), listed("Data/x.txt", 1)}},
        {"a folder, then a file of its name", {listed("Data/"), listed("Data", 1)}},
        {"a backslash", {listed("Data\\x.txt", 1)}},
        {"a non-ASCII name", {listed("Música/", 0)}},
        {"a link", {listed("a.txt", 1), link}},
        {"an encrypted entry", {encrypted}},
        {"the target folder listed as a file with data", {dotWithData}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ExtractionPlan::fromDirectory(directoryOf(c.entries)));
    }

    // Two records at one local header, each name fine on its own.
    std::vector<ZipDirectoryEntry> shared = directoryOf({listed("a.txt", 1), listed("b.txt", 1)});
    shared[1].localHeaderOffset = shared[0].localHeaderOffset;
    EXPECT_FALSE(ExtractionPlan::fromDirectory(shared));
}

// Each start is the index of a run's first file. A run takes files until it holds 64 or its sizes
// reach 1 MiB, and the next file opens another. For 512 KiB, 512 KiB - 1, 1 and 10, the third file
// brings the sum to exactly 1 MiB, so the fourth starts a run at 3. When the last file fills a
// run, no empty run follows: 64 files give just {0}.
TEST(ExtractionPlanTest, RunsOfCloseAtSixtyFourFilesOrOneMebibyte)
{
    constexpr std::int64_t KiB = 1024, MiB = 1024 * KiB;
    // At 100 bytes each, 65 files come to 6500 bytes, far below 1 MiB, so in these rows the count
    // alone closes the run.
    const auto repeated = [](std::size_t count, std::int64_t size) {
        return std::vector<std::int64_t>(count, size);
    };
    const auto joined = [](std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // A size of -1 means none was declared and must add nothing. Read as an unsigned number it
    // would be huge and close a run at the very first file, where the last row expects all four
    // files in one.
    const struct {
        const char* what;
        std::vector<std::int64_t> sizes;
        std::vector<std::size_t> starts;
    } cases[] = {
        {"no files", {}, {}},
        {"one file", {10}, {0}},
        {"64 small files", repeated(64, 100), {0}},
        {"65 small files", repeated(65, 100), {0, 64}},
        {"129 small files", repeated(129, 100), {0, 64, 128}},
        {"64 files of no size", repeated(64, 0), {0}},
        {"65 files declaring no size", repeated(65, -1), {0, 64}},
        {"just under 1 MiB, then more", {512 * KiB, 512 * KiB - 1, 1, 10}, {0, 3}},
        {"1 MiB reached, then more", {512 * KiB, 512 * KiB, 1}, {0, 2}},
        {"a large file first is alone", {2 * MiB, 10, 10}, {0, 1}},
        {"large files one after another", {MiB, 3 * MiB, 2 * MiB}, {0, 1, 2}},
        {"a large file after a full run is alone", joined(repeated(64, 10), {5 * MiB, 10}), {0, 64, 65}},
        {"sizes declared as none count as nothing", {-1, -1, MiB - 1, 1}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runsOf(c.sizes), c.starts);
    }
}

} // namespace
