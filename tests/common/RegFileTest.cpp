/*
 * Checks the text form of a registry tree from both ends: formatRegFile turns a RegistryTree into
 * text, and parseRegFile turns text into a RegFileContent holding a tree and a list of problems.
 * The round-trip tests build a tree, write it, read it back and compare the two trees. The damage
 * tests feed hand-made text to the reader alone and expect it to report the harm while keeping the
 * values it could read. Two tables drive the parameterised suites, and a row's label becomes part
 * of its test name, so labels must be unique within their table and made of letters, digits or
 * underscores.
 */
#include "RegFile.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Kestrova\\Client\\Config";

// One value and the exact line it must produce. The value is given as name, numeric type and raw
// data bytes, so a text carries its terminating zero only if the row spells it out.
struct ValueRow {
    const char* label;
    RegistryValue value;
    const char* line; // how the value is written
};

// GoogleTest finds this overload through the row's namespace and prints the label on failure;
// without it the message would show the raw bytes of the struct.
void PrintTo(const ValueRow& row, std::ostream* out)
{
    *out << row.label;
}

class RegFileValue : public testing::TestWithParam<ValueRow> {};

TEST_P(RegFileValue, IsWrittenInItsFormAndReadBackExactly)
{
    RegistryTree tree;
    tree.addKey(kKey);
    tree.setValue(kKey, GetParam().value);

    const std::string text = formatRegFile(tree);
    // The line is searched for with a line end on both sides so that only a whole line matches.
    // Otherwise the expected "ID"=hex(1): of the emptyText row would also be found at the start of
    // a longer line with bytes after the colon.
    EXPECT_NE(text.find(std::string("\r\n") + GetParam().line + "\r\n"), std::string::npos) << text;

    const RegFileContent parsed = parseRegFile(text);
    EXPECT_TRUE(parsed.complete()) << testing::PrintToString(parsed.problems);
    // Comparing whole trees catches what the text check cannot, such as a changed type or a lost
    // terminating zero.
    EXPECT_EQ(parsed.tree, tree);
}

// Takes ints because a braced list of char would reject 255 as a narrowing conversion where char
// is signed; the cast keeps the low eight bits.
std::string bytes(std::initializer_list<int> list)
{
    std::string result;
    for (int b : list)
        result += static_cast<char>(b);
    return result;
}

// A dword gets the number form only with exactly four bytes, read least significant first:
// 12,0,0,0 becomes 0000000c, while the two bytes 1,2 fall back to hex(4). Type 1 is quoted only if
// it ends in a zero and has no earlier zero, line break or broken UTF-8; otherwise its bytes are
// listed, so nothing is lost on reading back. The explicit lengths matter, since a std::string
// made from a plain literal stops at the first zero: "Jugador" plus its zero is 8.
INSTANTIATE_TEST_SUITE_P(
    Rows, RegFileValue,
    testing::Values(
        ValueRow{"dword", {"WindowMode", 4, bytes({12, 0, 0, 0})}, "\"WindowMode\"=dword:0000000c"},
        ValueRow{
            "dwordAllOnes", {"Resolution", 4, bytes({255, 255, 255, 255})}, "\"Resolution\"=dword:ffffffff"},
        ValueRow{"dwordOfTwoBytes", {"Odd", 4, bytes({1, 2})}, "\"Odd\"=hex(4):01,02"},
        ValueRow{"textWithTerminatingZero", {"ID", 1, std::string("Jugador\0", 8)}, "\"ID\"=\"Jugador\""},
        ValueRow{"textWithoutTerminatingZero", {"ID", 1, "abc"}, "\"ID\"=hex(1):61,62,63"},
        ValueRow{"emptyText", {"ID", 1, ""}, "\"ID\"=hex(1):"},
        ValueRow{"onlyTerminatingZero", {"ID", 1, std::string("\0", 1)}, "\"ID\"=\"\""},
        ValueRow{"quotesAndBackslashes",
                 {"a\"b\\c", 1, std::string("C:\\\"x\"\0", 7)},
                 "\"a\\\"b\\\\c\"=\"C:\\\\\\\"x\\\"\""},
        ValueRow{"accentedText", {"ID", 1, std::string("Peña\0", 6)}, "\"ID\"=\"Peña\""},
        ValueRow{"zeroInsideText", {"ID", 1, std::string("a\0b\0", 4)}, "\"ID\"=hex(1):61,00,62,00"},
        ValueRow{"lineBreakInText", {"ID", 1, std::string("a\nb\0", 4)}, "\"ID\"=hex(1):61,0a,62,00"},
        ValueRow{"brokenUtf8Text", {"ID", 1, std::string("\xC3(\0", 3)}, "\"ID\"=hex(1):c3,28,00"},
        ValueRow{
            "expandText", {"Path", 2, std::string("%TEMP%\0", 7)}, "\"Path\"=hex(2):25,54,45,4d,50,25,00"},
        ValueRow{"binary", {"Blob", 3, bytes({0, 255})}, "\"Blob\"=hex:00,ff"},
        ValueRow{"typeNone", {"Nothing", 0, ""}, "\"Nothing\"=hex(0):"},
        ValueRow{
            "qword", {"Big", 11, bytes({1, 0, 0, 0, 0, 0, 0, 0})}, "\"Big\"=hex(b):01,00,00,00,00,00,00,00"},
        ValueRow{"defaultValue", {"", 1, std::string("x\0", 2)}, "@=\"x\""}),
    [](const testing::TestParamInfo<ValueRow>& info) { return std::string(info.param.label); });

TEST(RegFile, LongBinaryValuesWrapAndReadBack)
{
    RegistryTree tree;
    std::string data;
    // Counting past 255 wraps, so bytes 256 to 299 repeat 0 to 43 and each possible byte value
    // occurs at least once. At two digits and a comma per byte the data needs about 900
    // characters, far more than one line may hold.
    for (int i = 0; i < 300; ++i)
        data += static_cast<char>(i);
    tree.addKey(kKey);
    tree.setValue(kKey, {"Blob", 3, data});
    const std::string text = formatRegFile(tree);
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        const std::size_t lineEnd = text.find("\r\n", lineStart);
        // The 80 characters include the continuation backslash but not the line end, which the
        // next statement steps over with its 2.
        EXPECT_LE(lineEnd - lineStart, 80u);
        lineStart = lineEnd + 2;
    }
    EXPECT_EQ(parseRegFile(text).tree, tree);
}

// addKey also adds the missing keys above the one named. The first call lists Software and Zeta,
// at 0 and 1; the second finds Software present and appends Kestrova, Client and Config, at 2 to
// 4. That gives five keys, and the hive itself is not among them.
TEST(RegFile, KeepsKeysWithoutValuesAndTheirOrder)
{
    RegistryTree tree;
    tree.addKey("HKEY_CURRENT_USER\\Software\\Zeta");
    tree.addKey(kKey);
    const RegFileContent parsed = parseRegFile(formatRegFile(tree));
    ASSERT_TRUE(parsed.complete());
    ASSERT_EQ(parsed.tree.keys().size(), 5u);
    EXPECT_EQ(parsed.tree.keys()[1].path, "HKEY_CURRENT_USER\\Software\\Zeta");
    EXPECT_EQ(parsed.tree.keys()[4].path, kKey);
}

TEST(RegFile, ReadsWhatRegeditWrites)
{
    // Holds forms the reader must accept: a UTF-8 byte order mark before the header, a comment
    // line, hex data continued after a backslash with an indent, and blanks around the equals
    // sign.
    const std::string text = "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
                             "\r\n"
                             "; exported by hand\r\n"
                             "[HKEY_CURRENT_USER\\Software\\Kestrova\\Client\\Config]\r\n"
                             "\"WindowMode\"=dword:00000001\r\n"
                             "\"Blob\"=hex:01,02,\\\r\n"
                             "  03,04\r\n"
                             "\"ID\" = \"x\"\r\n";
    const RegFileContent parsed = parseRegFile(text);
    EXPECT_TRUE(parsed.complete()) << testing::PrintToString(parsed.problems);
    // Value names match without regard to case. findValue gives a null pointer for an unknown
    // name, so the assertion has to stop the test before the next line dereferences it.
    ASSERT_NE(parsed.tree.findValue(kKey, "windowmode"), nullptr);
    EXPECT_EQ(parsed.tree.findValue(kKey, "WINDOWMODE")->data, bytes({1, 0, 0, 0}));
    ASSERT_NE(parsed.tree.findValue(kKey, "Blob"), nullptr);
    EXPECT_EQ(parsed.tree.findValue(kKey, "Blob")->data, bytes({1, 2, 3, 4}));
    ASSERT_NE(parsed.tree.findValue(kKey, "ID"), nullptr);
    // The text lists only the Config key, yet a key above it counts as present, again whatever the
    // case.
    EXPECT_TRUE(parsed.tree.hasKey("hkey_current_user\\software\\kestrova"));
}

// A damaged text and what must survive it. The text is a std::string because rows are joined from
// kGood and one of them contains a zero byte.
struct DamageRow {
    const char* label;
    std::string text;
    std::vector<std::string> readable; // value names that must still be read
    std::vector<std::string> lost;     // value names that must not appear
};

void PrintTo(const DamageRow& row, std::ostream* out)
{
    *out << row.label;
}

class RegFileDamage : public testing::TestWithParam<DamageRow> {};

TEST_P(RegFileDamage, ReadsWhatCanBeReadAndSaysSo)
{
    const DamageRow& row = GetParam();
    const RegFileContent parsed = parseRegFile(row.text);
    // Holds for each row, including those that lose no value: damage must be reported even when
    // everything of use was read.
    EXPECT_FALSE(parsed.complete());
    for (const std::string& name : row.readable)
        EXPECT_NE(parsed.tree.findValue(kKey, name), nullptr) << name;
    for (const std::string& name : row.lost)
        EXPECT_EQ(parsed.tree.findValue(kKey, name), nullptr) << name;
}

const std::string kGood = std::string("Windows Registry Editor Version 5.00\r\n\r\n[") + kKey +
                          "]\r\n\"WindowMode\"=dword:00000001\r\n";

// A value cut in the middle is dropped, never kept in part: hex:01,0 loses the whole Blob. In
// cutWithoutLineEnd both bytes are whole, so Blob is kept, but the absent line end still marks the
// text as incomplete. In badKeyLine the doubled backslash leaves an empty key name; the value
// below it must be dropped and not land in the last good key.
INSTANTIATE_TEST_SUITE_P(
    Rows, RegFileDamage,
    testing::Values(
        DamageRow{"cutInsideText", kGood + "\"ID\"=\"Jug", {"WindowMode"}, {"ID"}},
        DamageRow{"cutInsideDword", kGood + "\"Music\"=dword:0000", {"WindowMode"}, {"Music"}},
        DamageRow{"cutAtContinuation", kGood + "\"Blob\"=hex:01,02,\\\r\n", {"WindowMode"}, {"Blob"}},
        DamageRow{"cutInsideHexPair", kGood + "\"Blob\"=hex:01,0", {"WindowMode"}, {"Blob"}},
        DamageRow{"cutWithoutLineEnd", kGood + "\"Blob\"=hex:01,02", {"WindowMode", "Blob"}, {}},
        DamageRow{"garbageLine", kGood + "%%%\r\n\"Sound\"=dword:00000000\r\n", {"WindowMode", "Sound"}, {}},
        DamageRow{"unknownValueForm",
                  kGood + "\"Sound\"=word:1\r\n\"Music\"=dword:00000001\r\n",
                  {"WindowMode", "Music"},
                  {"Sound"}},
        DamageRow{"badKeyLine",
                  kGood + "[HKEY_CURRENT_USER\\\\x]\r\n\"Stray\"=dword:00000001\r\n",
                  {"WindowMode"},
                  {"Stray"}},
        DamageRow{"missingHeader",
                  std::string("[") + kKey + "]\r\n\"WindowMode\"=dword:00000001\r\n",
                  {"WindowMode"},
                  {}},
        DamageRow{"binaryNoise", kGood + std::string("\0\x01\xff\xfe\r\n", 6), {"WindowMode"}, {}}),
    [](const testing::TestParamInfo<DamageRow>& info) { return std::string(info.param.label); });

// The hive counts as the first level, so a depth of 1 gives the hive alone and 3 gives
// HKEY_CURRENT_USER\k\k.
std::string keyOfDepth(std::size_t depth)
{
    std::string path = "HKEY_CURRENT_USER";
    for (std::size_t level = 1; level < depth; ++level)
        path += "\\k";
    return path;
}

TEST(RegFile, KeyPathsAreAsDeepAsWindowsAllowsAndNoDeeper)
{
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
    const RegFileContent deepest =
        parseRegFile(header + "[" + keyOfDepth(kMaxKeyDepth) + "]\r\n\"V\"=dword:00000001\r\n");
    EXPECT_TRUE(deepest.complete()) << testing::PrintToString(deepest.problems);
    EXPECT_NE(deepest.tree.findValue(keyOfDepth(kMaxKeyDepth), "V"), nullptr);
    // Only the key the file lists; the keys above it still exist for readers.
    EXPECT_EQ(deepest.tree.keys().size(), 1u);
    // The keys above are not listed, as the count of 1 shows, but hasKey still answers for them.
    EXPECT_TRUE(deepest.tree.hasKey(keyOfDepth(kMaxKeyDepth / 2)));

    const RegFileContent tooDeep =
        parseRegFile(header + "[" + keyOfDepth(kMaxKeyDepth + 1) + "]\r\n\"V\"=dword:00000001\r\n");
    EXPECT_EQ(tooDeep.problems,
              (std::vector<std::string>{"línea 3: clave no válida", "línea 4: valor fuera de una clave"}));
    EXPECT_TRUE(tooDeep.tree.keys().empty());

    RegistryTree tree;
    // A refused path must leave nothing behind, not even its upper levels, which the next line
    // checks at depth 2.
    EXPECT_FALSE(tree.addKey(keyOfDepth(kMaxKeyDepth + 1)));
    EXPECT_FALSE(tree.hasKey(keyOfDepth(2)));
    EXPECT_TRUE(tree.addKey(keyOfDepth(kMaxKeyDepth)));
    EXPECT_EQ(tree.keys().size(), kMaxKeyDepth - 1); // every level below the hive
}

TEST(RegFile, ManyValuesAreFoundAndReplacedByName)
{
    RegistryTree tree;
    // No addKey comes first: setValue creates the key itself and, unlike addKey, lists no keys
    // above it, hence the single key expected below.
    for (int i = 0; i < 40000; ++i)
        tree.setValue(kKey, RegistryValue{"Value" + std::to_string(i), 4, bytes({1, 0, 0, 0})});
    // The name differs from Value39999 only in case, so this replaces the data in place: the count
    // stays at 40000 and the value keeps its position at the end.
    tree.setValue(kKey, RegistryValue{"VALUE39999", 4, bytes({2, 0, 0, 0})});
    const RegFileContent parsed = parseRegFile(formatRegFile(tree));
    ASSERT_TRUE(parsed.complete());
    EXPECT_EQ(parsed.tree, tree);
    ASSERT_EQ(parsed.tree.keys().size(), 1u);
    EXPECT_EQ(parsed.tree.keys()[0].values.size(), 40000u);
    EXPECT_EQ(parsed.tree.keys()[0].values.back().name, "Value39999"); // the first spelling stays
    EXPECT_EQ(parsed.tree.findValue(kKey, "value39999")->data, bytes({2, 0, 0, 0}));
    EXPECT_EQ(parsed.tree.findValue(kKey, "VALUE17")->data, bytes({1, 0, 0, 0}));
    EXPECT_EQ(parsed.tree.findValue(kKey, "Value40000"), nullptr);
}

// Empty text is complete even though it has no header, whereas text with content and no header is
// reported as damaged.
TEST(RegFile, EmptyTextIsAnEmptyStore)
{
    const RegFileContent parsed = parseRegFile("");
    EXPECT_TRUE(parsed.complete());
    EXPECT_TRUE(parsed.tree.keys().empty());
}

} // namespace
