// What the early staging wrote while the patch downloaded, held against the
// complete archive's directory: only what the directory lists, as it lists
// it, is kept.
#include "EarlyStagingMatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace kestrova::updater;

namespace {

// Builds the directory record of an entry stored without compression, hence one size for both
// fields. A name ending in a slash makes it a folder.
ZipDirectoryEntry listed(std::string name, std::uint64_t size, std::uint32_t crc, std::uint64_t offset)
{
    ZipDirectoryEntry entry;
    entry.name = std::move(name);
    entry.madeBy = 0x0014; // MS-DOS
    // Reads entry.name, since the parameter has been moved from by now. The values are MS-DOS
    // attribute bits, directory or archive, in keeping with madeBy.
    entry.externalAttributes = entry.name.ends_with('/') ? 0x10 : 0x20;
    entry.uncompressedSize = size;
    entry.compressedSize = size;
    entry.crc32 = crc;
    entry.localHeaderOffset = offset;
    return entry;
}

// A plain archive: a folder, two files in it, one at the top.
std::vector<ZipDirectoryEntry> directory()
{
    // The cases below change these records by position: 0 is the folder, 1 and 2 are the files in
    // it, 3 is the empty file at the top. Names, sizes and CRCs must stay equal to those in
    // takenWhole(), or the "as listed" case fails.
    return {listed("Data/", 0, 0, 0), listed("Data/a.txt", 3, 0x352441C2, 36),
            listed("Data/b.txt", 5, 0x0C8A3A5E, 85), listed("c.txt", 0, 0, 135)};
}

// What the early staging takes of that archive when every byte arrived as listed.
std::vector<StreamedEntry> takenWhole()
{
    // Each element pairs the planned path and folder flag with the stored name, size and CRC
    // written. The folder's planned path has no trailing slash while its stored name keeps it.
    return {{{"Data", true}, {"Data/", 0, 0}},
            {{"Data/a.txt", false}, {"Data/a.txt", 3, 0x352441C2}},
            {{"Data/b.txt", false}, {"Data/b.txt", 5, 0x0C8A3A5E}},
            {{"c.txt", false}, {"c.txt", 0, 0}}};
}

// Each case starts from a directory and a staging that agree and alters one side, so a refusal can
// be traced to that one difference. The comparison goes both ways: a listed entry that was not
// taken and a taken entry that is not listed both spoil the match.
TEST(EarlyStagingMatchTest, TakesTheWholeArchiveOnlyWhenEveryEntryIsTheOneListed)
{
    using Change = std::function<void(std::vector<ZipDirectoryEntry>&, std::vector<StreamedEntry>&)>;
    const struct {
        const char* what;
        Change change;
        bool whole;
    } cases[] = {
        {"as listed", [](auto&, auto&) {}, true},
        {"a folder's stored size and CRC do not count",
         [](auto&, auto& taken) {
             taken[0].written = {"Data/", 7, 0x1234};
         },
         true},
        {"an entry the directory lacks", [](auto& listed, auto&) { listed.pop_back(); }, false},
        {"an entry never taken", [](auto&, auto& taken) { taken.pop_back(); }, false},
        {"nothing taken", [](auto&, auto& taken) { taken.clear(); }, false},
        {"another size", [](auto&, auto& taken) { taken[1].written.size = 4; }, false},
        {"another size listed", [](auto& listed, auto&) { listed[2].uncompressedSize = 6; }, false},
        {"another CRC-32", [](auto&, auto& taken) { taken[2].written.crc ^= 1; }, false},
        {"another stored name", [](auto&, auto& taken) { taken[1].written.storedName = "Data\\a.txt"; },
         false},
        {"the same path under another stored name",
         [](auto&, auto& taken) { taken[3].written.storedName = "./c.txt"; }, false},
        {"in another order", [](auto&, auto& taken) { std::swap(taken[1], taken[2]); }, false},
        {"a folder taken as a file", [](auto&, auto& taken) { taken[0].planned.isFolder = false; }, false},
        {"a file taken as a folder", [](auto&, auto& taken) { taken[3].planned.isFolder = true; }, false},
        {"a record the reader would not read plainly", [](auto& listed, auto&) { listed[2].flags = 0x0001; },
         false},
        {"two records at one local header",
         [](auto& listed, auto&) { listed[2].localHeaderOffset = listed[1].localHeaderOffset; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case because the change edits both vectors in place. Inside this
        // loop the name hides the listed() helper.
        std::vector<ZipDirectoryEntry> listed = directory();
        std::vector<StreamedEntry> taken = takenWhole();
        c.change(listed, taken);
        EXPECT_EQ(takesTheWholeArchive(listed, taken), c.whole);
    }
}

// Path and declared size stay those of Data/b.txt whatever is passed, so a case varies just the
// record index and the stored name. With index 1 the file is held against the record of
// Data/a.txt; index 4 lies past the four records, 0 to 3, and must be refused rather than read.
PlannedFile planned(std::uint64_t index, std::string storedName)
{
    PlannedFile file;
    file.index = index;
    file.storedName = std::move(storedName);
    file.relativePath = "Data/b.txt";
    file.declared = 5;
    return file;
}

// Unlike the test above, this asks about one file at a time, so other files in the map do not
// matter. The file is found by its relative path, with case counting, and must then agree with the
// directory record at its index in stored name, size and CRC.
TEST(EarlyStagingMatchTest, ConfirmsAFileWrittenWholeUnderTheNameAndSumsListed)
{
    const std::vector<ZipDirectoryEntry> listed = directory();
    const PlannedFile b = planned(2, "Data/b.txt");
    // The same values as record 2 of directory(). The failing cases depart from it in one field:
    // "cut short" keeps the CRC and lowers the size to 4, so the size alone has to refuse it, and
    // "other bytes" keeps the size and changes one bit of the CRC.
    const StreamedFile asListed{"Data/b.txt", 5, 0x0C8A3A5E};
    const struct {
        const char* what;
        // Keyed by the path written to, which can differ from the stored name held in the value.
        std::map<std::string, StreamedFile> written;
        PlannedFile file;
        bool confirmed;
    } cases[] = {
        {"as listed", {{"Data/b.txt", asListed}}, b, true},
        {"among others", {{"Data/a.txt", {"Data/a.txt", 3, 0x352441C2}}, {"Data/b.txt", asListed}}, b, true},
        {"never written", {{"Data/a.txt", {"Data/a.txt", 3, 0x352441C2}}}, b, false},
        {"written under another path", {{"data/b.txt", asListed}}, b, false},
        {"cut short", {{"Data/b.txt", {"Data/b.txt", 4, 0x0C8A3A5E}}}, b, false},
        {"other bytes", {{"Data/b.txt", {"Data/b.txt", 5, 0x0C8A3A5F}}}, b, false},
        {"under another stored name", {{"Data/b.txt", {"./Data/b.txt", 5, 0x0C8A3A5E}}}, b, false},
        {"the file's stored name is another", {{"Data/b.txt", asListed}}, planned(2, "Data//b.txt"), false},
        {"held against another record", {{"Data/b.txt", asListed}}, planned(1, "Data/b.txt"), false},
        {"an index past the directory", {{"Data/b.txt", asListed}}, planned(4, "Data/b.txt"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(confirmsEarlyFile(c.written, c.file, listed), c.confirmed);
    }
}

} // namespace
