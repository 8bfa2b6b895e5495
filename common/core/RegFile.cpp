/*
 * Turns .reg text into a RegistryTree and a tree back into text. Reading goes in stages:
 * logicalLines joins continued lines, parseRegFile walks them while remembering the current key,
 * and takeQuoted and parseValueData decode the name and data of a value line. The helpers report
 * failure as nullopt, and parseRegFile turns that into a numbered problem and goes on with the
 * next line. Because the current key carries over, a value line depends on the last key line
 * before it. Writing visits the listed keys in order, with formatData choosing the notation of
 * each value.
 */
#include "RegFile.h"

#include "TextEncoding.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace kestrova {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Narrows the view without copying, so the result lives only as long as the caller's text. The
// carriage return is stripped at the back alone, which is what makes CR LF and LF files read
// alike.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// A "quoted" string with \" and \\ escapes at the start of `text`; `text` is
/// moved past it.
std::optional<std::string> takeQuoted(std::string_view& text)
{
    // On failure `text` is left where it was, since it moves only once the closing quote is found.
    if (text.empty() || text.front() != '"')
        return std::nullopt;
    std::string result;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            text.remove_prefix(i + 1);
            return result;
        }
        if (c == '\\') {
            // A backslash must be followed by a backslash or a quote; another character or the end
            // of the text rejects the whole string. For a valid pair the index skips the
            // backslash, so the append below takes the escaped character and the quote test never
            // sees it.
            if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"'))
                return std::nullopt;
            ++i;
        }
        result += text[i];
    }
    return std::nullopt;
}

// Empty text is a valid value of zero bytes, but a comma must be followed by another pair: "0a,
// ff" gives two bytes, while "0a," fails because nothing is left for the next round.
std::optional<std::string> parseHexBytes(std::string_view text)
{
    std::string bytes;
    text = trimmed(text);
    if (text.empty())
        return bytes;
    while (true) {
        text = trimmed(text);
        if (text.size() < 2 || hexDigit(text[0]) < 0 || hexDigit(text[1]) < 0)
            return std::nullopt;
        bytes += static_cast<char>(hexDigit(text[0]) * 16 + hexDigit(text[1]));
        text = trimmed(text.substr(2));
        if (text.empty())
            return bytes;
        if (text.front() != ',')
            return std::nullopt;
        text.remove_prefix(1);
    }
}

// Callers pass a limit of 8 digits, the most that fit in 32 bits; a larger limit would let the
// multiplication drop high digits.
std::optional<std::uint32_t> parseHexNumber(std::string_view text, std::size_t maxDigits)
{
    if (text.empty() || text.size() > maxDigits)
        return std::nullopt;
    std::uint32_t number = 0;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        number = number * 16 + static_cast<std::uint32_t>(digit);
    }
    return number;
}

std::optional<RegistryValue> parseValueData(std::string_view data)
{
    RegistryValue value;
    if (!data.empty() && data.front() == '"') {
        auto text = takeQuoted(data);
        // takeQuoted has moved `data` past the closing quote, so anything but blanks left here is
        // stray text and spoils the value.
        if (!text || !trimmed(data).empty())
            return std::nullopt;
        value.type = 1;
        value.data = std::move(*text);
        // The notation leaves the terminating zero out, but the stored bytes include it;
        // formatData relies on finding it there.
        value.data += '\0';
        return value;
    }
    if (data.starts_with("dword:")) {
        const std::string_view digits = data.substr(6);
        const auto number = digits.size() == 8 ? parseHexNumber(digits, 8) : std::nullopt;
        if (!number)
            return std::nullopt;
        value.type = 4;
        // Lowest byte first: dword:0000012c is 300 and becomes the bytes 2c 01 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            value.data += static_cast<char>((*number >> shift) & 0xFF);
        return value;
    }
    std::string_view bytes;
    if (data.starts_with("hex:")) {
        value.type = 3;
        bytes = data.substr(4);
    } else if (data.starts_with("hex(")) {
        // For "hex(2):41,00" the closing mark is at index 5, so the type is the one digit at index
        // 4 and the bytes start at index 7. An empty type, as in "hex():", is refused by
        // parseHexNumber.
        const auto close = data.find("):");
        const auto type =
            close == std::string_view::npos ? std::nullopt : parseHexNumber(data.substr(4, close - 4), 8);
        if (!type)
            return std::nullopt;
        value.type = *type;
        bytes = data.substr(close + 2);
    } else {
        return std::nullopt;
    }
    auto parsed = parseHexBytes(bytes);
    if (!parsed)
        return std::nullopt;
    value.data = std::move(*parsed);
    return value;
}

// Accepts the same depth as RegistryTree, so a path passed here is not turned down by listKey for
// being too deep.
bool isValidKeyPath(std::string_view path)
{
    // A leading minus is how .reg files ask for a key to be deleted; such a section is not a key
    // to list.
    if (path.empty() || path.front() == '-')
        return false;
    std::size_t start = 0;
    for (std::size_t depth = 1;; ++depth) {
        if (depth > kMaxKeyDepth)
            return false;
        const std::size_t end = path.find('\\', start);
        // At the last name `end` is npos and the length is huge, which substr cuts to what
        // remains. An empty part means a leading, doubled or trailing backslash.
        const std::string_view part = path.substr(start, end - start);
        if (part.empty())
            return false;
        for (char c : part)
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

/// Physical lines joined where a line ends in a backslash, each with the
/// number of its first physical line.
struct LogicalLine {
    std::size_t number;
    std::string text;
    bool cut; // the text ended while a continuation was still expected
};

// Trimming each physical line before joining removes the indentation of continuation lines, so
// "hex:01,\" followed by "  02" becomes "hex:01,02". Line numbers count physical lines, so
// problems point at the place where the joined line begins.
std::vector<LogicalLine> logicalLines(std::string_view text)
{
    std::vector<LogicalLine> lines;
    std::size_t number = 0;
    bool continuing = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        line = trimmed(line);
        if (continuing)
            lines.back().text += line;
        else
            lines.push_back(LogicalLine{number, std::string(line), false});
        // Decided by the physical line just read; an empty line therefore ends a continuation. The
        // backslash is dropped only after the append, when it is the last character of the joined
        // text.
        continuing = !line.empty() && line.back() == '\\';
        if (continuing)
            lines.back().text.pop_back();
    }
    if (continuing)
        lines.back().cut = true;
    return lines;
}

std::string problemAt(std::size_t line, std::string_view what)
{
    return "línea " + std::to_string(line) + ": " + std::string(what);
}

/// Text the plain "..." form can carry: UTF-8 without control characters.
bool isPlainText(std::string_view text)
{
    const bool hasControl = std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    return !hasControl && isValidUtf8(text);
}

// Escapes exactly the two characters takeQuoted unescapes; the two must stay in step.
std::string quoted(std::string_view text)
{
    std::string result = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            result += '\\';
        result += c;
    }
    return result + '"';
}

constexpr char kHexDigits[] = "0123456789abcdef";

// `column` is the width already taken on the line by the name and the equals sign, needed to place
// the first line break.
std::string formatData(const RegistryValue& value, std::size_t column)
{
    // Without its terminating zero a text falls through to hex(1), because the quoted form would
    // add one on reading. A zero inside the text counts as a control character and leads there
    // too.
    if (value.type == 1 && !value.data.empty() && value.data.back() == '\0') {
        const std::string_view text(value.data.data(), value.data.size() - 1);
        if (isPlainText(text))
            return quoted(text);
    }
    // A dword of another length also goes to the hex form. The loop runs from the last byte to the
    // first, as the digits are written highest first.
    if (value.type == 4 && value.data.size() == 4) {
        std::string digits = "dword:";
        for (int i = 3; i >= 0; --i) {
            const auto byte = static_cast<unsigned char>(value.data[i]);
            digits += kHexDigits[byte >> 4];
            digits += kHexDigits[byte & 0xF];
        }
        return digits;
    }
    std::string result = "hex";
    if (value.type != 3) {
        std::string type;
        // Digits come out lowest first and are put in front, so type 11 gives "b". The test for an
        // empty string makes type 0 give "0" instead of no digit.
        for (std::uint32_t rest = value.type; rest != 0 || type.empty(); rest >>= 4)
            type.insert(type.begin(), kHexDigits[rest & 0xF]);
        result += "(" + type + ")";
    }
    result += ":";
    column += result.size();
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        // Breaks come only after a comma. With the name "a" in quotes the data starts at column 8,
        // so the count reaches 77 after 23 bytes and the line breaks; continuation lines start at
        // 2 and hold 25 bytes.
        if (i > 0) {
            result += ',';
            ++column;
            // regedit keeps lines under 80 columns with a backslash continuation.
            if (column > 76) {
                result += "\\\r\n  ";
                column = 2;
            }
        }
        const auto byte = static_cast<unsigned char>(value.data[i]);
        result += kHexDigits[byte >> 4];
        result += kHexDigits[byte & 0xF];
        column += 2;
    }
    return result;
}

} // namespace

RegFileContent parseRegFile(std::string_view text)
{
    RegFileContent content;
    if (text.starts_with(kUtf8Bom))
        text.remove_prefix(kUtf8Bom.size());
    // Noted as a sign that the text may have been cut short; reading goes on regardless.
    if (!text.empty() && text.back() != '\n')
        content.problems.push_back("el texto termina sin fin de línea");

    bool headerSeen = false;
    // Kept apart from currentIndex because a hive can be current without being listed.
    std::optional<std::string> currentKey;
    constexpr std::size_t notListed = SIZE_MAX;
    std::size_t currentIndex = notListed; // where its values go, once it is listed
    for (const LogicalLine& line : logicalLines(text)) {
        const std::string_view body = line.text;
        // Half a value must not be stored as if it were whole. Only the last logical line can
        // carry this mark.
        if (line.cut) {
            content.problems.push_back(problemAt(line.number, "continúa más allá del final"));
            continue;
        }
        if (body.empty() || body.front() == ';')
            continue;
        if (!headerSeen) {
            headerSeen = true;
            if (body == kHeader || body == kOldHeader)
                continue;
            // The line is not skipped: after the problem is noted it is still read as a key or
            // value.
            content.problems.push_back(problemAt(line.number, "falta la cabecera del archivo"));
        }
        if (body.front() == '[') {
            const std::string_view path =
                body.size() >= 2 && body.back() == ']' ? body.substr(1, body.size() - 2) : "";
            if (isValidKeyPath(path)) {
                // Only the key the file lists: the keys above it exist for
                // every reader anyway, and listing them all would make a
                // deep path cost its depth times its length.
                currentKey = std::string(path);
                // A path of one name is a hive and stays unlisted until a value needs it. A
                // section that appears twice gets its earlier index, so its values are merged.
                currentIndex = path.find('\\') == std::string_view::npos
                                   ? notListed
                                   : content.tree.listKey(path).value_or(notListed);
            } else {
                currentIndex = notListed;
                // Forgetting the key keeps the values that follow from landing in the previous
                // section; each is reported as outside a key.
                currentKey.reset();
                content.problems.push_back(problemAt(line.number, "clave no válida"));
            }
            continue;
        }
        std::string_view rest = body;
        std::optional<std::string> name;
        // The at sign stands for the default value, held under an empty name.
        if (rest.front() == '@') {
            name = std::string();
            rest.remove_prefix(1);
        } else {
            name = takeQuoted(rest);
        }
        rest = trimmed(rest);
        // `name` is tested first because after a failed takeQuoted `rest` has not moved.
        if (!name || rest.empty() || rest.front() != '=') {
            content.problems.push_back(problemAt(line.number, "línea no reconocida"));
            continue;
        }
        auto value = parseValueData(trimmed(rest.substr(1)));
        if (!value) {
            content.problems.push_back(problemAt(line.number, "valor no válido"));
            continue;
        }
        if (!currentKey) {
            content.problems.push_back(problemAt(line.number, "valor fuera de una clave"));
            continue;
        }
        value->name = std::move(*name);
        // The index is kept after the first value of a hive, so later ones go straight to the same
        // entry.
        if (currentIndex == notListed)
            currentIndex = content.tree.listKey(*currentKey).value_or(notListed); // a hive holding values
        if (currentIndex != notListed)
            content.tree.setValue(currentIndex, *value);
    }
    return content;
}

std::string formatRegFile(const RegistryTree& tree)
{
    std::string text(kHeader);
    text += "\r\n\r\n";
    for (const RegistryKeyEntry& key : tree.keys()) {
        text += "[" + key.path + "]\r\n";
        for (const RegistryValue& value : key.values) {
            // The extra 1 is the equals sign, so formatData counts columns from the real start of
            // the data.
            const std::string name = value.name.empty() ? "@" : quoted(value.name);
            text += name + "=" + formatData(value, name.size() + 1) + "\r\n";
        }
        text += "\r\n";
    }
    return text;
}

} // namespace kestrova
