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
    void openFile(const QString& name) override { files.push_back(name); }
    bool startProgram(const QString& program, const QStringList& arguments,
                      const QString& workingFolder) override
    {
        starts.push_back({program, arguments, workingFolder});
        return startSucceeds;
    }

    std::vector<QString> urls;
    std::vector<QString> files;
    std::vector<Start> starts;
    bool startSucceeds = true;
};

} // namespace kestrova::testing
