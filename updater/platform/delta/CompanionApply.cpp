// CompanionApply: a patch's companion archive (differences and whole files) applied to a client folder.
#include "CompanionApply.h"

#include "DifferenceApply.h"
#include "FileDigest.h"
#include "Utf8Path.h"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <fstream>
#include <memory>
#include <system_error>

namespace kestrova::updater::delta {

namespace fs = std::filesystem;

namespace {

// The manifest of a hundred thousand files takes about fifteen megabytes.
constexpr la_int64_t largestManifest = 64 * 1024 * 1024;

// libarchive reads the archive through a stream of the standard library, which opens any path.
struct Source {
    std::ifstream in;
    std::array<char, 256 * 1024> buffer{};
};

la_ssize_t readSource(archive*, void* data, const void** block)
{
    auto* source = static_cast<Source*>(data);
    source->in.read(source->buffer.data(), static_cast<std::streamsize>(source->buffer.size()));
    *block = source->buffer.data();
    return static_cast<la_ssize_t>(source->in.gcount());
}

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

std::string libraryError(archive* reader)
{
    const char* text = archive_error_string(reader);
    return text ? text : "error desconocido";
}

// The entry's data written into `file`, with its SHA-256; an empty text on success.
std::string writeEntry(archive* reader, const fs::path& file, std::string* digest)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        return "no se puede escribir " + utf8FromPath(file);
    Sha256 sha;
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t written = 0;
    for (;;) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            return "el archivo comprimido está dañado: " + libraryError(reader);
        if (offset != written)
            return "el archivo comprimido está dañado (datos con huecos)";
        out.write(static_cast<const char*>(block), static_cast<std::streamsize>(size));
        sha.add({static_cast<const char*>(block), size});
        written += static_cast<la_int64_t>(size);
    }
    out.close();
    if (!out)
        return "no se pudo escribir entero " + utf8FromPath(file);
    if (digest)
        *digest = sha.hex();
    return {};
}

std::string identityProblem(const fs::path& file, const FileContent& expected, const char* what)
{
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error)
        return std::string(what) + " no está o no se puede leer";
    if (size != expected.size)
        return std::string(what) + " mide " + std::to_string(size) + " bytes en lugar de " +
               std::to_string(expected.size);
    const auto digest = sha256OfFile(file);
    if (!digest)
        return std::string(what) + " no se puede leer";
    if (*digest != expected.sha256)
        return std::string(what) + " no tiene el SHA-256 del manifiesto";
    return {};
}

fs::path beside(const fs::path& target, const char* suffix)
{
    fs::path file = target;
    file += suffix;
    return file;
}

// One file of the manifest made from the entry the reader stands at; an empty text on success.
std::string makeFile(archive* reader, const CompanionFile& file, const fs::path& clientFolder)
{
    const fs::path target = clientFolder / pathFromUtf8(file.path);
    const fs::path made = beside(target, ".kestrova-nuevo");
    const fs::path difference = beside(target, ".kestrova-dif");
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    std::string problem;
    if (file.way == CompanionWay::Difference) {
        problem = identityProblem(target, *file.old, "el archivo de la versión anterior");
        if (problem.empty())
            problem = writeEntry(reader, difference, nullptr);
        if (problem.empty())
            problem = applyDifference(target, difference, made);
        if (problem.empty())
            problem = identityProblem(made, file.produced, "el archivo resultante");
        fs::remove(difference, error);
    } else {
        std::string digest;
        problem = writeEntry(reader, made, &digest);
        if (problem.empty()) {
            const auto size = fs::file_size(made, error);
            if (error || size != file.produced.size || digest != file.produced.sha256)
                problem = "el archivo entero no tiene el tamaño o el SHA-256 del manifiesto";
        }
    }
    if (problem.empty()) {
        fs::rename(made, target, error);
        if (error)
            problem = "no se puede poner en su sitio: " + error.message();
    }
    if (!problem.empty())
        fs::remove(made, error);
    return problem;
}

} // namespace

CompanionApplied applyCompanion(const fs::path& archivePath, std::int16_t patch, const fs::path& clientFolder)
{
    CompanionApplied applied;
    Source source;
    source.in.open(archivePath, std::ios::binary);
    if (!source.in) {
        applied.problems.push_back("no se puede leer " + utf8FromPath(archivePath));
        return applied;
    }
    Reader reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(reader.get());
    if (archive_read_open(reader.get(), &source, nullptr, readSource, nullptr) != ARCHIVE_OK) {
        applied.problems.push_back(utf8FromPath(archivePath) +
                                   " no es un archivo zip: " + libraryError(reader.get()));
        return applied;
    }

    const std::string companionName = utf8FromPath(archivePath);
    archive_entry* entry = nullptr;
    if (archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK || !archive_entry_pathname(entry) ||
        archive_entry_pathname(entry) != kCompanionManifestName || !archive_entry_size_is_set(entry) ||
        archive_entry_size(entry) > largestManifest) {
        applied.problems.push_back(companionName + " no empieza por su manifiesto " +
                                   std::string(kCompanionManifestName));
        return applied;
    }
    std::string text(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
    if (archive_read_data(reader.get(), text.data(), text.size()) != static_cast<la_ssize_t>(text.size())) {
        applied.problems.push_back(companionName + ": el manifiesto está dañado");
        return applied;
    }
    auto manifest = CompanionManifest::parse(text);
    if (!manifest) {
        applied.problems.push_back(companionName + ": el manifiesto no es válido o está incompleto");
        return applied;
    }
    if (manifest->patch != patch) {
        applied.problems.push_back(companionName + ": el manifiesto es de la actualización " +
                                   std::to_string(manifest->patch) + ", no de la " + std::to_string(patch));
        return applied;
    }
    applied.manifest = std::move(*manifest);

    // The entries follow the manifest's lines, one for one and in order.
    std::size_t position = 0;
    for (const CompanionFile& file : applied.manifest->files) {
        const std::string expected = companionEntryName(file.way, ++position);
        const int status = archive_read_next_header(reader.get(), &entry);
        const char* name = status == ARCHIVE_OK ? archive_entry_pathname(entry) : nullptr;
        if (!name || name != expected) {
            applied.problems.push_back(file.path + ": falta su entrada " + expected +
                                       " en el archivo (o no va en su orden)");
            return applied;
        }
        if (std::string problem = makeFile(reader.get(), file, clientFolder); !problem.empty())
            applied.problems.push_back(file.path + ": " + problem);
    }
    if (archive_read_next_header(reader.get(), &entry) != ARCHIVE_EOF)
        applied.problems.push_back(companionName + ": tiene entradas que el manifiesto no nombra");
    return applied;
}

} // namespace kestrova::updater::delta
