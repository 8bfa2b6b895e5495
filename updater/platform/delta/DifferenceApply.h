// DifferenceApply: one HDiffPatch difference applied to a file as a stream.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrova::updater::delta {

/// Writes `newFile` from `oldFile` and the difference in `difference` (as
/// the operator's tool makes them: HDiffPatch's compressed format, zlib).
/// Both inputs are read in pieces and the output written in order, so the
/// memory it takes does not grow with the files. Returns an empty text on
/// success, else a Spanish description of what failed (`newFile` may then
/// hold part of the result; the caller removes it). With `digest`, it gets
/// the new file's SHA-256, taken as it was written (empty when it could not
/// be: the caller reads the file then).
std::string applyDifference(const std::filesystem::path& oldFile, const std::filesystem::path& difference,
                            const std::filesystem::path& newFile, std::string* digest = nullptr);

/// The sizes a difference names: of the file it applies to and of the file it makes.
struct DifferenceSizes {
    std::uint64_t oldSize = 0;
    std::uint64_t newSize = 0;
};

/// What `difference` says of itself; false when it is not a difference this
/// build can apply.
bool differenceSizes(const std::filesystem::path& difference, DifferenceSizes& sizes);

} // namespace kestrova::updater::delta
