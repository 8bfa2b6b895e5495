/*
 * Passes each call straight on to the modUnzip function that does the work and returns its result
 * unchanged, keeping no state of its own.
 */
#include "ZipExtractor.h"

#include "modUnzip.h"

namespace kestrova::updater {

bool ZipExtractor::Descomprimir(const std::filesystem::path& archive,
                                const std::filesystem::path& targetFolder, std::string& description)
{
    return modUnzip::Descomprimir(archive, targetFolder, description);
}

std::vector<std::string> ZipExtractor::cleanLeftovers(const std::filesystem::path& targetFolder)
{
    return modUnzip::CleanLeftovers(targetFolder);
}

std::unique_ptr<EarlyStaging> ZipExtractor::beginEarlyStaging(const std::filesystem::path& download,
                                                              const std::filesystem::path& targetFolder)
{
    return modUnzip::BeginEarlyStaging(download, targetFolder);
}

// The ApplyReport argument picks this overload of Descomprimir; the other two calls to it here
// pass a string.
bool ZipExtractor::applyWith(const std::filesystem::path& archive, const std::filesystem::path& targetFolder,
                             ApplyReport& report, EarlyStaging* early, const PatchExtras& extras)
{
    return modUnzip::Descomprimir(archive, targetFolder, report, early, extras);
}

// Takes the early staging by reference, so one must exist. That fourth argument sets this overload
// apart from the one the three-argument call uses.
bool ZipExtractor::applyStaged(const std::filesystem::path& archive,
                               const std::filesystem::path& targetFolder, std::string& description,
                               EarlyStaging& early)
{
    return modUnzip::Descomprimir(archive, targetFolder, description, early);
}

} // namespace kestrova::updater
