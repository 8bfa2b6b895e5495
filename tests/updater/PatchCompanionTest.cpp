/*
 * Checks the text form of the manifest that says, for each file of a patch, whether it comes as a
 * difference or whole. The text has a format line, a patch line, one line of tab-separated fields
 * per file, and a closing line with the number of files. One test writes a manifest and parses it
 * back; another spoils a good text in one place per row and expects parse to return nothing. A
 * manifest is thus taken entirely or not at all.
 */
#include "PatchCompanion.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrova::updater;

namespace {

// Both are 64 lowercase hex digits, the form that parse accepts. They differ, so an old digest
// mixed up with a new one would show in the comparison.
const std::string digestA = "46ffe99048374fcbc382f382890bd99bd59b6437b7e120926e2cc8458da42148";
const std::string digestB = "d5b7f828235a92d3d280fa08f3ddb9e5b6947123b44091c92db7594aa1408614";

// The count is passed apart from the lines so that a test can make the two disagree. The lines and
// the patch line must bring their own line breaks.
std::string wholeManifest(const std::string& lines, int count, const std::string& patchLine = "parche 7\r\n")
{
    return "KestrovaDiferencias 1\r\n" + patchLine + lines + "fin " + std::to_string(count) + "\r\n";
}

TEST(PatchCompanionTest, ItsTextReadsBackAsTheSameManifestInItsOrder)
{
    CompanionManifest manifest;
    manifest.patch = 7;
    // Each entry gives the path, the way, the content before and the content after. The last one
    // has no content before and a new size of 0, so an absent old file and an empty new one must
    // both survive the round trip.
    manifest.files = {
        {"Data/Mapa 1.pak", CompanionWay::Difference, FileContent{300000000, digestA}, {300000123, digestB}},
        {"Juego.exe", CompanionWay::Whole, FileContent{8, digestB}, {9, digestA}},
        {"Música/Canción ñ.ogg", CompanionWay::Whole, std::nullopt, {0, digestB}},
    };
    const std::string text = manifest.text();
    // The two opening lines are 23 and 10 characters long with their line breaks, 33 together.
    EXPECT_EQ(text.substr(0, 33), "KestrovaDiferencias 1\r\nparche 7\r\n");
    const auto read = CompanionManifest::parse(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, manifest);
    // Line breaks without CR read the same.
    std::string bare = text;
    for (std::size_t at; (at = bare.find('\r')) != std::string::npos;)
        bare.erase(at, 1);
    EXPECT_EQ(CompanionManifest::parse(bare), manifest);
}

TEST(PatchCompanionTest, EntriesAreNamedByWayAndPlaceAndTheCompanionBesideItsPatch)
{
    EXPECT_EQ(companionEntryName(CompanionWay::Difference, 1), "dif/1");
    EXPECT_EQ(companionEntryName(CompanionWay::Whole, 12), "entero/12");
    EXPECT_EQ(companionUrlName(7), "update/Parche7.dif.zip");
}

TEST(PatchCompanionTest, ATextThatIsNotAWholeManifestIsNotTakenForOne)
{
    // This is everything between the old size and the path: old digest, new size 6 and new digest.
    // A row can then change the size in front of it or the path behind it and leave the rest
    // valid.
    const std::string tail = "\t" + digestA + "\t6\t" + digestB + "\t";
    const std::string line = "dif\t5" + tail + "Data/a.pak\r\n";
    const std::string whole = wholeManifest(line, 1);
    struct Case {
        const char* what;
        std::string text;
    };
    // Several rows sit just past a limit. Patch 40000 is above 32767, the largest signed 16-bit
    // number, and 18446744073709551616 is 2 to the power of 64, one more than 64 bits can hold.
    // "fin +1" has the right value and is refused for its sign alone. The cut at 60 characters
    // falls inside the first digest: 33 for the opening lines, 6 up to the digest, then 21 of its
    // 64 digits.
    const Case cases[] = {
        {"empty", ""},
        {"another format", "KestrovaDiferencias 2\r\nparche 7\r\n" + line + "fin 1\r\n"},
        {"no patch line", "KestrovaDiferencias 1\r\n" + line + "fin 1\r\n"},
        {"patch 0", wholeManifest(line, 1, "parche 0\r\n")},
        {"a patch that is no number", wholeManifest(line, 1, "parche siete\r\n")},
        {"a patch past 16 bits", wholeManifest(line, 1, "parche 40000\r\n")},
        {"no closing line: cut short", "KestrovaDiferencias 1\r\nparche 7\r\n" + line},
        {"cut inside a line", whole.substr(0, 60)},
        {"cut before the last line break", whole.substr(0, whole.size() - 1)},
        {"a count that is not the lines'", wholeManifest(line, 2)},
        {"a signed count", wholeManifest(line, 1).replace(whole.find("fin 1"), 5, "fin +1")},
        {"lines after the closing one", whole + line},
        {"an unknown way", wholeManifest("parche\t5" + tail + "Data/a.pak\r\n", 1)},
        {"a difference without the file it applies to",
         wholeManifest("dif\t-\t-\t6\t" + digestB + "\tData/a.pak\r\n", 1)},
        {"an old size without its digest",
         wholeManifest("entero\t5\t-\t6\t" + digestB + "\tData/a.pak\r\n", 1)},
        {"a digest in capitals",
         wholeManifest("dif\t5\t" + std::string(64, 'A') + "\t6\t" + digestB + "\tData/a.pak\r\n", 1)},
        {"a short digest",
         wholeManifest("dif\t5\t" + digestA + "\t6\t" + digestB.substr(1) + "\tData/a.pak\r\n", 1)},
        {"a digest with a non-hex letter",
         wholeManifest("dif\t5\t" + digestA + "\t6\t" + std::string(63, 'a') + "g\tData/a.pak\r\n", 1)},
        {"a negative size", wholeManifest("dif\t-5" + tail + "Data/a.pak\r\n", 1)},
        {"a size past 64 bits", wholeManifest("dif\t18446744073709551616" + tail + "Data/a.pak\r\n", 1)},
        {"a field missing", wholeManifest("dif\t5\t" + digestA + "\t6\tData/a.pak\r\n", 1)},
        {"a path out of the client", wholeManifest("dif\t5" + tail + "../Juego.exe\r\n", 1)},
        {"an absolute path", wholeManifest("dif\t5" + tail + "/etc/passwd\r\n", 1)},
        {"a drive letter", wholeManifest("dif\t5" + tail + "C:/Juego.exe\r\n", 1)},
        {"a path with backslashes", wholeManifest("dif\t5" + tail + "Data\\a.pak\r\n", 1)},
        {"a folder", wholeManifest("dif\t5" + tail + "Data/\r\n", 1)},
        {"the program's own version file",
         wholeManifest("entero\t-\t-\t6\t" + digestB + "\tINIT/Update.ini\r\n", 1)},
        {"an empty path", wholeManifest("dif\t5" + tail + "\r\n", 1)},
        {"the same file twice by letter case",
         wholeManifest(line + "entero\t-\t-\t6\t" + digestB + "\tDATA/A.PAK\r\n", 2)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(CompanionManifest::parse(c.text)) << c.what;
    // The lines the table varies are whole otherwise.
    EXPECT_TRUE(CompanionManifest::parse(whole));
    // A file sent whole needs no old content, so two dashes are valid here, while the same dashes
    // are refused for a difference.
    EXPECT_TRUE(
        CompanionManifest::parse(wholeManifest("entero\t-\t-\t6\t" + digestB + "\tData/a.pak\r\n", 1)));
}

} // namespace
