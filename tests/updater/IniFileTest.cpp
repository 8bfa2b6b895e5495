/*
 * Checks reading, writing and deleting of INI values against tables of small files spelled out
 * byte by byte. The file tests put given bytes in a scratch folder, run a static IniFile call on
 * that path, then compare the result or the bytes left on disk. No state passes between tests, as
 * each makes its own scratch folder, but the rows of one table share a path, so the loop has to
 * set the file up afresh for every row. The last test skips the disk and goes from bytes to an
 * IniFile and back.
 */
#include "IniFile.h"

#include "AtomicFile.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using kestrova::readWholeFile;
using kestrova::updater::IniFile;

namespace {

// The UTF-8 mark. Rows wrap it in std::string before joining text to it, as a string_view has no +
// with a literal.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// One file and one lookup in it. No row's file holds the text DEF, so getting it back can only
// mean that the lookup fell through to the default.
struct ReadCase {
    const char* what;
    std::string bytes;
    std::string section;
    std::string key;
    std::string expected; // with the default "DEF"
};

// Every rule of reading, each row a fault a simpler reader would have.
TEST(IniFileTest, ReadsValuesWithTheProfileRules)
{
    // Blanks go before quotes do: k=  " v "  is first trimmed to " v " in its quotes, then loses
    // that one outer pair and keeps the blanks inside. Expected values are UTF-8 whatever the file
    // holds, so the single bytes F1 and 80 come back as ñ and €.
    const ReadCase cases[] = {
        {"plain", "[KORVEN]\r\nUpdate_url=http://a/\r\n", "KORVEN", "Update_url", "http://a/"},
        {"missing section", "[OTRA]\r\nUpdate_url=x\r\n", "KORVEN", "Update_url", "DEF"},
        {"missing key", "[KORVEN]\r\nOtra=x\r\n", "KORVEN", "Update_url", "DEF"},
        {"empty value gives the default", "[KORVEN]\r\nNombre_Main=\r\n", "KORVEN", "Nombre_Main", "DEF"},
        {"blank value gives the default", "[KORVEN]\r\nNombre_Main=   \r\n", "KORVEN", "Nombre_Main", "DEF"},
        {"empty quotes give the default", "[A]\nk=\"\"\n", "A", "k", "DEF"},
        {"names without letter case", "[korven]\nUPDATE_URL=v\n", "KORVEN", "update_url", "v"},
        {"blanks around names and value", "  [ A ]  \n \t k \t=  v w \t\n", "A", "k", "v w"},
        {"matching quotes removed", "[A]\nk=  \" v \"  \n", "A", "k", " v "},
        {"lone quote kept", "[A]\nk=\"v\n", "A", "k", "\"v"},
        {"only outer quotes removed", "[A]\nk=\"a\"b\"\n", "A", "k", "a\"b"},
        {"single quotes kept", "[A]\nk='v'\n", "A", "k", "'v'"},
        {"value holds '='", "[A]\nk=a=b\n", "A", "k", "a=b"},
        {"semicolon comment is no key", "[A]\n;k=c\n", "A", "k", "DEF"},
        {"hash comment is no key", "[A]\n#k=c\n", "A", "k", "DEF"},
        {"key of another section", "[A]\nk=1\n[B]\nj=2\n", "B", "k", "DEF"},
        {"key before any section", "k=1\n[A]\n", "A", "k", "DEF"},
        {"first of two keys", "[A]\nk=1\nk=2\n", "A", "k", "1"},
        {"header with a comment after it", "[A] ; main\nk=1\n", "A", "k", "1"},
        {"line without '=' skipped", "[A]\njunk\nk=1\n", "A", "k", "1"},
        {"last line without line break", "[A]\nk=1", "A", "k", "1"},
        {"unclosed header is no section", "[A\nk=1\n", "A", "k", "DEF"},
        {"byte-order mark skipped", std::string(kBom) + "[A]\r\nk=1\r\n", "A", "k", "1"},
        {"Windows-1252 bytes", "[A]\r\nk=Ni\xF1o \x80\r\n", "A", "k", "Niño €"},
        {"UTF-8 left alone", "[A]\r\nk=España\r\n", "A", "k", "España"},
        {"empty section name", "[]\nk=1\n", "", "k", "DEF"},
    };
    ScratchFolder scratch;
    const auto file = scratch.path() / "Config.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the bytes of the row before, so no lookup can find a key left by an earlier
        // row.
        ScratchFolder::write(file, c.bytes);
        EXPECT_EQ(IniFile::readString(file, c.section, c.key, "DEF"), c.expected);
    }
}

// The value buffer of the program holds 254 characters; a longer value is cut,
// counting characters, so multi-byte characters are neither split nor counted twice.
TEST(IniFileTest, CutsLongValuesTo254Characters)
{
    ScratchFolder scratch;
    const auto file = scratch.path() / "Config.ini";
    const std::string ascii(300, 'x');
    ScratchFolder::write(file, "[A]\nk=" + ascii + "\n");
    EXPECT_EQ(IniFile::readString(file, "A", "k", ""), ascii.substr(0, 254));

    // Each ñ takes two bytes in UTF-8, so 300 of them make 600 bytes and the cut is due at byte
    // 508. A cut that counted bytes would stop at 254 and return only 127 characters.
    std::string enes;
    for (int i = 0; i < 300; ++i)
        enes += "ñ";
    ScratchFolder::write(file, "[A]\nk=" + enes + "\n");
    EXPECT_EQ(IniFile::readString(file, "A", "k", ""), enes.substr(0, 2 * 254));

    // exactly 254 stays whole
    ScratchFolder::write(file, "[A]\nk=" + ascii.substr(0, 254) + "\n");
    EXPECT_EQ(IniFile::readString(file, "A", "k", "").size(), 254u);
}

// These calls have no way to report an error: an absent file and a folder look to the caller just
// like a missing key.
TEST(IniFileTest, UnreadableFilesGiveTheDefault)
{
    ScratchFolder scratch;
    EXPECT_EQ(IniFile::readString(scratch.path() / "absent.ini", "A", "k", "DEF"), "DEF");
    EXPECT_EQ(IniFile::readString(scratch.path(), "A", "k", "DEF"), "DEF"); // a folder
    EXPECT_EQ(IniFile::readString(scratch.path() / "absent.ini", "A", "k", ""), "");
}

struct WriteCase {
    const char* what;
    // Kept apart from an empty string, because an absent file and an empty one are two different
    // starting points.
    std::optional<std::string> before; // nothing: no file
    std::string section;
    std::string key;
    std::string value;
    std::string after;
};

// A write must touch one line and keep every other byte: comments, blank
// lines, the line-ending style, the byte-order mark and the file's encoding.
TEST(IniFileTest, WritesKeepEveryOtherLine)
{
    // Everything up to the '=' stays and everything after it is replaced: "  Key = old  " becomes
    // "  Key =new", trailing blanks gone. A new key goes right after the last key of its section,
    // so the blank line and the comment above [B] stay with [B]. Added lines take the file's own
    // line ending, and CRLF when there is none to copy. The character 日 has no Windows-1252 byte,
    // so that whole file turns to UTF-8 and its old F1 byte becomes the two bytes of ñ.
    const WriteCase cases[] = {
        {"creates the file", std::nullopt, "A", "k", "v", "[A]\r\nk=v\r\n"},
        {"fills an empty file", "", "A", "k", "v", "[A]\r\nk=v\r\n"},
        {"replaces in place, CRLF kept", "; top\r\n[A]\r\n; note\r\nk=old\r\nz=1\r\n", "A", "k", "new",
         "; top\r\n[A]\r\n; note\r\nk=new\r\nz=1\r\n"},
        {"keeps the key's spelling and indent", "[A]\n  Key = old  \n", "a", "KEY", "new",
         "[A]\n  Key =new\n"},
        {"new key after the section's last key, LF kept", "[A]\nx=1\n\n; about B\n[B]\ny=2\n", "A", "k", "v",
         "[A]\nx=1\nk=v\n\n; about B\n[B]\ny=2\n"},
        {"new key in a section without keys", "[A]\n[B]\ny=2\n", "A", "k", "v", "[A]\nk=v\n[B]\ny=2\n"},
        {"new section at the end", "[A]\r\nx=1\r\n", "B", "k", "v", "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
        {"last line without a line break", "[A]\nx=1", "B", "k", "v", "[A]\nx=1\n[B]\nk=v\n"},
        {"new key after an unterminated last key", "[A]\nx=1", "A", "k", "v", "[A]\nx=1\nk=v\n"},
        {"first of two sections", "[A]\nk=1\n[A]\nk=2\n", "A", "k", "3", "[A]\nk=3\n[A]\nk=2\n"},
        {"byte-order mark kept", std::string(kBom) + "[A]\r\nx=1\r\n", "A", "k", "v",
         std::string(kBom) + "[A]\r\nx=1\r\nk=v\r\n"},
        {"UTF-8 value in a UTF-8 file", "[A]\nx=ñ\n", "A", "k", "€", "[A]\nx=ñ\nk=€\n"},
        {"Windows-1252 file stays Windows-1252", "[A]\r\nn=Ni\xF1o\r\n", "A", "m", "Niño €",
         "[A]\r\nn=Ni\xF1o\r\nm=Ni\xF1o \x80\r\n"},
        {"Windows-1252 file becomes UTF-8 rather than lose a character", "[A]\r\nn=Ni\xF1o\r\n", "A", "m",
         "日", "[A]\r\nn=Niño\r\nm=日\r\n"},
    };
    ScratchFolder scratch;
    const auto file = scratch.path() / "Config.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed for the row that starts without a file; otherwise the result of an earlier run
        // through the loop could stand in for it. Removing an absent file is no error.
        fs::remove(file);
        if (c.before)
            ScratchFolder::write(file, *c.before);
        std::string error;
        ASSERT_TRUE(IniFile::writeString(file, c.section, c.key, c.value, &error)) << error;
        // The fallback text makes an unreadable file show up as a plain mismatch in this row.
        EXPECT_EQ(readWholeFile(file).value_or("<none>"), c.after);
        // The round trip holds for these values because none is blank or wrapped in double quotes;
        // reading would turn those into the default or strip the quotes.
        EXPECT_EQ(IniFile::readString(file, c.section, c.key, "DEF"), c.value);
    }
}

// A value with a line break would plant new keys or sections in the file.
TEST(IniFileTest, RefusesWhatCannotStayOnOneLine)
{
    // Each row is text that would read back as something else: a key of [x] would become a header,
    // ;x a comment, and a=b would be split at its first '='. The NUL row passes its length, since
    // a string built from the bare literal would end at the NUL.
    const struct {
        const char* what;
        std::string section;
        std::string key;
        std::string value;
    } cases[] = {
        {"line break in value", "KORVEN", "Nombre_Main", "x.exe\r\nUpdate_url=http://evil/"},
        {"LF in value", "KORVEN", "Nombre_Main", "x\n[BOTONES]"},
        {"NUL in value", "KORVEN", "Nombre_Main", std::string("a\0b", 3)},
        {"line break in section", "A]\n[B", "k", "v"},
        {"'=' in key", "KORVEN", "a=b", "v"},
        {"key read as a section", "KORVEN", "[x]", "v"},
        {"key read as a comment", "KORVEN", ";x", "v"},
        {"empty key", "KORVEN", "  ", "v"},
        {"empty section", "", "k", "v"},
    };
    ScratchFolder scratch;
    const auto file = scratch.path() / "Config.ini";
    const std::string before = "[KORVEN]\r\nUpdate_url=http://good/\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder::write(file, before);
        std::string error;
        EXPECT_FALSE(IniFile::writeString(file, c.section, c.key, c.value, &error));
        EXPECT_FALSE(error.empty());
        // A refusal has to come before the file is touched, so even the bytes must be the same.
        EXPECT_EQ(readWholeFile(file).value(), before);
    }
}

struct DeleteCase {
    const char* what;
    std::string before;
    std::string section;
    std::optional<std::string> key; // nothing: delete the section
    std::string after;
};

TEST(IniFileTest, DeletesKeysAndSections)
{
    // Deleting takes every copy of a key, also in a repeated section, while writing changes only
    // the first. With k=1 and k=2, removing just the first would make the next read return 2. A
    // comment above a header belongs to the section before it: deleting B leaves "; a" in A.
    const DeleteCase cases[] = {
        {"key, others kept", "; c\r\n[A]\r\nx=1\r\nk=2\r\ny=3\r\n", "a", "K", "; c\r\n[A]\r\nx=1\r\ny=3\r\n"},
        {"key only in its section", "[A]\nk=1\n[B]\nk=2\n", "B", "k", "[A]\nk=1\n[B]\n"},
        {"every copy of the key", "[A]\nk=1\nk=2\n[A]\nk=3\n", "A", "k", "[A]\n[A]\n"},
        {"missing key changes nothing", "[A]\nx=1", "A", "k", "[A]\nx=1"},
        {"section with its comments", "[A]\nx=1\n; a\n[B]\ny=2\n[C]\nz=3\n", "b", std::nullopt,
         "[A]\nx=1\n; a\n[C]\nz=3\n"},
        {"last section", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n", "B", std::nullopt, "[A]\r\nx=1\r\n"},
        {"both copies of a section", "[A]\nx=1\n[B]\n[A]\ny=2\n", "A", std::nullopt, "[B]\n"},
        {"missing section changes nothing", "[A]\nx=1\n", "B", std::nullopt, "[A]\nx=1\n"},
    };
    ScratchFolder scratch;
    const auto file = scratch.path() / "Config.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder::write(file, c.before);
        // True also when there was nothing to delete, as the rows with a missing key or section
        // show.
        const bool ok =
            c.key ? IniFile::deleteKey(file, c.section, *c.key) : IniFile::deleteSection(file, c.section);
        EXPECT_TRUE(ok);
        EXPECT_EQ(readWholeFile(file).value(), c.after);
    }
}

// Unlike a write, which starts a new file when there is none, a delete has nothing to record and
// still reports success.
TEST(IniFileTest, DeletingFromAMissingFileCreatesNothing)
{
    ScratchFolder scratch;
    const auto file = scratch.path() / "absent.ini";
    EXPECT_TRUE(IniFile::deleteKey(file, "A", "k"));
    EXPECT_TRUE(IniFile::deleteSection(file, "A"));
    EXPECT_FALSE(fs::exists(file));
}

// A failed write must leave the old file whole and no stray files behind;
// a path that cannot be read must never be replaced by a fresh file.
TEST(IniFileTest, FailedWritesLoseNothing)
{
    ScratchFolder scratch;
    std::string error;
    // The parent folder is absent, and a write must report that rather than create it.
    EXPECT_FALSE(IniFile::writeString(scratch.path() / "missing" / "Config.ini", "A", "k", "v", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(scratch.path() / "missing"));

    const auto folder = scratch.path() / "folder.ini";
    // The inner folder is there to show that the contents survive, not just the name. The calls
    // below also leave out the error text, which is optional.
    fs::create_directories(folder / "inner");
    EXPECT_FALSE(IniFile::writeString(folder, "A", "k", "v"));
    EXPECT_FALSE(IniFile::deleteSection(folder, "A"));
    EXPECT_TRUE(fs::is_directory(folder / "inner"));

    // Counts what stands directly in the scratch folder, where a temporary file beside folder.ini
    // would make it two.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch.path()))
        ++entries;
    EXPECT_EQ(entries, 1); // only the folder, no temporary leftovers
}

// The in-memory form is what a fuzzer or another setting (a key stored as
// text) works on: bytes in, bytes out, unchanged when nothing is changed.
TEST(IniFileTest, UnchangedFilesComeBackByteForByte)
{
    // Awkward input on purpose: no section at all, lone CRs, an unclosed header, a NUL inside a
    // value, and the bytes 81 and 8D, which have no character assigned in Windows-1252 and would
    // be lost by a plain conversion there and back.
    const std::string samples[] = {
        "",
        "\n\n",
        "[A]\r\nk=v\nmixed=endings\r\n",
        std::string(kBom) + "; only a comment",
        "[A]\r\nn=Ni\xF1o\x81\x8D\r\n",
        std::string("[A]\nk=a\0b\n", 11),
        "\r\r\n[ =\n]",
    };
    for (const auto& bytes : samples) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(IniFile::fromBytes(bytes).toBytes(), bytes);
    }
    // F1 followed by a line feed is not valid UTF-8, so the bytes are taken as Windows-1252, yet
    // value() hands the text out as UTF-8.
    const auto legacy = IniFile::fromBytes("[A]\nk=\xF1\n");
    EXPECT_EQ(legacy.encoding(), IniFile::Encoding::Windows1252);
    EXPECT_EQ(legacy.value("A", "k"), "ñ");
    EXPECT_TRUE(legacy.hasSection("a"));
    EXPECT_FALSE(legacy.hasSection("B"));
}

} // namespace
