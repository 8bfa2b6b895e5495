#include "ArchiveEntryName.h"

#include <array>
#include <cstddef>

namespace kestrova::updater {

namespace {

// Structural UTF-8 check (no overlong forms, no surrogates): a name that does
// not decode cannot be turned into a Windows file name faithfully.
bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t codePoint = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if ((length == 3 && codePoint < 0x800) ||
            (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF)) ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// C0 controls, DEL and the C1 controls (U+0080..U+009F, "\xC2\x80".."\xC2\x9F").
bool hasControlCharacter(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return true;
        }
    }
    return false;
}

char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i]))
            return false;
    }
    return true;
}

// Windows opens the device, not a file, for these names whatever the extension.
bool isReservedDeviceName(std::string_view component)
{
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    static constexpr std::array<std::string_view, 4> plain{"CON", "PRN", "AUX", "NUL"};
    for (const auto name : plain) {
        if (equalsIgnoringAsciiCase(base, name))
            return true;
    }
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9')
        return equalsIgnoringAsciiCase(base.substr(0, 3), "COM") ||
               equalsIgnoringAsciiCase(base.substr(0, 3), "LPT");
    return false;
}

ArchiveEntryName refused(std::string reason)
{
    ArchiveEntryName verdict;
    verdict.refusal = std::move(reason);
    return verdict;
}

} // namespace

ArchiveEntryName ArchiveEntryName::check(std::string_view rawName)
{
    if (rawName.empty())
        return refused("nombre vacío");
    if (!isValidUtf8(rawName))
        return refused("nombre con codificación no válida");
    if (hasControlCharacter(rawName))
        return refused("nombre con caracteres de control");

    std::string name(rawName);
    for (char& c : name) {
        if (c == '\\')
            c = '/';
    }

    if (name.starts_with("//"))
        return refused("ruta de red (UNC)");
    if (name.starts_with('/'))
        return refused("ruta absoluta");
    if (name.size() >= 2 && name[1] == ':' && asciiUpper(name[0]) >= 'A' && asciiUpper(name[0]) <= 'Z')
        return refused("ruta con letra de unidad");
    // A colon anywhere else would name an alternate data stream on NTFS.
    if (name.find(':') != std::string::npos)
        return refused("nombre con «:»");

    ArchiveEntryName verdict;
    verdict.namesFolder = name.ends_with('/');
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string_view component(name.data() + start, end - start);
        start = end + 1;
        if (component.empty() || component == ".")
            continue;
        if (component == "..")
            return refused("ruta que sube de carpeta con «..»");
        if (component.find_first_of("<>\"|?*") != std::string_view::npos)
            return refused("nombre con un carácter no permitido en Windows");
        if (component.back() == '.' || component.back() == ' ')
            return refused("nombre que termina en punto o en espacio");
        if (isReservedDeviceName(component))
            return refused("nombre reservado de Windows");
        if (!verdict.relativePath.empty())
            verdict.relativePath += '/';
        verdict.relativePath += component;
    }
    if (verdict.relativePath.empty())
        return refused("nombre vacío");
    verdict.accepted = true;
    return verdict;
}

std::string windowsCollisionKey(std::string_view relativePath)
{
    std::string key(relativePath);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = asciiUpper(key[i]);
        // Latin-1 letters (U+00E0..U+00FE but U+00F7) fold onto U+00C0..U+00DE,
        // which covers the accented letters and the eñe of Spanish names.
        if (static_cast<unsigned char>(key[i]) == 0xC3 && i + 1 < key.size()) {
            const auto next = static_cast<unsigned char>(key[i + 1]);
            if (next >= 0xA0 && next <= 0xBE && next != 0xB7)
                key[i + 1] = static_cast<char>(next - 0x20);
            ++i;
        }
    }
    return key;
}

} // namespace kestrova::updater
