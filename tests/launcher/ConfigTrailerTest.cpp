/*
 * Checks how settings are stored at the end of an executable, from writing them to finding them
 * again. The settings travel in layers: named entries linked in a ring, a block with a signature
 * and total length around them, a record around the block, and a last four-byte word that gives
 * the record's position. Most reading tests assemble these layers by hand with the tb helpers, so
 * a mistake shared by the real writer and reader cannot cancel itself out. Damage is then poked
 * into a single field at a known offset, and the result is read both from memory and from a file.
 * The last tests replace a trailer, and read and rewrite one in a file that carries a signature.
 */
#include "ConfigTrailer.h"
#include "PropertyBlock.h"
#include "TrailerBytes.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <set>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace fs = std::filesystem;
using namespace kestrova::launcher;
namespace tb = trailer_bytes;

namespace {

// The names are in mixed case on purpose: the blocks built here mostly store lower case, so
// looking these up also exercises the case folding.
const std::vector<std::string> kLauncherNames = {"Lpage", "Rpage", "RunString", "SitioWeb", "Foro"};

// The seven entries with the lengths of the shipped block.
std::vector<PropertyEntry> shippedEntries()
{
    // Must stay in step with shippedBody(), entry by entry and in the same order: one test
    // compares the bytes written from this list with that body, another compares the entries read
    // from that body with this list.
    return {
        {"serverip", std::string("kestrova.test")},
        {"port", std::int32_t{45210}},
        {"runstring", std::string("\\Kestrova.exe kestrova.test 45210 -lang es -x1")},
        {"lpage", std::string("http://www.kestrova.test/n")},
        {"rpage", std::string("http://www.kestrova.test/evento.htm")},
        {"sitioweb", std::string("http://www.kestrova.test/w")},
        {"foro", std::string("http://foro.kestrova.test/")},
    };
}

// The same seven entries as shippedEntries(), but laid out by the test helpers instead of
// buildPropertyBlock(), which makes them an independent reference for the writer.
std::string shippedBody()
{
    // The links come from tb::ring, which joins the entries in the order given. An entry takes 12
    // bytes of header, its name in UTF-16, then a 4-byte integer or a 4-byte count with UTF-16
    // text, padded to a multiple of 4. For "serverip" that is 12 + 16 + 4 + 26 = 58, padded to 60.
    return tb::ring({
        tb::textEntry("serverip", "kestrova.test", 0),
        tb::integerEntry("port", 45210, 0),
        tb::textEntry("runstring", "\\Kestrova.exe kestrova.test 45210 -lang es -x1", 0),
        tb::textEntry("lpage", "http://www.kestrova.test/n", 0),
        tb::textEntry("rpage", "http://www.kestrova.test/evento.htm", 0),
        tb::textEntry("sitioweb", "http://www.kestrova.test/w", 0),
        tb::textEntry("foro", "http://foro.kestrova.test/", 0),
    });
}

// Gives each test a folder of its own for real files, so that the file reader can be held against
// the buffer parser on the same bytes.
class TrailerFiles : public ::testing::Test {
protected:
    // Each call takes a new number for the file name, so a test can write many cases without one
    // overwriting another.
    fs::path write(const std::string& bytes)
    {
        const auto path = m_dir / ("file" + std::to_string(m_count++));
        // The stream is a temporary that closes at the end of this statement. The bytes are
        // therefore on disk before the path is handed to the reader; a named stream would still be
        // open at the return expression.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Both ways of reading must agree on every file, whole buffer and file reader.
    PropertyBlock readBoth(const std::string& bytes)
    {
        const PropertyBlock fromBuffer = parseConfigTrailer(bytes);
        const PropertyBlock fromFile = ReadConfigTrailer(write(bytes));
        // A disagreement is recorded as a failure but does not stop the caller, which goes on with
        // the file's version and checks it against its own expectation.
        EXPECT_EQ(fromBuffer, fromFile);
        return fromFile;
    }

    // Must be declared before m_dir: members are initialised in order of declaration, and m_dir
    // asks this one for its path.
    ScratchFolder m_scratch;
    fs::path m_dir = m_scratch.path();
    int m_count = 0;
};

// Follows the links through the written block and compares it with the hand-built one, leaving out
// the name hashes, which have a test of their own.
TEST(PropertyBlockWriter, ReproducesTheShippedLinksAndLength)
{
    const auto block = buildPropertyBlock(shippedEntries());
    ASSERT_TRUE(block);
    // 556 is the 8-byte block header plus 548 bytes of entries. It appears again below as the
    // bytes 2C 02 00 00, the total length in little-endian order after the signature.
    ASSERT_EQ(block->size(), 556u);
    EXPECT_EQ(block->substr(0, 8), std::string("\x93\xB2\x00\x00\x2C\x02\x00\x00", 8));
    // Every field but the hash is the hand-built shipped layout.
    std::string expected = tb::block(shippedBody());
    std::string actual = *block;
    // A link is the distance from the start of one entry to the start of the next. The first six
    // add up to 60 + 24 + 128 + 80 + 96 + 84 = 472, so the last entry leads back to the first with
    // -472.
    const std::int32_t links[] = {60, 24, 128, 80, 96, 84, -472};
    // The first entry starts right after the block header of 8 bytes.
    std::size_t offset = 8;
    for (const auto link : links) {
        SCOPED_TRACE(offset);
        std::int32_t stored = 0;
        // The link sits 8 bytes into an entry. It is copied out because the offset in the string
        // need not be aligned for a 32-bit read.
        std::memcpy(&stored, actual.data() + offset + 8, 4);
        EXPECT_EQ(stored, link);
        // Bytes 4 to 7 of an entry hold the name hash. They are blanked in both strings, so that
        // the comparison after the loop covers everything else.
        actual.replace(offset + 4, 4, 4, '\0');
        expected.replace(offset + 4, 4, 4, '\0');
        // The negative link closes the ring and is not followed; cast to an unsigned size it would
        // become a huge number.
        offset += link > 0 ? static_cast<std::size_t>(link) : 0;
    }
    EXPECT_EQ(actual, expected);
}

// With a single entry all offsets are fixed: the entry starts at 8, so its hash is at 12, its link
// at 16 and its name at 20.
TEST(PropertyBlockWriter, StoresLowerCaseNamesWithFnv1aHashAndSingleEntryLinkZero)
{
    const auto block = buildPropertyBlock({{"RunString", std::string("\\a.exe")}});
    ASSERT_TRUE(block);
    // name "runstring" in UTF-16LE after the 12-byte entry header
    EXPECT_EQ(block->substr(20, 18), std::string("r\0u\0n\0s\0t\0r\0i\0n\0g\0", 18));
    // Starts at -1 so that the zero expected below can only have come from the block.
    std::int32_t link = -1;
    std::memcpy(&link, block->data() + 16, 4);
    EXPECT_EQ(link, 0);
    // FNV-1a 32 of "a" as UTF-16LE (bytes 61 00)
    EXPECT_EQ(propertyNameHash("A"), 0x2B24D044u);
    // The hash is taken over the lower-case name, so "A" above gives the value for "a": 0xE40C292C
    // after the byte 61, then 0x2B24D044 after the byte 00.
    EXPECT_EQ(propertyNameHash("RunString"), propertyNameHash("runstring"));
    std::uint32_t stored = 0;
    std::memcpy(&stored, block->data() + 12, 4);
    EXPECT_EQ(stored, propertyNameHash("runstring"));
}

// A name that cannot be stored makes the whole build fail, whereas a block without entries is
// valid and reads back as an empty one.
TEST(PropertyBlockWriter, RefusesEmptyAndOverlongNames)
{
    std::string error;
    EXPECT_FALSE(buildPropertyBlock({{"", std::string("x")}}, &error));
    EXPECT_FALSE(error.empty());
    // The name length has 16 bits in the entry header, so at most 65535 fits; 70000 letters exceed
    // that whether counted as letters or as bytes.
    EXPECT_FALSE(buildPropertyBlock({{std::string(70000, 'n'), std::string("x")}}, &error));
    const auto none = buildPropertyBlock({});
    ASSERT_TRUE(none);
    EXPECT_EQ(parsePropertyBlock(*none), PropertyBlock{});
}

// Covers values where a conversion could lose something: empty text, a character that needs two
// UTF-16 units, and both ends of the signed 32-bit range. The names are already in lower case,
// since the writer would fold them and the lists would differ.
TEST(PropertyBlockWriter, RoundTripsTextAndIntegers)
{
    const std::vector<PropertyEntry> entries = {
        {"lpage", std::string("http://noticias.example/canción?ñ=€")},
        {"empty", std::string()},
        {"clef", std::string("\xF0\x9D\x84\x9E")},
        {"low", std::numeric_limits<std::int32_t>::min()},
        {"high", std::numeric_limits<std::int32_t>::max()},
        {"pequeño", std::string("x")},
    };
    const auto block = buildPropertyBlock(entries);
    ASSERT_TRUE(block);
    EXPECT_EQ(parsePropertyBlock(*block).entries, entries);
    // Folding case must reach beyond ASCII: Ñ in the question has to match the stored ñ.
    EXPECT_EQ(ReadConfigValue(parsePropertyBlock(*block), "PEQUEÑO"), "x");
}

TEST_F(TrailerFiles, ShippedLayoutAnswersTheFiveLookupsInAnyCase)
{
    const std::string image = tb::fakeImage();
    const std::string bytes = tb::file(image, tb::record(tb::block(shippedBody())), /*overlap=*/true);
    // The record takes the image's last byte: the position word is the image length.
    std::int32_t position = 0;
    // Positions count from 1. A record at offset image.size() - 1, over the image's last byte,
    // therefore has position image.size(); one placed after the image has image.size() + 1.
    std::memcpy(&position, bytes.data() + bytes.size() - 4, 4);
    ASSERT_EQ(position, static_cast<std::int32_t>(image.size()));

    const PropertyBlock block = readBoth(bytes);
    // An assertion rather than an expectation, since the lookups below mean little if the entries
    // themselves were read wrongly.
    ASSERT_EQ(block.entries, shippedEntries());
    // An integer entry is answered as decimal text, and a name that is not stored, the empty one
    // included, gives empty text.
    const struct {
        std::string asked;
        std::string expected;
    } lookups[] = {
        {"Lpage", "http://www.kestrova.test/n"},
        {"LPAGE", "http://www.kestrova.test/n"},
        {"Rpage", "http://www.kestrova.test/evento.htm"},
        {"RunString", "\\Kestrova.exe kestrova.test 45210 -lang es -x1"},
        {"SitioWeb", "http://www.kestrova.test/w"},
        {"Foro", "http://foro.kestrova.test/"},
        {"port", "45210"},
        {"Puerto", ""},
        {"", ""},
    };
    for (const auto& l : lookups) {
        SCOPED_TRACE(l.asked);
        EXPECT_EQ(ReadConfigValue(block, l.asked), l.expected);
    }
}

// The stored side is in mixed case here, as another writer might leave it, so a match requires
// folding both the stored name and the one asked for. The negative integer shows that the sign is
// kept in the text.
TEST_F(TrailerFiles, StoredNamesInMixedCaseAreFound)
{
    const std::string body = tb::ring({tb::textEntry("LPAGE", "l", 0), tb::textEntry("rPaGe", "r", 0),
                                       tb::textEntry("RunString", "\\g.exe", 0),
                                       tb::textEntry("SITIOweb", "s", 0), tb::integerEntry("Foro", -7, 0)});
    const PropertyBlock block = readBoth(tb::file(tb::fakeImage(), tb::record(tb::block(body))));
    std::vector<std::string> values;
    for (const auto& name : kLauncherNames)
        values.push_back(ReadConfigValue(block, name));
    EXPECT_EQ(values, (std::vector<std::string>{"l", "r", "\\g.exe", "s", "-7"}));
}

// Two kinds of damage have different results. A link that leads nowhere useful ends the walk and
// keeps the entries read so far; an entry that starts inside the block but runs over its end
// discards the whole block.
TEST_F(TrailerFiles, TableOfBlocks)
{
    using Entries = std::vector<PropertyEntry>;
    // Here a and b take 28 bytes each and c takes 24. The pokes below count from the start of the
    // body, without the block header: in an entry the name length is at 2, the link at 8 and, for
    // "foro", the text count at 12 + 8 = 20.
    const std::string a = tb::textEntry("lpage", "A", 0);
    const std::string b = tb::textEntry("foro", "B", 0);
    const std::string c = tb::integerEntry("port", 45210, 0);
    const auto ab = Entries{{"lpage", std::string("A")}, {"foro", std::string("B")}};

    std::string linkZeroFirst = tb::ring({a, b});
    tb::poke32(linkZeroFirst, 8, 0);
    std::string linkNegativeMid = tb::ring({a, b, c});
    // This is the link of the second entry. That entry has been read by the time its link is
    // judged, so both a and b are kept and c is never reached.
    tb::poke32(linkNegativeMid, a.size() + 8, static_cast<std::uint32_t>(-4));
    std::string linkHuge = tb::ring({a, b});
    tb::poke32(linkHuge, 8, 0x7FFFFFFF);
    std::string linkIntoPadding = tb::ring({a, b}); // next entry would start inside the block's last bytes
    // Only 4 bytes are left at the place the link leads to, too few for a 12-byte entry header.
    tb::poke32(linkIntoPadding, 8, static_cast<std::uint32_t>(a.size() + b.size() - 4));
    // Links that lead back into the entry just read: entries would share
    // bytes, and a forged block could have its long names read over and over.
    std::string linkIntoItsOwnName = tb::ring({a, b});
    // 12 is where the name begins. Any forward link shorter than the 28 bytes of the entry itself
    // would land inside it.
    tb::poke32(linkIntoItsOwnName, 8, 12);
    std::string linkIntoItsOwnText = tb::ring({a, b, c});
    tb::poke32(linkIntoItsOwnText, 8, static_cast<std::uint32_t>(a.size() - 4));
    std::string nameTooLong = tb::ring({a, b});
    // The two bytes make the second entry's name length 0xFFFF. The first entry is intact, yet it
    // is not returned either.
    nameTooLong[a.size() + 2] = '\xFF';
    nameTooLong[a.size() + 3] = '\xFF';
    std::string textCountHuge = tb::ring({a, b});
    // In 32 bits, twice 0xFFFFFFFF wraps to 0xFFFFFFFE, and adding an offset to that wraps again
    // to a small number, so a length check done in that width would let this count pass.
    tb::poke32(textCountHuge, a.size() + 12 + 8, 0xFFFFFFFF);
    std::string textOneTooLong = tb::ring({a, b});
    tb::poke32(textOneTooLong, a.size() + 12 + 8, 2); // "B" plus its two padding bytes reach the end
    std::string textPastEnd = tb::ring({a, b});
    // Three characters need 6 bytes, but only 4 remain after the count: the "B" and its padding.
    tb::poke32(textPastEnd, a.size() + 12 + 8, 3);

    const struct {
        const char* what;
        std::string block;
        Entries expected;
    } cases[] = {
        {"two entries", tb::block(tb::ring({a, b})), ab},
        {"single entry, link 0", tb::block(tb::ring({a})), {{"lpage", std::string("A")}}},
        {"no entries", tb::block(""), {}},
        {"integer entry", tb::block(tb::ring({c})), {{"port", std::int32_t{45210}}}},
        {"unknown types skipped",
         tb::block(
             tb::ring({tb::textEntry("odd", "zz", 0, 11), a, tb::textEntry("x", "long text", 0, 0x4008), b})),
         ab},
        {"unknown type as the last entry", tb::block(tb::ring({a, b, tb::textEntry("z", "", 0, 2)})), ab},
        {"link 0 on the first entry ends the ring", tb::block(linkZeroFirst), {{"lpage", std::string("A")}}},
        {"negative link in the middle ends the ring", tb::block(linkNegativeMid), ab},
        {"huge link leaves the block", tb::block(linkHuge), {{"lpage", std::string("A")}}},
        {"entry header past the end", tb::block(linkIntoPadding), {}},
        {"link into its own name ends the walk",
         tb::block(linkIntoItsOwnName),
         {{"lpage", std::string("A")}}},
        {"link into its own text ends the walk",
         tb::block(linkIntoItsOwnText),
         {{"lpage", std::string("A")}}},
        {"name past the end", tb::block(nameTooLong), {}},
        {"text count huge", tb::block(textCountHuge), {}},
        {"text fits only with padding",
         tb::block(textOneTooLong),
         {{"lpage", std::string("A")}, {"foro", std::string("B\0", 2)}}},
        {"text past the end", tb::block(textPastEnd), {}},
        {"wrong signature", tb::block(tb::ring({a, b}), 0x0000B294), {}},
        {"signature only", std::string("\x93\xB2\x00\x00", 4), {}},
        {"empty block", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parsePropertyBlock(c.block).entries, c.expected);
        // The same block inside a complete file must give the same entries, so the layers around
        // it neither hide nor repair the damage.
        EXPECT_EQ(readBoth(tb::file(tb::fakeImage(), tb::record(c.block))).entries, c.expected);
    }
}

// The total length in the block header may be smaller than the space in the record but not
// greater. The valid block is 36 bytes: a total of 36 is accepted even with 16 bytes following it,
// while 37 is refused.
TEST_F(TrailerFiles, TotalLengthIsCheckedAgainstTheRecord)
{
    const std::string valid = tb::block(tb::ring({tb::textEntry("lpage", "A", 0)}));
    const struct {
        const char* what;
        std::uint32_t total;
        std::size_t extraBytes; // record elements beyond the block
        bool readable;
    } cases[] = {
        {"exact", static_cast<std::uint32_t>(valid.size()), 0, true},
        {"shorter than the record", static_cast<std::uint32_t>(valid.size()), 16, true},
        {"greater than the record", static_cast<std::uint32_t>(valid.size() + 1), 0, false},
        {"huge", 0xFFFFFFFF, 0, false},
        {"below the header", 7, 0, false},
        {"header only", 8, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string block = valid + std::string(c.extraBytes, '\xAB');
        // Written after the extra bytes are added, so the total stays what the table says,
        // whatever the record really holds.
        tb::poke32(block, 4, c.total);
        EXPECT_EQ(!readBoth(tb::file(tb::fakeImage(), tb::record(block))).empty(), c.readable);
    }
}

// Entries read within the total length never look at the bytes after it, even when the record has them.
TEST_F(TrailerFiles, EntriesMustEndWithinTheTotalLength)
{
    std::string block =
        tb::block(tb::ring({tb::textEntry("lpage", "A", 0), tb::textEntry("foro", "BBBB", 0)}));
    // The "foro" entry takes 12 + 8 + 4 + 8 = 32 bytes with no padding, so 4 bytes less cuts off
    // its last two letters. They are still present in the record, and "lpage" is whole, yet
    // nothing is returned.
    tb::poke32(block, 4, static_cast<std::uint32_t>(block.size() - 4));
    EXPECT_TRUE(readBoth(tb::file(tb::fakeImage(), tb::record(block))).empty());
}

// Starts from a file that reads well and mostly changes one field at a time, so that a refusal can
// be put down to that field.
TEST_F(TrailerFiles, HostileFilesGiveNoConfiguration)
{
    const std::string image = tb::fakeImage();
    const std::string good = tb::file(image, tb::record(tb::block(shippedBody())));
    // Without this check the cases below could pass merely because the base file was unreadable.
    ASSERT_FALSE(readBoth(good).empty());
    // Takes 64 bits so that both file sizes and negative positions fit; the cast keeps the low 32
    // bits, and -1 is stored as FF FF FF FF.
    const auto withPosition = [&](std::int64_t position) {
        std::string f = good;
        tb::poke32(f, f.size() - 4, static_cast<std::uint32_t>(position));
        return f;
    };
    // The record begins right after the image, as this file is built without the overlap. Its type
    // is the 16-bit field at 0, the number of dimensions the one at 2, and the element count the
    // 32-bit field at 4; width chooses how many bytes are replaced.
    const auto withRecordField = [&](std::size_t at, std::uint32_t value, int width) {
        std::string f = good;
        if (width == 2) {
            f[image.size() + at] = static_cast<char>(value & 0xFF);
            f[image.size() + at + 1] = static_cast<char>(value >> 8);
        } else {
            tb::poke32(f, image.size() + at, value);
        }
        return f;
    };
    // The file less its position word and the image, which leaves the record's 12-byte header and
    // its elements, one byte each. The true element count is thus recordSize - 12: one more
    // reaches into the position word, five more passes the end of the file.
    const std::size_t recordSize = good.size() - 4 - image.size();
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"last four bytes zero", image + std::string(4, '\0')},
        {"empty file", ""},
        {"three bytes", "\x01\x00\x00"},
        {"only a position word", std::string("\x01\x00\x00\x00", 4)},
        {"position -1", withPosition(-1)},
        {"position INT32_MIN", withPosition(std::numeric_limits<std::int32_t>::min())},
        {"position INT32_MAX", withPosition(std::numeric_limits<std::int32_t>::max())},
        {"position at the position word", withPosition(static_cast<std::int64_t>(good.size()) - 3)},
        {"position one byte late", withPosition(static_cast<std::int64_t>(image.size()) + 2)},
        {"position one byte early", withPosition(static_cast<std::int64_t>(image.size()))},
        {"record type 0x2008", withRecordField(0, 0x2008, 2)},
        {"two dimensions", withRecordField(2, 2, 2)},
        {"zero dimensions", withRecordField(2, 0, 2)},
        {"element count past the end",
         withRecordField(4, static_cast<std::uint32_t>(recordSize - 12 + 5), 4)},
        {"element count into the position word",
         withRecordField(4, static_cast<std::uint32_t>(recordSize - 12 + 1), 4)},
        {"element count huge", withRecordField(4, 0xFFFFFFFF, 4)},
        {"element count below the block header", withRecordField(4, 4, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PropertyBlock block = readBoth(c.bytes);
        EXPECT_TRUE(block.empty());
        // An unreadable trailer must look to the caller like missing settings: each lookup gives
        // empty text.
        for (const auto& name : kLauncherNames)
            EXPECT_EQ(ReadConfigValue(block, name), "");
    }
    // A smaller element count cuts the block short of its own total length.
    EXPECT_TRUE(readBoth(withRecordField(4, static_cast<std::uint32_t>(recordSize - 12 - 1), 4)).empty());
}

// A path that cannot be read as a file, be it absent or a folder, gives an empty block just as a
// damaged trailer does.
TEST_F(TrailerFiles, MissingFileGivesNoConfiguration)
{
    EXPECT_TRUE(ReadConfigTrailer(m_dir / "absent.exe").empty());
    EXPECT_TRUE(ReadConfigTrailer(m_dir).empty());
}

// Replacing must not pile trailers up: the old one is removed first, so its settings are gone and
// the file does not grow with each rewrite.
TEST(ConfigTrailerReplace, AppendsAfterTheImageAndReplacesInPlace)
{
    const std::string image = tb::fakeImage(333);
    const auto first = buildPropertyBlock({{"lpage", std::string("one")}});
    const auto second = buildPropertyBlock({{"foro", std::string("a longer second value")}});
    ASSERT_TRUE(first && second);

    const auto once = replaceConfigTrailer(image, *first);
    ASSERT_TRUE(once);
    EXPECT_EQ(once->substr(0, image.size()), image);
    EXPECT_EQ(ReadConfigValue(parseConfigTrailer(*once), "Lpage"), "one");

    const auto twice = replaceConfigTrailer(*once, *second);
    ASSERT_TRUE(twice);
    // Writing the second block over the first gives the same bytes as writing it to the bare
    // image, so nothing of the longer or shorter predecessor is left behind.
    EXPECT_EQ(*twice, *replaceConfigTrailer(image, *second));
    const auto block = parseConfigTrailer(*twice);
    EXPECT_EQ(ReadConfigValue(block, "Foro"), "a longer second value");
    EXPECT_EQ(ReadConfigValue(block, "Lpage"), "");

    // A shipped-style trailer over the image's last byte keeps its position.
    const std::string shipped = tb::file(image, tb::record(tb::block(shippedBody())), true);
    const auto replaced = replaceConfigTrailer(shipped, *first);
    ASSERT_TRUE(replaced);
    // The image's last byte is left out of the comparison because the shipped trailer had already
    // taken its place.
    EXPECT_EQ(replaced->substr(0, image.size() - 1), image.substr(0, image.size() - 1));
    // The parts are the image less one byte, the 12-byte record header, the block and the 4-byte
    // position word. For an image of 333 bytes and the 40-byte block of "one" this makes 332 + 12
    // + 40 + 4 = 388.
    EXPECT_EQ(replaced->size(), image.size() - 1 + 12 + first->size() + 4);
    EXPECT_EQ(ReadConfigValue(parseConfigTrailer(*replaced), "lpage"), "one");
}

// Signing puts padding and a signature behind the trailer, so the position word is no longer in
// the file's last four bytes and has to be looked for in front of them. A trailer added after
// signing is at the very end again, and both arrangements must be read.
TEST_F(TrailerFiles, ASignedExecutableStillHasItsTrailer)
{
    const std::string body =
        tb::ring({tb::textEntry("lpage", "http://n", 0), tb::textEntry("runstring", "\\Juego.exe", 0)});
    const struct {
        const char* what;
        bool sixtyFourBit;
        std::size_t section; // varies the file length, hence the padding in front of the signature
        bool sign;
        bool appendAfterSigning; // the operator wrote the trailer after signing
    } cases[] = {
        {"64-bit, signed", true, 0x200, true, false},
        {"64-bit, signed, another length", true, 0x201, true, false},
        {"64-bit, signed, a third length", true, 0x203, true, false},
        {"64-bit, signed, a fourth length", true, 0x206, true, false},
        {"32-bit, signed", false, 0x1FE, true, false},
        {"unsigned", true, 0x200, false, false},
        {"trailer written after signing", true, 0x200, true, true},
    };
    std::set<std::size_t> paddings; // what signing put between trailer and signature
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = tb::peImage(c.sixtyFourBit, c.section);
        std::string bytes;
        // The order of the two helpers is what differs: the trailer goes around a signed image in
        // the first branch, and the signature goes around a file with its trailer in the second.
        if (c.appendAfterSigning)
            bytes = tb::file(tb::signedLike(image, c.sixtyFourBit), tb::record(tb::block(body)));
        else if (c.sign)
            bytes = tb::signedLike(tb::file(image, tb::record(tb::block(body))), c.sixtyFourBit);
        else
            bytes = tb::file(image, tb::record(tb::block(body)));
        // Signatures start at a multiple of 8, so a length that leaves 3 over needs 5 bytes of
        // padding. The value is worked out for the unsigned file in each case, also where nothing
        // is signed.
        paddings.insert((8 - (tb::file(image, tb::record(tb::block(body))).size() % 8)) % 8);
        const PropertyBlock block = readBoth(bytes);
        EXPECT_EQ(ReadConfigValue(block, "Lpage"), "http://n");
        EXPECT_EQ(ReadConfigValue(block, "RunString"), "\\Juego.exe");
    }
    // Guards the table itself: section lengths 0x200, 0x201, 0x203 and 0x206 leave four different
    // remainders modulo 8, and evening them out would lose the coverage without failing any other
    // check.
    EXPECT_GE(paddings.size(), 4u) << "the lengths no longer vary the padding";
}

// Finding a signature must not lead the reader to take the end of the image, or the signature's
// own bytes, for a trailer. Both header widths are tried.
TEST_F(TrailerFiles, ASignatureOverAFileWithoutTrailerGivesNoConfiguration)
{
    for (const bool sixtyFourBit : {true, false}) {
        SCOPED_TRACE(sixtyFourBit);
        const std::string bytes = tb::signedLike(tb::peImage(sixtyFourBit, 0x203), sixtyFourBit);
        EXPECT_TRUE(readBoth(bytes).entries.empty());
    }
}

// A signature covers the file's contents and would no longer match after a rewrite, so the result
// has to be an unsigned file with the new trailer.
TEST_F(TrailerFiles, WritingTheTrailerOfASignedFileDropsTheSignature)
{
    const std::string image = tb::peImage(true, 0x203);
    const std::string old = tb::ring({tb::textEntry("lpage", "vieja", 0)});
    const std::string signedFile = tb::signedLike(tb::file(image, tb::record(tb::block(old))), true);
    const auto block = buildPropertyBlock({{"lpage", std::string("nueva")}});
    ASSERT_TRUE(block);
    const auto rewritten = replaceConfigTrailer(signedFile, *block);
    ASSERT_TRUE(rewritten);
    // The image as it was before signing: its headers name no signature.
    EXPECT_EQ(rewritten->substr(0, image.size()), image);
    // The first 4096 bytes are passed as the headers, together with the length of the whole file;
    // substr simply gives less when the file is shorter.
    EXPECT_FALSE(certificateTableOffset(rewritten->substr(0, 4096), rewritten->size()).has_value());
    EXPECT_EQ(ReadConfigValue(readBoth(*rewritten), "Lpage"), "nueva");
}

} // namespace
