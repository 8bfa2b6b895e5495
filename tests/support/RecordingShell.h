#pragma once

#include "Shell.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace kestrova::testing {

/// A shell that only remembers what it was asked to do.
class RecordingShell final : public Shell {
public:
    struct Start {
        QString program;
        QStringList arguments;
        QString workingFolder;
    };

    void openUrl(const QString& address) override { urls.push_back(address); }
    bool openFile(const QString& path, const QString& workingFolder) override
    {
        files.push_back(path);
        fileFolders.push_back(workingFolder);
        return startSucceeds;
    }
    bool startProgram(const QString& program, const QStringList& arguments,
                      const QString& workingFolder) override
    {
        starts.push_back({program, arguments, workingFolder});
        return startSucceeds;
    }

    std::vector<QString> urls;
    std::vector<QString> files;
    std::vector<QString> fileFolders; ///< the working folder each file was opened in
    std::vector<Start> starts;
    bool startSucceeds = true;
};

} // namespace kestrova::testing
