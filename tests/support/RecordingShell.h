#pragma once

#include "Shell.h"

#include <QString>
#include <vector>

namespace kestrova::testing {

/// A shell that only remembers what it was asked to do.
class RecordingShell final : public Shell {
public:
    void openUrl(const QString& address) override { urls.push_back(address); }
    bool openFile(const QString& path, const QString& workingFolder) override
    {
        files.push_back(path);
        fileFolders.push_back(workingFolder);
        return startSucceeds;
    }

    std::vector<QString> urls;
    std::vector<QString> files;
    std::vector<QString> fileFolders; ///< the working folder each file was opened in
    bool startSucceeds = true;
};

} // namespace kestrova::testing
