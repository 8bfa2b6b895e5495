#pragma once

#include <QString>
#include <QStringList>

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

    /// Opens a file as the desktop's "open" verb would, with no folder put in
    /// front of it: a relative name is looked up in the current folder. A
    /// program is started (inheriting the current folder); anything else goes
    /// to its default handler.
    virtual void openFile(const QString& name) = 0;

    /// Starts `program` with `arguments` in `workingFolder`, without waiting.
    /// Returns whether the program could be started.
    virtual bool startProgram(const QString& program, const QStringList& arguments,
                              const QString& workingFolder) = 0;
};

/// The real desktop: QDesktopServices for addresses and documents,
/// QProcess::startDetached for programs.
class QtShell final : public Shell {
public:
    void openUrl(const QString& address) override;
    void openFile(const QString& name) override;
    bool startProgram(const QString& program, const QStringList& arguments,
                      const QString& workingFolder) override;
};

} // namespace kestrova
