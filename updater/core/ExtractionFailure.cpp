/*
 * Words, in Spanish, what went wrong or needs saying about an extraction.
 * ExtractionFailure::text() picks a sentence by kind and fills it from subject, detail, count and
 * other, whose meaning changes with the kind. The free functions word notices about leftovers,
 * files in use and vanished programs. Names and paths go through quoted(), which shortens long
 * ones, and optional reasons are appended only when there is one. Nothing here touches the disk or
 * keeps state.
 */
#include "ExtractionFailure.h"

#include <algorithm>

namespace kestrova::updater {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

std::string withSystemReason(const std::string& text, const std::string& detail)
{
    return detail.empty() ? text : text + ": " + detail;
}

std::string withLibraryDetail(const std::string& text, const std::string& detail)
{
    return detail.empty() ? text : text + " (" + detail + ")";
}

std::string entry(const std::string& name)
{
    return "entrada " + quoted(name);
}

} // namespace

std::string quoted(const std::string& text)
{
    // An entry name may be tens of kilobytes: a message box would grow off the screen.
    constexpr std::size_t kHead = 96, kTail = 64;
    // Up to 168 bytes pass whole. The 8 spare bytes make a cut worth it: 96 + 64 bytes and a
    // three-byte ellipsis come to 163 at most, shorter than any text that gets cut.
    if (text.size() <= kHead + kTail + 8)
        return "«" + text + "»";
    // Cut between characters, never inside one (UTF-8 continuation bytes are 10xxxxxx).
    const auto isContinuation = [&text](std::size_t at) {
        return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
    // Byte head is the first one left out. If it is a continuation byte, its character began
    // earlier, so the cut moves back: with a two-byte character at 95 and 96, head becomes 95 and
    // the character is dropped whole.
    std::size_t head = kHead;
    while (head > 0 && isContinuation(head))
        --head;
    // The tail moves forward instead, so it starts on a whole character and may hold fewer than 64
    // bytes.
    std::size_t tail = text.size() - kTail;
    while (tail < text.size() && isContinuation(tail))
        ++tail;
    return "«" + text.substr(0, head) + "…" + text.substr(tail) + "»";
}

std::string systemReasonText(const std::error_code& error)
{
    // Portable conditions, not raw system codes: comparing an error_code with an errc goes through
    // the error categories, so codes of different platforms can match the same row.
    const struct {
        std::errc condition;
        const char* text;
    } known[] = {
        {std::errc::no_space_on_device, "el disco está lleno"},
        {std::errc::file_too_large, "el archivo es demasiado grande para el disco"},
        {std::errc::permission_denied, "no hay permiso"},
        {std::errc::operation_not_permitted, "no hay permiso"},
        {std::errc::read_only_file_system, "el disco es de solo lectura"},
        {std::errc::device_or_resource_busy, "está en uso"},
        {std::errc::text_file_busy, "está en uso"},
        {std::errc::io_error, "error de lectura o escritura en el disco"},
        {std::errc::no_such_file_or_directory, "no existe"},
        {std::errc::file_exists, "ya existe"},
        {std::errc::directory_not_empty, "la carpeta no está vacía"},
        {std::errc::filename_too_long, "la ruta es demasiado larga"},
        {std::errc::too_many_files_open, "demasiados archivos abiertos"},
    };
    for (const auto& each : known)
        if (error == each.condition)
            return each.text;
    // A code outside the table falls back to the library's own text, which need not be in Spanish.
    return error.message();
}

std::string ExtractionFailure::text() const
{
    // Quoted once for the sentences that use subject directly; those about an archive entry go
    // through entry(), which quotes it itself.
    const std::string q = quoted(subject);
    switch (kind) {
    case Kind::ArchiveMissing:
        return "no se encuentra el archivo " + q;
    case Kind::TargetMissing:
        return "no existe la carpeta " + q;
    case Kind::NotCompleteZip:
        return withLibraryDetail(q + " no es un archivo zip completo", detail);
    case Kind::DirectoryUnreadable:
        return q + " no es un archivo zip completo (directorio central ilegible)";
    case Kind::Damaged:
        return withLibraryDetail(q + " está dañado", detail);
    case Kind::EntryCountMismatch:
        return q + " está dañado (el final del archivo anuncia " + std::to_string(count) +
               " entradas y el directorio tiene " + std::to_string(other) + ")";
    case Kind::ArchiveUnreadable:
        return withLibraryDetail(q + " no se pudo leer", detail);
    case Kind::ArchiveChanged:
        return q + " cambió durante la extracción";
    case Kind::NoDiskSpace:
        // count is in bytes here, rounded up to whole MiB and never shown as 0: 3 MiB and one byte
        // reads 4, and a count of 0 reads 1.
        return "no hay espacio suficiente en el disco para extraer " + q + " (" +
               std::to_string(std::max<std::uint64_t>(1, count / kMiB + (count % kMiB != 0 ? 1 : 0))) +
               " MB)";
    case Kind::EntryRefused:
        return entry(subject) + " rechazada: " + detail;
    case Kind::UnsupportedMethod:
        return entry(subject) + " rechazada: usa el método de compresión " + detail +
               ", que este programa no puede leer; cree el parche con el método Deflate";
    case Kind::EntryNotWritten:
        return entry(subject) + ": no se pudo escribir";
    case Kind::EntryDataDamaged:
        return withLibraryDetail(entry(subject) + ": datos dañados", detail);
    case Kind::EntryDataOutOfOrder:
        return entry(subject) + ": datos fuera de orden";
    case Kind::EntryLongerThanSaid:
        return entry(subject) + ": contiene más datos de los que declara";
    case Kind::EntryShorterThanSaid:
        return entry(subject) + ": contiene menos datos de los que declara";
    case Kind::StagingNotCreated:
        return withSystemReason("no se pudo crear la carpeta temporal en " + q, detail);
    case Kind::StagingNotPrepared:
        return withSystemReason("no se pudo preparar la carpeta temporal " + q, detail);
    case Kind::StagingFolderNotMade:
        return withSystemReason("no se pudo crear la carpeta temporal " + q, detail);
    case Kind::FileInTheWay:
        return "no se puede crear la carpeta " + q + ": ya existe un archivo con ese nombre";
    case Kind::FolderInTheWay:
        return "no se puede reemplazar la carpeta " + q + " por un archivo";
    case Kind::JournalNotWritten:
        return "no se pudo escribir el registro de la extracción en " + q;
    case Kind::JournalNotClosed:
        return withSystemReason("no se pudo cerrar el registro de la extracción en " + q, detail);
    case Kind::NotReplaced:
        return withSystemReason("no se pudo reemplazar " + q, detail);
    case Kind::NotPlaced:
        return withSystemReason("no se pudo colocar " + q, detail);
    case Kind::HeldOpen:
        return q + " está abierto en otro programa: ciérrelo y pulse Reintentar";
    case Kind::HeldByProgram:
        // Here count is a process number and detail the program's name.
        return q + " está abierto en " + quoted(detail) + " (proceso " + std::to_string(count) +
               "): ciérrelo y pulse Reintentar";
    }
    return q;
}

// Each piece opens with "; " because the result is appended to a sentence already begun. With no
// targets there is nothing to add, not even the folder that holds the copies.
std::string notRestoredText(const std::vector<std::pair<std::string, std::string>>& targets,
                            const std::string& stagingFolder)
{
    if (targets.empty())
        return {};
    std::string text;
    for (const auto& [target, reason] : targets)
        text += withSystemReason("; no se pudo restaurar " + quoted(target), reason);
    return text + " (copia de los archivos anteriores en " + quoted(stagingFolder) + ")";
}

std::string leftoverKeptText(const std::string& stagingFolder, const std::string& why)
{
    // why lands at the end of the sentence and the full stop is added here, so it should come
    // without one.
    return "Se dejó sin tocar " + quoted(stagingFolder) +
           ", resto de una actualización interrumpida: " + why + ".";
}

std::string leftoverNotUndoneText(const std::vector<std::pair<std::string, std::string>>& targets,
                                  const std::string& stagingFolder)
{
    return "No se pudo deshacer del todo una actualización interrumpida" +
           notRestoredText(targets, stagingFolder) + ".";
}

std::string inUseText(const std::string& relativePath)
{
    return "Se actualizó " + quoted(relativePath) +
           ", que estaba en uso: la nueva versión se usará en el próximo inicio.";
}

bool isProgramFile(const std::string& relativePath)
{
    const std::size_t dot = relativePath.rfind('.');
    // A slash after the last dot means the dot belongs to a folder: "v1.2/leeme" has no extension.
    // Only what follows the last dot counts, so "juego.exe.bak" is not a program.
    if (dot == std::string::npos || relativePath.find('/', dot) != std::string::npos)
        return false;
    std::string extension = relativePath.substr(dot + 1);
    // Lowered by hand for ASCII letters only, so the result does not depend on the locale:
    // "Juego.EXE" counts as a program.
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension == "exe" || extension == "dll";
}

std::string vanishedProgramText(const std::string& relativePath)
{
    return quoted(relativePath) +
           " fue eliminado poco después de instalarlo; probablemente lo retuvo el antivirus. "
           "Restáurelo desde la cuarentena del antivirus (y añada la carpeta del juego a sus "
           "exclusiones) antes de jugar.";
}

} // namespace kestrova::updater
