/*
 * Checks the record of installed files from its text form to its use against a client folder. The
 * first tests build records in memory, turn them into text and parse them back, or feed the parser
 * text with one fault at a time. The fixture then writes real files, records their size and time
 * as they stand, and lets the quick look compare the two after some were changed. The last test
 * reads the record itself from disk and tells a missing one from a damaged one.
 */
#include "FileRecord.h"

#include "ArchiveEntryName.h"
#include "ScratchFolder.h"
#include "Utf8Path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace kestrova::updater;

namespace {

// Digests are 64 lowercase hexadecimal digits; the parser refuses capitals and any other length
// tried below.
const std::string digestA = "46ffe99048374fcbc382f382890bd99bd59b6437b7e120926e2cc8458da42148";
const std::string digestB = "d5b7f828235a92d3d280fa08f3ddb9e5b6947123b44091c92db7594aa1408614";

// Puts the header and the closing line around the given lines, each of which must bring its own
// line break. The count is passed separately so that a case can make it disagree with the lines.
std::string wholeRecord(const std::string& lines, int count)
{
    return "KestrovaArchivos 1\r\n" + lines + "fin " + std::to_string(count) + "\r\n";
}

TEST(FileRecordTest, ItsTextReadsBackAsTheSameRecordWithNamesAsWindowsComparesThem)
{
    FileRecord record;
    record.put({"Data/Mapa 1.pak", 6, 133, digestA, 3});
    record.put({"Juego.exe", 8, -5, digestB, 1});
    record.put({"Música/Canción ñ.ogg", 0, 7, digestB, 2});
    // Another patch wrote the same file under another letter case.
    record.put({"DATA/mapa 1.PAK", 8, 200, digestB, 4});

    const auto read = FileRecord::parse(record.text());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->files(), record.files());
    ASSERT_EQ(read->size(), 3u);
    ASSERT_NE(read->find("data/MAPA 1.pak"), nullptr);
    EXPECT_EQ(*read->find("data/MAPA 1.pak"), (RecordedFile{"DATA/mapa 1.PAK", 8, 200, digestB, 4}));
    EXPECT_EQ(read->find("Data/otro.pak"), nullptr);
}

TEST(FileRecordTest, ATextThatIsNotAWholeRecordIsNotTakenForOne)
{
    // The text puts the patch first and the path last: patch, size, time, digest, path.
    // RecordedFile has them in another order, with the path first and the patch last.
    const std::string line = "3\t6\t133\t" + digestA + "\tData/a.pak\r\n";
    struct Case {
        const char* what;
        std::string text;
    };
    // Each row departs from a good record in one respect. The same file twice comes with the right
    // count, 2, so the repeated name is the one ground for refusal. The cut at 40 falls inside the
    // digest: 20 bytes of header, 8 of leading fields, 12 digits.
    const Case cases[] = {
        {"empty", ""},
        {"another format", "KestrovaArchivos 2\r\n" + line + "fin 1\r\n"},
        {"no closing line: cut short", "KestrovaArchivos 1\r\n" + line},
        {"cut inside a line", wholeRecord(line, 1).substr(0, 40)},
        {"cut before the last line break", wholeRecord(line, 1).substr(0, wholeRecord(line, 1).size() - 1)},
        {"a count that is not the lines'", wholeRecord(line, 2)},
        {"lines after the closing one", wholeRecord(line, 1) + line},
        {"a digest in capitals", wholeRecord("3\t6\t133\t" + std::string(64, 'A') + "\tData/a.pak\r\n", 1)},
        {"a short digest", wholeRecord("3\t6\t133\t" + digestA.substr(1) + "\tData/a.pak\r\n", 1)},
        {"a negative size", wholeRecord("3\t-6\t133\t" + digestA + "\tData/a.pak\r\n", 1)},
        {"a patch beyond 16 bits", wholeRecord("40000\t6\t133\t" + digestA + "\tData/a.pak\r\n", 1)},
        {"a field missing", wholeRecord("3\t6\t" + digestA + "\tData/a.pak\r\n", 1)},
        {"a path out of the client", wholeRecord("3\t6\t133\t" + digestA + "\t../a.pak\r\n", 1)},
        {"an absolute path", wholeRecord("3\t6\t133\t" + digestA + "\t/etc/passwd\r\n", 1)},
        {"a path not in its plain form", wholeRecord("3\t6\t133\t" + digestA + "\tData\\a.pak\r\n", 1)},
        {"the same file twice", wholeRecord(line + "3\t6\t133\t" + digestA + "\tDATA/A.PAK\r\n", 2)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(FileRecord::parse(c.text)) << c.what;
    // The unspoiled line has to parse, or the refusals above would prove nothing; a record of no
    // files is whole too.
    EXPECT_TRUE(FileRecord::parse(wholeRecord(line, 1)));
    EXPECT_TRUE(FileRecord::parse(wholeRecord("", 0)));
}

TEST(FileRecordTest, ItsNameIsOneNoPatchMayWrite)
{
    // The name is refused in any letter case, as the next line shows, because Windows would open
    // the same file for both.
    EXPECT_FALSE(ArchiveEntryName::check(kFileRecordPath).accepted);
    EXPECT_FALSE(ArchiveEntryName::check("init/kestrova_ARCHIVOS.txt").accepted);
}

class FileRecordOnDiskTest : public ::testing::Test {
protected:
    void write(const fs::path& file, const std::string& bytes)
    {
        fs::create_directories(file.parent_path());
        // The stream is a temporary that closes at the end of this statement, so size and time can
        // be read right after. Binary mode keeps the record's line breaks as written.
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // Takes size and time from the disk at the moment of the call, so the file must already be
    // written. The digest is not computed from the contents.
    RecordedFile recordedAsItStands(const std::string& path, std::int16_t patch)
    {
        const fs::path file = client / kestrova::pathFromUtf8(path);
        return {path, fs::file_size(file), recordedTime(fs::last_write_time(file)), digestA, patch};
    }

    ScratchFolder temp;
    fs::path client = temp.path();
};

TEST_F(FileRecordOnDiskTest, TheQuickLookFindsWhatWentMissingOrChangedAndNothingElse)
{
    write(client / "Juego.exe", "MZ new");
    write(client / "Data" / "a.pak", "aaaa");
    write(client / "Data" / "b.pak", "bbbb");
    write(client / "Data" / "c.pak", "cccc");
    write(client / "Data" / "d.pak", "dddd");
    FileRecord record;
    for (const char* path : {"Juego.exe", "Data/a.pak", "Data/b.pak", "Data/c.pak", "Data/d.pak"})
        record.put(recordedAsItStands(path, 2));
    // Passes although all five files carry the same digest over different contents: the quick look
    // does not compare digests.
    EXPECT_TRUE(quickCheck(record, client).empty());

    fs::remove(client / "Data" / "a.pak");
    write(client / "Data" / "b.pak", "bbbbb"); // another size
    // The size stays at 4 bytes, so the time alone must give the change away.
    fs::last_write_time(client / "Data" / "c.pak",
                        fs::last_write_time(client / "Data" / "c.pak") - std::chrono::hours(1));
    fs::remove(client / "Data" / "d.pak");
    fs::create_directory(client / "Data" / "d.pak"); // a folder in its place

    const auto damaged = quickCheck(record, client);
    // Juego.exe was left alone and must not be listed. The count is asserted first because the
    // lines below index up to 3.
    ASSERT_EQ(damaged.size(), 4u);
    EXPECT_EQ(damaged[0].recorded.path, "Data/a.pak");
    EXPECT_EQ(damaged[0].damage, FileDamage::Missing);
    EXPECT_EQ(damaged[1].recorded.path, "Data/b.pak");
    EXPECT_EQ(damaged[1].damage, FileDamage::Changed);
    EXPECT_EQ(damaged[2].recorded.path, "Data/c.pak");
    EXPECT_EQ(damaged[2].damage, FileDamage::Changed);
    EXPECT_EQ(damaged[3].damage, FileDamage::Missing);
    EXPECT_NE(damageLine(damaged[0]).find("Falta el archivo Data"), std::string::npos)
        << damageLine(damaged[0]);
    EXPECT_NE(damageLine(damaged[1]).find("fue modificado"), std::string::npos) << damageLine(damaged[1]);
}

TEST_F(FileRecordOnDiskTest, ARecordOnDiskIsReadOrToldMissingOrDamaged)
{
    EXPECT_EQ(readFileRecord(client).state, RecordRead::State::Missing);

    FileRecord record;
    record.put({"Juego.exe", 6, 1, digestA, 1});
    write(client / "INIT" / "Kestrova_archivos.txt", record.text());
    const RecordRead read = readFileRecord(client);
    EXPECT_EQ(read.state, RecordRead::State::Read);
    EXPECT_EQ(read.record.files(), record.files());

    const std::string text = record.text();
    // Half the text ends before the closing line, so the record counts as damaged and comes back
    // empty, not filled with the lines that survived.
    write(client / "INIT" / "Kestrova_archivos.txt", text.substr(0, text.size() / 2));
    EXPECT_EQ(readFileRecord(client).state, RecordRead::State::Damaged);
    EXPECT_TRUE(readFileRecord(client).record.empty());
}

} // namespace
