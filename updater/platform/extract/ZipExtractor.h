/*
 * Offers zip patch extraction through the Extractor interface and holds no state of its own, so
 * whatever carries over from a download to its extraction travels in the EarlyStaging object.
 */
#pragma once

#include "UpdateInterfaces.h"

namespace kestrova::updater {

/// The update check's extractor: modUnzip's all-or-nothing zip extraction.
class ZipExtractor final : public Extractor {
public:
    bool Descomprimir(const std::filesystem::path& archive, const std::filesystem::path& targetFolder,
                      std::string& description) override;
    std::vector<std::string> cleanLeftovers(const std::filesystem::path& targetFolder) override;
    // The caller owns the result and must check it for null before applyStaged, which takes a
    // reference.
    std::unique_ptr<EarlyStaging> beginEarlyStaging(const std::filesystem::path& download,
                                                    const std::filesystem::path& targetFolder) override;
    // `early` may be null here: the archive is then staged from its start.
    bool applyWith(const std::filesystem::path& archive, const std::filesystem::path& targetFolder,
                   ApplyReport& report, EarlyStaging* early, const PatchExtras& extras) override;
    bool applyStaged(const std::filesystem::path& archive, const std::filesystem::path& targetFolder,
                     std::string& description, EarlyStaging& early) override;
};

} // namespace kestrova::updater
