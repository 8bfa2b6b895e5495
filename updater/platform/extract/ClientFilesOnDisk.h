// ClientFilesOnDisk: the full check of the recorded files, and the staging and placement of repairs.
#pragma once

#include "RepairInterfaces.h"

namespace kestrova::updater {

class ClientFilesOnDisk final : public ClientFiles {
public:
    std::vector<DamagedFile> fullCheck(const std::filesystem::path& folder, const FileRecord& record,
                                       const CheckProgress& progress) override;
    std::unique_ptr<RepairStaging> beginRepair(const std::filesystem::path& folder) override;
};

} // namespace kestrova::updater
