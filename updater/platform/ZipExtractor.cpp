/*
 * Passes extraction and the removal of leftovers straight to modUnzip, handing back its result and
 * description unchanged and keeping no state here.
 */
#include "ZipExtractor.h"

#include "modUnzip.h"

namespace kestrova::updater {

bool ZipExtractor::Descomprimir(const std::filesystem::path& archive,
                                const std::filesystem::path& targetFolder, std::string& description)
{
    return modUnzip::Descomprimir(archive, targetFolder, description);
}

void ZipExtractor::cleanLeftovers(const std::filesystem::path& targetFolder)
{
    modUnzip::CleanLeftovers(targetFolder);
}

} // namespace kestrova::updater
