#include "VersionFile.h"

#include "AsciiText.h"
#include "AtomicFile.h"

#include <charconv>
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
    if (text.substr(0, utf8Bom.size()) == utf8Bom)
        text.remove_prefix(utf8Bom.size());
    text = trimBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::int16_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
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
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return {true, 0, {}};
    const auto bytes = readWholeFile(file);
    if (!bytes)
        return {false, 0, "No se puede leer " + file.filename().string()};
    if (trimBlanks(*bytes).empty())
        return {true, 0, {}};
    if (const auto version = parseVersionText(*bytes))
        return {true, *version, {}};
    return {false, 0, "La version local no es valida (" + file.filename().string() + ")"};
}

bool Guardar_Version(const std::filesystem::path& file, std::int16_t version, std::string* error)
{
    return writeFileAtomically(file, versionFileBytes(version), error);
}

} // namespace kestrova::updater
