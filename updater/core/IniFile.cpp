/*
 * Parses INI text into lines, each kept with its own ending, edits single lines and joins them
 * back into bytes. fromBytes() settles the encoding first, so the later work is on UTF-8. Lookups
 * go through findSection() and then findKey(), which parse the line text anew each time; no index
 * is held that an edit could leave stale. The static file operations load a file, work on the copy
 * in memory and, for a change, store it again.
 */
#include "IniFile.h"

#include "AsciiText.h"
#include "AtomicFile.h"
#include "TextEncoding.h"
#include "Utf8Path.h"

#include <system_error>

namespace kestrova::updater {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t\r\f\v";

std::string_view trimBlanks(std::string_view text)
{
    return trimmed(text, kBlanks);
}

bool fitsOnOneLine(std::string_view text)
{
    // The explicit length 3 keeps the NUL in the search set; without it the view would end before
    // that character.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The name of a section header line; the name ends at the line's last ']'.
std::optional<std::string_view> sectionNameOf(std::string_view line)
{
    const auto text = trimBlanks(line);
    if (text.empty() || text.front() != '[')
        return std::nullopt;
    // Searching from the right lets a name hold a bracket: "[a]b]" names "a]b". Text after the
    // last bracket is ignored, and "[]" gives an empty name that still ends the section before it.
    const auto close = text.rfind(']');
    if (close == std::string_view::npos || close == 0)
        return std::nullopt;
    return trimBlanks(text.substr(1, close - 1));
}

bool isComment(std::string_view line)
{
    const auto text = trimBlanks(line);
    return !text.empty() && (text.front() == ';' || text.front() == '#');
}

struct KeyLine {
    std::string_view key;   ///< trimmed
    std::size_t valueStart; ///< offset of the value in the line, just after '='
};

std::optional<KeyLine> keyLineOf(std::string_view line)
{
    // Sections and comments are ruled out first, so "[a]=b" is a header and ";a=b" a comment,
    // though both hold '='.
    if (sectionNameOf(line) || isComment(line))
        return std::nullopt;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    const auto key = trimBlanks(line.substr(0, equals));
    if (key.empty())
        return std::nullopt;
    return KeyLine{key, equals + 1};
}

std::string_view unquoted(std::string_view value)
{
    // The length test keeps a lone quote from counting as both ends. One pair is removed, and
    // blanks inside it stay.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

void setError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
}

bool store(const std::filesystem::path& file, const IniFile& ini, std::string* error)
{
    return writeFileAtomically(file, ini.toBytes(), error);
}

} // namespace

IniFile IniFile::fromBytes(std::string_view bytes)
{
    IniFile ini;
    if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        ini.m_hasByteOrderMark = true;
        bytes.remove_prefix(kByteOrderMark.size());
    }
    std::string text;
    // One invalid byte sequence anywhere makes the whole file Windows-1252; plain ASCII passes as
    // UTF-8.
    if (isValidUtf8(bytes)) {
        text.assign(bytes);
    } else {
        ini.m_encoding = Encoding::Windows1252;
        text = windows1252ToUtf8(bytes);
    }
    // "a\r\nb" becomes "a" with "\r\n" and "b" with no ending. Text that ends in a line break gets
    // no extra empty line, so toBytes() gives the same breaks back.
    std::size_t start = 0;
    while (start < text.size()) {
        const auto newline = text.find('\n', start);
        if (newline == std::string::npos) {
            ini.m_lines.push_back({text.substr(start), {}});
            break;
        }
        const bool crlf = newline > start && text[newline - 1] == '\r';
        const auto end = crlf ? newline - 1 : newline;
        ini.m_lines.push_back({text.substr(start, end - start), crlf ? "\r\n" : "\n"});
        start = newline + 1;
    }
    return ini;
}

std::optional<IniFile> IniFile::load(const std::filesystem::path& file)
{
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    // Tested before ec, since status() may set ec for a missing path too, and a missing file must
    // count as empty rather than unreadable.
    if (status.type() == std::filesystem::file_type::not_found)
        return IniFile{};
    if (ec || !std::filesystem::is_regular_file(status))
        return std::nullopt;
    const auto bytes = readWholeFile(file);
    if (!bytes)
        return std::nullopt;
    return fromBytes(*bytes);
}

std::optional<IniFile::SectionRange> IniFile::findSection(std::string_view section, std::size_t from) const
{
    section = trimBlanks(section);
    if (section.empty())
        return std::nullopt;
    for (std::size_t i = from; i < m_lines.size(); ++i) {
        const auto name = sectionNameOf(m_lines[i].text);
        if (!name || !equalsIgnoringAsciiCase(*name, section))
            continue;
        // Any header ends the range, even one that repeats the same name; later repeats are
        // reached only through `from`.
        std::size_t end = i + 1;
        while (end < m_lines.size() && !sectionNameOf(m_lines[end].text))
            ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> IniFile::findKey(const SectionRange& range, std::string_view key) const
{
    key = trimBlanks(key);
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        const auto line = keyLineOf(m_lines[i].text);
        if (line && equalsIgnoringAsciiCase(line->key, key))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const
{
    const auto range = findSection(section);
    if (!range)
        return std::nullopt;
    const auto index = findKey(*range, key);
    if (!index)
        return std::nullopt;
    const std::string_view line = m_lines[*index].text;
    const auto raw = line.substr(keyLineOf(line)->valueStart);
    return std::string(unquoted(trimBlanks(raw)));
}

bool IniFile::hasSection(std::string_view section) const
{
    return findSection(section).has_value();
}

std::string IniFile::newLineEnding() const
{
    for (const auto& line : m_lines) {
        if (!line.ending.empty())
            return line.ending;
    }
    return "\r\n";
}

void IniFile::insertLine(std::size_t at, std::string text)
{
    const auto ending = newLineEnding();
    // A last line without an ending gets one first; otherwise the new text would run on from it.
    if (at > 0 && m_lines[at - 1].ending.empty())
        m_lines[at - 1].ending = ending;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), ending});
}

bool IniFile::setValue(std::string_view section, std::string_view key, std::string_view value)
{
    section = trimBlanks(section);
    key = trimBlanks(key);
    // The value is stored untrimmed, yet value() drops outer blanks and one pair of quotes on
    // reading.
    if (section.empty() || key.empty() || !fitsOnOneLine(section) || !fitsOnOneLine(key) ||
        !fitsOnOneLine(value) || key.find('=') != std::string_view::npos || key.front() == '[' ||
        key.front() == ';' || key.front() == '#')
        return false;

    const auto range = findSection(section);
    if (!range) {
        std::string header(1, '[');
        header.append(section).push_back(']');
        insertLine(m_lines.size(), std::move(header));
        insertLine(m_lines.size(), std::string(key) + "=" + std::string(value));
        return true;
    }
    if (const auto index = findKey(*range, key)) {
        auto& text = m_lines[*index].text;
        // Spelling and blanks up to '=' stay; everything after it goes, old blanks and quotes
        // included. Setting 90 on "Port = 80" gives "Port =90".
        text = text.substr(0, keyLineOf(text)->valueStart) + std::string(value);
        return true;
    }
    // A new key goes after the section's last key, so that comments and blank
    // lines in front of the next section stay with that section.
    std::size_t at = range->header + 1;
    // With the header at 2 and keys at 3 and 5, `at` ends as 6. Without a key it stays just behind
    // the header.
    for (std::size_t i = range->header + 1; i < range->end; ++i) {
        if (keyLineOf(m_lines[i].text))
            at = i + 1;
    }
    insertLine(at, std::string(key) + "=" + std::string(value));
    return true;
}

bool IniFile::removeKey(std::string_view section, std::string_view key)
{
    bool removed = false;
    // Removes each duplicate in each section of that name. value() takes the first match, so a
    // duplicate left behind would come back as the key's value.
    for (auto range = findSection(section); range; range = findSection(section, range->end)) {
        while (const auto index = findKey(*range, key)) {
            m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*index));
            // The erased line shifts the rest up by one; `end` must follow, or the search would
            // run past the section and the outer loop would skip lines.
            --range->end;
            removed = true;
        }
    }
    return removed;
}

bool IniFile::removeSection(std::string_view section)
{
    bool removed = false;
    // Erasing moves the indexes, so the search starts over from the top until no section of that
    // name is left.
    while (const auto range = findSection(section)) {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(range->header),
                      m_lines.begin() + static_cast<std::ptrdiff_t>(range->end));
        removed = true;
    }
    return removed;
}

std::string IniFile::toBytes() const
{
    std::string text;
    for (const auto& line : m_lines) {
        text += line.text;
        text += line.ending;
    }
    // m_encoding does not change when the conversion fails, so encoding() may still say
    // Windows1252 after UTF-8 bytes were returned.
    if (m_encoding == Encoding::Windows1252) {
        // A character the code page lacks turns the whole file into UTF-8
        // rather than losing that character.
        if (auto legacy = utf8ToWindows1252(text))
            text = std::move(*legacy);
    }
    return m_hasByteOrderMark ? std::string(kByteOrderMark) + text : text;
}

std::string IniFile::readString(const std::filesystem::path& file, std::string_view section,
                                std::string_view key, std::string_view defaultValue)
{
    const auto ini = load(file);
    if (!ini)
        return std::string(defaultValue);
    const auto found = ini->value(section, key);
    // An empty stored value counts as absent here, whereas value() returns it as an empty string.
    if (!found || found->empty())
        return std::string(defaultValue);
    return std::string(utf8Prefix(*found, kMaxValueLength));
}

bool IniFile::writeString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                          std::string_view value, std::string* error)
{
    auto ini = load(file);
    if (!ini) {
        setError(error, "no se puede leer " + utf8FromPath(file));
        return false;
    }
    if (!ini->setValue(section, key, value)) {
        setError(error, "sección, clave o valor no válido para " + utf8FromPath(file));
        return false;
    }
    return store(file, *ini, error);
}

bool IniFile::deleteKey(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string* error)
{
    auto ini = load(file);
    if (!ini) {
        setError(error, "no se puede leer " + utf8FromPath(file));
        return false;
    }
    // The || stops at true when nothing was removed, so past this point false can come only from
    // store().
    return !ini->removeKey(section, key) || store(file, *ini, error);
}

bool IniFile::deleteSection(const std::filesystem::path& file, std::string_view section, std::string* error)
{
    auto ini = load(file);
    if (!ini) {
        setError(error, "no se puede leer " + utf8FromPath(file));
        return false;
    }
    return !ini->removeSection(section) || store(file, *ini, error);
}

} // namespace kestrova::updater
