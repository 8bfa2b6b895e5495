/*
 * Checks the helpers that decide whether an interrupted download may go on from the bytes already
 * held. A Content-Range header is parsed into bounds, a validator is picked from two header
 * values, and resumedTotal weighs an answer against a ResumePoint to give the whole file's size or
 * nothing. The URL and validator are also written as a text record and read back. The tests work
 * on literals and share no state, so their order does not matter.
 */
#include "DownloadResume.h"

#include <gtest/gtest.h>

using namespace kestrova::updater;

namespace {

TEST(DownloadResumeTest, ContentRangeIsReadOnlyWhenWellFormed)
{
    const struct {
        const char* header;
        // An empty optional means the header is refused whole. A range whose own complete is
        // nullopt is still accepted: that is how a size given as * reads. Both bounds are
        // inclusive, so last must stay below complete: 199 passes with 200 and fails with 199.
        std::optional<ContentRange> range;
    } cases[] = {
        {"bytes 100-199/200", ContentRange{100, 199, 200}},
        {"Bytes 0-0/1", ContentRange{0, 0, 1}},
        {"  bytes 5-9/*  ", ContentRange{5, 9, std::nullopt}},
        {"bytes 9223372036854775806-9223372036854775806/9223372036854775807",
         ContentRange{9223372036854775806, 9223372036854775806, 9223372036854775807}},
        {"bytes */200", std::nullopt},       // the form of a refused range
        {"bytes 200-100/300", std::nullopt}, // ends before it starts
        {"bytes 100-199/199", std::nullopt}, // runs past the file
        {"bytes -5-9/10", std::nullopt},
        {"bytes +5-9/10", std::nullopt},
        {"bytes 5 -9/10", std::nullopt},
        {"bytes 5-9/1 0", std::nullopt},
        {"bytes 5-99999999999999999999/*", std::nullopt},
        {"items 5-9/10", std::nullopt},
        {"bytes=5-9/10", std::nullopt},
        {"bytes 5-9", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const auto range = parseContentRange(c.header);
        // Stops the test on a mismatch, so c.range is not dereferenced below while empty.
        ASSERT_EQ(range.has_value(), c.range.has_value());
        if (range) {
            EXPECT_EQ(range->first, c.range->first);
            EXPECT_EQ(range->last, c.range->last);
            EXPECT_EQ(range->complete, c.range->complete);
        }
    }
}

TEST(DownloadResumeTest, OnlyAStrongTagOrADateIdentifiesTheFile)
{
    EXPECT_EQ(resumeValidator("\"abc\"", "Tue, 15 Dec 2026 06:00:00 GMT"), "\"abc\"");
    // A weak tag is passed over for the date, and with no date either the result is empty.
    EXPECT_EQ(resumeValidator("W/\"abc\"", "Tue, 15 Dec 2026 06:00:00 GMT"), "Tue, 15 Dec 2026 06:00:00 GMT");
    EXPECT_EQ(resumeValidator("", " Tue, 15 Dec 2026 06:00:00 GMT "), "Tue, 15 Dec 2026 06:00:00 GMT");
    EXPECT_EQ(resumeValidator("W/\"abc\"", ""), "");
    // With 524288 bytes held, offsets 0 to 524287 are there, so the open range starts at 524288.
    EXPECT_EQ(rangeRequestValue(524288), "bytes=524288-");
}

TEST(DownloadResumeTest, AnAnswerIsAppendedOnlyWhenItContinuesTheSameFile)
{
    // 1000 bytes are held, so the answer must start at offset 1000; up to 4999 that makes 4000
    // bytes.
    const ResumePoint point{1000, "\"v1\""};
    const struct {
        const char* what;
        std::string contentRange;
        std::optional<std::int64_t> contentLength;
        std::string validator;
        // The size of the whole file, not of the remainder. Where the header gives * it is still
        // 5000, which both 4999 + 1 and 1000 + 4000 yield.
        std::optional<std::int64_t> total;
    } cases[] = {
        {"the rest of the same file", "bytes 1000-4999/5000", 4000, "\"v1\"", 5000},
        {"no Content-Length", "bytes 1000-4999/5000", std::nullopt, "\"v1\"", 5000},
        {"size unknown", "bytes 1000-4999/*", 4000, "\"v1\"", 5000},
        {"starts elsewhere", "bytes 999-4999/5000", 4001, "\"v1\"", std::nullopt},
        {"stops before the end", "bytes 1000-2999/5000", 2000, "\"v1\"", std::nullopt},
        {"length disagrees", "bytes 1000-4999/5000", 3999, "\"v1\"", std::nullopt},
        {"another version", "bytes 1000-4999/5000", 4000, "\"v2\"", std::nullopt},
        {"no validator now", "bytes 1000-4999/5000", 4000, "", std::nullopt},
        {"no Content-Range", "", 4000, "\"v1\"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(resumedTotal(point, c.contentRange, c.contentLength, c.validator), c.total);
    }
    // A file the server never identified goes on only while it still identifies nothing.
    EXPECT_EQ(resumedTotal({1000, ""}, "bytes 1000-4999/5000", 4000, ""), 5000);
    EXPECT_EQ(resumedTotal({1000, ""}, "bytes 1000-4999/5000", 4000, "\"v1\""), std::nullopt);
    // With nothing held there is nothing to continue, even though this answer agrees with itself.
    EXPECT_EQ(resumedTotal({0, ""}, "bytes 0-4999/5000", 5000, ""), std::nullopt);
}

TEST(DownloadResumeTest, RecordSurvivesItsRoundTripAndRefusesDamage)
{
    const ResumeRecord record{"http://127.0.0.1:8080/cliente/update/Parche7.zip", "\"5f2a-3c\""};
    const auto text = resumeRecordText(record);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(parseResumeRecord(*text), record);
    EXPECT_EQ(parseResumeRecord(*resumeRecordText({record.url, ""})), (ResumeRecord{record.url, ""}));

    // The record is made of lines, so a line break inside a value would read back as a further
    // field.
    EXPECT_EQ(resumeRecordText({"http://a/\nvalidator=x", ""}), std::nullopt);
    EXPECT_EQ(resumeRecordText({record.url, "\"a\"\r"}), std::nullopt);
    // The length is given because a string built from the literal alone would end at the NUL and
    // hold just "a".
    EXPECT_EQ(resumeRecordText({record.url, std::string("a\0b", 3)}), std::nullopt);
    // Both lines must be there, url first and not empty, with nothing after them. The last case
    // drops a single character from a good record, as a write cut short would. Each element is a
    // std::string so that the braced list has one type to loop over.
    for (const std::string& damaged :
         {std::string(""), "url=" + record.url, "url=" + record.url + "\n",
          "validator=x\nurl=" + record.url + "\n", std::string("url=\nvalidator=x\n"), *text + "extra\n",
          text->substr(0, text->size() - 1)}) {
        SCOPED_TRACE(damaged);
        EXPECT_EQ(parseResumeRecord(damaged), std::nullopt);
    }
}

} // namespace
