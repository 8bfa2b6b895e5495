/*
 * Checks when the bytes of an interrupted patch download may be continued and when they must go. A
 * part file and a record beside it belong together: recordAnswer stores the address and the
 * validator, and resumePoint gives an offset only if both files fit this download. After a
 * transfer, keepForResume decides whether the pair stays, while holdsWholeBody and becomeArchive
 * deal with a complete body. The tests use real files in a scratch folder and often judge a call
 * by the names left there.
 */
#include "PartialDownload.h"

#include "AtomicFile.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrova::updater;

namespace {

const std::string url = "http://updates.test/cliente/update/Parche6.zip";

bool plainFile(const fs::path& file)
{
    // symlink_status looks at the entry itself and does not follow it, so a link to an ordinary
    // file is not accepted as one.
    return fs::is_regular_file(fs::symlink_status(file));
}

class PartialDownloadTest : public ::testing::Test {
protected:
    void put(const fs::path& file, const std::string& bytes) { kestrova::writeFileAtomically(file, bytes); }

    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(init))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted to be comparable. The
        // sort goes by character value, which puts capitals first: "Update.ini" comes before
        // "notas.txt".
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchFolder scratch;
    // Members are initialised in the order they are declared: the folder must exist before its
    // path is taken, and the path before the download is built from it.
    fs::path init = scratch.path();
    PartialDownload download{init, 6, url};
};

TEST_F(PartialDownloadTest, FilesAreNamedForTheirPatch)
{
    EXPECT_EQ(download.file(), init / "Parche6.zip.part");
    EXPECT_EQ(download.recordFile(), init / "Parche6.zip.resume");
    // The number goes into the name as it is, sign included.
    EXPECT_EQ(PartialDownload(init, -3, url).file(), init / "Parche-3.zip.part");
}

TEST_F(PartialDownloadTest, OnlyBytesWithTheirOwnRecordAreGoneOnFrom)
{
    // A record is two lines, each closed by a line break. The validator keeps its own quotes and
    // may be empty, but its line has to be there: the damaged record below stops after the address
    // and is refused.
    const std::string ownRecord = "url=" + url + "\nvalidator=\"v1\"\n";
    const struct {
        const char* what;
        // No value means the file is not created at all, which is a different case from the empty
        // file in the table.
        std::optional<std::string> bytes;
        std::optional<std::string> record;
        bool ordinary;
        std::optional<ResumePoint> resume;
    } cases[] = {
        {"bytes and their record", "zip of", ownRecord, true, ResumePoint{6, "\"v1\""}},
        {"a record without a validator", "zip of", "url=" + url + "\nvalidator=\n", true, ResumePoint{6, ""}},
        {"no bytes", std::nullopt, ownRecord, true, std::nullopt},
        {"an empty file", "", ownRecord, true, std::nullopt},
        {"no record", "zip of", std::nullopt, true, std::nullopt},
        {"bytes from another address", "zip of", "url=http://old.test/update/Parche6.zip\nvalidator=\n", true,
         std::nullopt},
        {"a damaged record", "zip of", "url=" + url, true, std::nullopt},
        {"a record too large to be one", "zip of",
         "url=" + url + "\nvalidator=\"" + std::string(20000, 'v') + "\"\n", true, std::nullopt},
        {"a file that is no ordinary one", "zip of", ownRecord, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The files of the previous row are removed first; otherwise a row without bytes or
        // without a record would find the old ones.
        download.discard();
        if (c.bytes)
            put(download.file(), *c.bytes);
        if (c.record)
            put(download.recordFile(), *c.record);
        std::vector<fs::path> asked;
        // The caller decides which files count as ordinary. The list of questions shows that it is
        // asked exactly once in each row, about the part file and not the record, even when there
        // are no bytes.
        const auto resume = download.resumePoint([&](const fs::path& file) {
            asked.push_back(file);
            return c.ordinary && plainFile(file);
        });
        ASSERT_EQ(resume.has_value(), c.resume.has_value());
        if (resume) {
            EXPECT_EQ(resume->offset, c.resume->offset);
            EXPECT_EQ(resume->validator, c.resume->validator);
        }
        EXPECT_EQ(asked, std::vector<fs::path>{download.file()});
    }
}

TEST_F(PartialDownloadTest, TheRecordOfAnAcceptedAnswerLetsTheNextAttemptGoOn)
{
    put(download.file(), "zip of patch");
    download.recordAnswer("\"etag-7\"");
    const auto resume = download.resumePoint(plainFile);
    ASSERT_TRUE(resume.has_value());
    // The offset is the size of the file on disk: "zip of patch" has 12 bytes, so the next request
    // starts at byte 12.
    EXPECT_EQ(resume->offset, 12);
    EXPECT_EQ(resume->validator, "\"etag-7\"");

    // The same bytes fetched for another address are not this download's.
    EXPECT_FALSE(PartialDownload(init, 6, "http://elsewhere.test/update/Parche6.zip").resumePoint(plainFile));
}

TEST_F(PartialDownloadTest, ARecordThatCannotBeStoredLeavesNoneBehind)
{
    put(download.file(), "zip of patch");
    download.recordAnswer("\"v1\"");
    ASSERT_TRUE(fs::exists(download.recordFile()));
    // A line break inside the validator would break the line format of the record, so it is not
    // stored. The earlier record must go as well, and without one there is no resume point.
    download.recordAnswer("broken\nvalidator");
    EXPECT_FALSE(fs::exists(download.recordFile())) << "an older record would vouch for the new bytes";
    EXPECT_FALSE(download.resumePoint(plainFile));
}

TEST_F(PartialDownloadTest, BytesAreKeptOnlyWhenTheyCanBeTrustedLater)
{
    const struct {
        const char* what;
        std::string bytes;
        bool record;
        bool lengthAnnounced;
        bool kept;
    } cases[] = {
        {"bytes, a record and an announced length", "zip of", true, true, true},
        {"an answer that gave no length", "zip of", true, false, false},
        {"no record", "zip of", false, true, false},
        {"nothing arrived", "", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty text still creates the file, so "nothing arrived" means a part file of 0 bytes,
        // not an absent one.
        put(download.file(), c.bytes);
        if (c.record)
            download.recordAnswer("\"v1\"");
        // Bytes, a record and an announced length are all needed. If one is lacking, both files
        // are removed, so no half of the pair is left for a later attempt.
        download.keepForResume(c.lengthAnnounced);
        EXPECT_EQ(files(), c.kept ? (std::vector<std::string>{"Parche6.zip.part", "Parche6.zip.resume"})
                                  : std::vector<std::string>{});
        // The first row leaves its pair in place; clearing it lets the next row start from an
        // empty folder.
        download.discard();
    }
}

TEST_F(PartialDownloadTest, OnlyABodyOfTheAnnouncedSizeOnDiskIsWhole)
{
    const struct {
        // Three sizes have to agree: the file on disk, the bytes counted as written, and the
        // announced length if there was one. With 900 on disk and 1000 written, the body is not
        // whole although the announced 1000 matches the count.
        std::size_t onDisk;
        std::int64_t written;
        std::optional<std::int64_t> announced;
        bool whole;
    } cases[] = {
        {1000, 1000, 1000, true}, {1000, 1000, std::nullopt, true},
        {0, 0, 0, true},          {1000, 1000, 2048, false}, // the connection ended early
        {1000, 1000, 10, false},                             // more than announced
        {900, 1000, 1000, false},                            // the file does not hold what was written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.onDisk) + " on disk, " + std::to_string(c.written) + " written");
        put(download.file(), std::string(c.onDisk, 'z'));
        EXPECT_EQ(download.holdsWholeBody(c.written, c.announced), c.whole);
    }
    download.discard();
    // A missing file is not an empty body: 0 written with a file of 0 bytes is whole, 0 written
    // without a file is not.
    EXPECT_FALSE(download.holdsWholeBody(0, std::nullopt)) << "no file at all";
}

TEST_F(PartialDownloadTest, AWholeBodyTakesTheArchiveNameAndItsRecordGoes)
{
    put(download.file(), "zip of patch 6");
    download.recordAnswer("\"v1\"");
    ASSERT_TRUE(download.becomeArchive(init / "Parche6.zip"));
    EXPECT_EQ(files(), std::vector<std::string>{"Parche6.zip"});
    EXPECT_EQ(kestrova::readWholeFile(init / "Parche6.zip"), "zip of patch 6");

    // A folder that cannot be replaced stands under the archive's name.
    fs::remove(init / "Parche6.zip");
    fs::create_directories(init / "Parche6.zip" / "ocupado");
    put(download.file(), "zip of patch 6");
    download.recordAnswer("\"v1\"");
    // A failed rename gives up the download too, so the next attempt starts from the first byte.
    // The one name still listed is the folder, not an archive.
    EXPECT_FALSE(download.becomeArchive(init / "Parche6.zip"));
    EXPECT_EQ(files(), std::vector<std::string>{"Parche6.zip"}) << "neither the bytes nor the record stay";
}

TEST_F(PartialDownloadTest, RemovingAllTakesEveryPatchsFilesAndNothingElse)
{
    // The fixture's own download is for patch 6, yet none of these names carries that number:
    // removal goes by the form of the name, in either letter case, and not by one patch.
    for (const char* name :
         {"Parche9.zip.part", "Parche9.zip.resume", "Parche10.zip.part", "Parche.zip.part",
          "Parche9.zip.part.txt", "PARCHE11.ZIP.RESUME", "notas.txt", "Parche9.zip", "Update.ini"})
        put(init / name, "x");
    PartialDownload::removeAll(init);
    EXPECT_EQ(files(), (std::vector<std::string>{"Parche.zip.part", "Parche9.zip", "Parche9.zip.part.txt",
                                                 "Update.ini", "notas.txt"}));
    PartialDownload::removeAll(init / "missing"); // a folder that is not there is no failure
}

TEST(PartialDownloadNameTest, OnlyAPatchNumberBetweenTheNameAndTheSuffix)
{
    // At least one digit and nothing else must stand between the name and the suffix, and letter
    // case does not matter. "Parche9.dif.zip" counts as it is, without a further suffix, while
    // "Parche9.zip" does not, so a finished patch archive is not taken for a leftover.
    const struct {
        const char* name;
        bool partial;
    } cases[] = {
        {"Parche9.zip.part", true},
        {"Parche12.zip.resume", true},
        {"Parche0.zip.part", true},
        {"Parche.zip.part", false},
        {"Parche9a.zip.part", false},
        {"Parche9.zip", false},
        {"Parche9.zip.part.txt", false},
        {"parche9.zip.part", true},
        {"PARCHE9.ZIP.RESUME", true},
        {"Parche9.dif.zip", true},
        {"Parche9.dif.zip.part", false},
        {"xParche9.zip.part", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPartialDownloadName(c.name), c.partial) << c.name;
}

} // namespace
