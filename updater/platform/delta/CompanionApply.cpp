// CompanionApply: a patch's companion archive (differences and whole files) applied to a client folder.
#include "CompanionApply.h"

#include "DifferenceApply.h"
#include "FileDigest.h"
#include "FileRecord.h"
#include "PatchPlacement.h"
#include "Utf8Path.h"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <system_error>

namespace kestrova::updater::delta {

namespace fs = std::filesystem;

namespace {

// The manifest of a hundred thousand files takes about fifteen megabytes.
constexpr std::size_t largestManifest = 64 * 1024 * 1024;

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

// Whether the file has the expected size and SHA-256; an empty text when it has.
std::string identityProblem(const fs::path& file, const FileContent& expected, const char* what,
                            const DigestProgress& progress = {})
{
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error)
        return std::string(what) + " no está o no se puede leer";
    if (size != expected.size)
        return std::string(what) + " mide " + std::to_string(size) + " bytes en lugar de " +
               std::to_string(expected.size);
    const auto digest = sha256OfFile(file, progress);
    if (!digest)
        return std::string(what) + " no se puede leer";
    if (*digest != expected.sha256)
        return std::string(what) + " no tiene el SHA-256 del manifiesto";
    return {};
}

// Whether the file record vouches for `file` as it stands: recorded with the
// same size and time. Its digest then stands for the file's.
const RecordedFile* vouchedFor(const FileRecord& record, const std::string& path, const fs::path& file)
{
    const RecordedFile* recorded = record.find(path);
    std::error_code error;
    if (!recorded || !fs::is_regular_file(fs::symlink_status(file, error)) || error)
        return nullptr;
    const auto size = fs::file_size(file, error);
    if (error || size != recorded->size)
        return nullptr;
    const auto time = fs::last_write_time(file, error);
    return !error && recordedTime(time) == recorded->modified ? recorded : nullptr;
}

// Every file a difference applies to, checked before anything is written.
// The record spares reading a file it vouches for; the files made are
// checked against their own digests anyway, so a record that lied costs a
// fallback, never a wrong file.
std::vector<std::string> baseProblems(const CompanionManifest& manifest, const fs::path& clientFolder,
                                      const CheckProgress& progress)
{
    const RecordRead read = readFileRecord(clientFolder);
    std::vector<const CompanionFile*> toRead;
    std::vector<std::string> problems;
    std::uint64_t total = 0;
    for (const CompanionFile& file : manifest.files) {
        if (file.way != CompanionWay::Difference)
            continue;
        const fs::path onDisk = clientFolder / pathFromUtf8(file.path);
        if (const RecordedFile* recorded = vouchedFor(read.record, file.path, onDisk)) {
            if (recorded->sha256 != file.old->sha256)
                problems.push_back(file.path + ": el archivo de la versión anterior no tiene el SHA-256 del "
                                               "manifiesto");
            continue;
        }
        toRead.push_back(&file);
        total += file.old->size;
    }
    std::uint64_t done = 0;
    bool stopped = false;
    for (const CompanionFile* file : toRead) {
        const std::uint64_t before = done;
        const std::string problem =
            identityProblem(clientFolder / pathFromUtf8(file->path), *file->old,
                            "el archivo de la versión anterior", [&](std::uint64_t read) {
                                done = before + read;
                                stopped = progress && !progress(done, total);
                                return !stopped;
                            });
        if (stopped)
            return {"se detuvo la comprobación de los archivos"};
        if (!problem.empty())
            problems.push_back(file->path + ": " + problem);
        done = before + file->old->size;
    }
    return problems;
}

// One file of the manifest made at `made` from the entry the reader stands
// at (and the client's file, for a difference), checked against the
// manifest; an empty text on success. Its SHA-256 is taken as it is written.
std::string makeFile(archive* reader, const CompanionFile& file, const fs::path& clientFolder,
                     const fs::path& made, const fs::path& scratch)
{
    std::error_code error;
    fs::create_directories(made.parent_path(), error);
    std::string digest;
    std::string problem;
    if (file.way == CompanionWay::Difference) {
        problem = writeEntry(reader, scratch, nullptr);
        if (problem.empty())
            problem = applyDifference(clientFolder / pathFromUtf8(file.path), scratch, made, &digest);
        fs::remove(scratch, error);
        if (problem.empty() && digest.empty())
            return identityProblem(made, file.produced, "el archivo resultante");
    } else {
        problem = writeEntry(reader, made, &digest);
    }
    if (!problem.empty())
        return problem;
    const auto size = fs::file_size(made, error);
    if (error || size != file.produced.size || digest != file.produced.sha256)
        return file.way == CompanionWay::Difference
                   ? "el archivo resultante no tiene el tamaño o el SHA-256 del manifiesto"
                   : "el archivo entero no tiene el tamaño o el SHA-256 del manifiesto";
    return {};
}

// The manifest, the first entry of the archive the reader has opened.
std::optional<CompanionManifest> readManifest(archive* reader, const std::string& companionName,
                                              std::int16_t patch, std::vector<std::string>& problems)
{
    archive_entry* entry = nullptr;
    if (archive_read_next_header(reader, &entry) != ARCHIVE_OK || !archive_entry_pathname(entry) ||
        archive_entry_pathname(entry) != kCompanionManifestName) {
        problems.push_back(companionName + " no empieza por su manifiesto " +
                           std::string(kCompanionManifestName));
        return std::nullopt;
    }
    // Read to its end: a zip writer that streams gives the size only after
    // the data (in a data descriptor), so the header may not say it.
    std::string text;
    std::array<char, 64 * 1024> block{};
    for (;;) {
        const la_ssize_t read = archive_read_data(reader, block.data(), block.size());
        if (read < 0) {
            problems.push_back(companionName + ": el manifiesto está dañado");
            return std::nullopt;
        }
        if (read == 0)
            break;
        text.append(block.data(), static_cast<std::size_t>(read));
        if (text.size() > largestManifest) {
            problems.push_back(companionName + ": el manifiesto es demasiado grande");
            return std::nullopt;
        }
    }
    auto manifest = CompanionManifest::parse(text);
    if (!manifest) {
        problems.push_back(companionName + ": el manifiesto no es válido o está incompleto");
        return std::nullopt;
    }
    if (manifest->patch != patch) {
        problems.push_back(companionName + ": el manifiesto es de la actualización " +
                           std::to_string(manifest->patch) + ", no de la " + std::to_string(patch));
        return std::nullopt;
    }
    return manifest;
}

} // namespace

CompanionApplied applyCompanion(const fs::path& archivePath, std::int16_t patch, const fs::path& clientFolder,
                                const PatchExtras& extras, const CheckProgress& progress)
{
    CompanionApplied applied;
    const std::optional<fs::path> root = clientRoot(clientFolder);
    if (!root) {
        applied.problems.push_back("la carpeta del cliente no existe: " + utf8FromPath(clientFolder));
        return applied;
    }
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
    applied.manifest = readManifest(reader.get(), companionName, patch, applied.problems);
    if (!applied.manifest)
        return applied;
    applied.problems = baseProblems(*applied.manifest, *root, progress);
    if (!applied.problems.empty())
        return applied;

    ExtractionFailure failure;
    StagingFolder staging;
    if (!staging.create(*root, failure)) {
        applied.problems.push_back(failure.text());
        return applied;
    }
    // The entries follow the manifest's lines, one for one and in order.
    std::vector<PlannedEntry> plan;
    std::map<std::string, std::string> digests; // each file made, checked against the manifest
    std::size_t position = 0;
    archive_entry* entry = nullptr;
    for (const CompanionFile& file : applied.manifest->files) {
        const std::string expected = companionEntryName(file.way, ++position);
        const int status = archive_read_next_header(reader.get(), &entry);
        const char* name = status == ARCHIVE_OK ? archive_entry_pathname(entry) : nullptr;
        if (!name || name != expected) {
            applied.problems.push_back(file.path + ": falta su entrada " + expected +
                                       " en el archivo (o no va en su orden)");
            return applied;
        }
        const fs::path made = staging.newFiles() / pathFromUtf8(file.path);
        if (std::string problem = makeFile(reader.get(), file, *root, made, staging.root() / "diferencia");
            !problem.empty())
            applied.problems.push_back(file.path + ": " + problem);
        plan.push_back({file.path, false});
        digests[file.path] = file.produced.sha256;
    }
    if (archive_read_next_header(reader.get(), &entry) != ARCHIVE_EOF)
        applied.problems.push_back(companionName + ": tiene entradas que el manifiesto no nombra");
    if (!applied.problems.empty())
        return applied;
    if (!placePatch(*root, staging, plan, extras, applied.placed, digests))
        applied.problems.push_back(applied.placed.description);
    return applied;
}

bool CompanionExtractor::apply(const fs::path& companion, std::int16_t patch, const fs::path& targetFolder,
                               ApplyReport& report, const PatchExtras& extras, const CheckProgress& progress)
{
    CompanionApplied applied = applyCompanion(companion, patch, targetFolder, extras, progress);
    report = std::move(applied.placed);
    if (applied.ok())
        return true;
    report.description = applied.problems.front();
    if (applied.problems.size() > 1)
        report.description += " (y " + std::to_string(applied.problems.size() - 1) + " más)";
    return false;
}

} // namespace kestrova::updater::delta
