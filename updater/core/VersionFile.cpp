/*
 * Reads and writes the client's version number as a small text file. Reading goes through a
 * size-capped read and then the same parser that planVersions uses on the server's text; writing
 * formats the number and hands it to an atomic write. A missing or blank file counts as version 0,
 * while other content that does not parse is an error.
 */
#include "VersionFile.h"

#include "AsciiText.h"
#include "AtomicFile.h"
#include "RegularFile.h"
#include "WholeNumber.h"

#include <system_error>

namespace kestrova::updater {

namespace {

std::string_view trimBlanks(std::string_view text)
{
    return trimmed(text, " \t\r\n");
}

} // namespace

std::optional<std::int16_t> parseVersionText(std::string_view text)
{
    constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";
    // The byte order mark goes first: trimBlanks does not count it as a blank, so it would stay in
    // front of the digits.
    if (text.substr(0, utf8Bom.size()) == utf8Bom)
        text.remove_prefix(utf8Bom.size());
    text = trimBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    return parseWholeNumber<std::int16_t>(text);
}

std::string versionFileBytes(std::int16_t version)
{
    std::string text = version < 0 ? "" : " ";
    text += std::to_string(version);
    text += " \r\n";
    return text;
}

VersionRead Leer_Version(const std::filesystem::path& file)
{
    // A version is a few bytes; anything much larger, a link or a FIFO is not
    // this file, and must neither hang the check nor fill its memory.
    constexpr std::uintmax_t largestVersionFile = 64 * 1024;
    const RegularFileContent content = readRegularFile(file, largestVersionFile);
    if (content.status == RegularFileStatus::Missing)
        return {true, 0, {}};
    if (content.status != RegularFileStatus::Read)
        return {false, 0, "No se puede leer " + file.filename().string()};
    // Tested before parsing, because parseVersionText gives nothing for empty text and a blank
    // file would be reported as invalid.
    if (trimBlanks(content.bytes).empty())
        return {true, 0, {}};
    if (const auto version = parseVersionText(content.bytes))
        return {true, *version, {}};
    return {false, 0, "La version local no es valida (" + file.filename().string() + ")"};
}

bool Guardar_Version(const std::filesystem::path& file, std::int16_t version, std::string* error)
{
    return writeFileAtomically(file, versionFileBytes(version), error);
}

} // namespace kestrova::updater
