#pragma once

#include <QString>

namespace kestrova {

/// What the programs ask of the desktop: open an address or a file with the
/// user's default handler, or start a program. Windows talk to this seam so
/// that tests can see what would have been opened or started.
class Shell {
public:
    virtual ~Shell() = default;

    /// Hands an address to the user's default handler (normally the web
    /// browser). A bare host name is taken as a web address. Empty opens nothing.
    virtual void openUrl(const QString& address) = 0;

    /// Opens the file at `path` as the desktop's "open" verb would: a program
    /// is started in `workingFolder`, anything else goes to its default
    /// handler. Returns whether it was handed over.
    virtual bool openFile(const QString& path, const QString& workingFolder) = 0;
};

/// The real desktop: QDesktopServices for addresses and documents,
/// QProcess::startDetached for programs.
class QtShell final : public Shell {
public:
    void openUrl(const QString& address) override;
    bool openFile(const QString& path, const QString& workingFolder) override;
};

} // namespace kestrova
