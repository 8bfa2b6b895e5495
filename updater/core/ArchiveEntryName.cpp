#include "ArchiveEntryName.h"

#include "PartialDownload.h"
#include "RunLog.h"

#include "AsciiText.h"
#include "TextEncoding.h"

#include <array>
#include <cstddef>

namespace kestrova::updater {

namespace {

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

// The port numbers Windows takes a device for after COM and LPT: 1-9, and
// the Latin-1 superscripts ¹ ² ³, which it counts as digits (here in UTF-8).
// COM0 and LPT0 stay ordinary files.
bool isPortNumber(std::string_view digit)
{
    if (digit.size() == 1)
        return digit[0] >= '1' && digit[0] <= '9';
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// Windows opens the device, not a file, for these names whatever the extension.
bool isReservedDeviceName(std::string_view component)
{
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    static constexpr std::array<std::string_view, 6> plain{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const auto name : plain) {
        if (equalsIgnoringAsciiCase(base, name))
            return true;
    }
    if (base.size() >= 4 && isPortNumber(base.substr(3)))
        return equalsIgnoringAsciiCase(base.substr(0, 3), "COM") ||
               equalsIgnoringAsciiCase(base.substr(0, 3), "LPT");
    return false;
}

// The program's own files, which no patch may write: an archive entry under
// one of these names would be carried out (a staging folder's journal at the
// next start) or would lie about the client (the recorded version). Compared
// as Windows compares names.
bool isProgramsOwnName(const std::string& relativePath)
{
    const std::string key = windowsCollisionKey(relativePath);
    // Staging folders sit in the client folder, their cross-disk copies beside any target.
    const std::string stagingPrefix = windowsCollisionKey(".kestrova-unzip-");
    for (std::size_t start = 0; start < key.size();) {
        if (key.compare(start, stagingPrefix.size(), stagingPrefix) == 0)
            return true;
        const std::size_t slash = key.find('/', start);
        start = slash == std::string::npos ? key.size() : slash + 1;
    }
    if (!key.starts_with("INIT/") || key.find('/', 5) != std::string::npos)
        return false;
    const std::string_view file = std::string_view(key).substr(5);
    if (file == "UPDATE.INI" || isRunLogName(file) || file == "KESTROVA_ARCHIVOS.TXT")
        return true;
    return isPartialDownloadName(file); // a download in progress and its resume record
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
    // Only "." components: the target folder itself, as archivers write "./".
    if (verdict.relativePath.empty())
        verdict.namesFolder = true;
    if (isProgramsOwnName(verdict.relativePath))
        return refused("nombre reservado para los archivos del propio programa");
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
