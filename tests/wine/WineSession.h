#pragma once

// Runs the Windows build of the programs under wine on the test's X display
// and looks at them from outside, as a player's desktop would: windows found
// by their program, clicks through xdotool, the screen read with ImageMagick,
// the registry read with wine's own reg.exe. Every wait has its deadline.
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>

namespace kestrova::wine_testing {

/// What one finished helper command left.
struct CommandResult {
    bool finished = false; ///< false: it did not end before its deadline (and was killed)
    int exitCode = -1;
    QString output; ///< standard output and error together
};

/// Runs `program` with `arguments` to its end, at most `timeoutMs`.
CommandResult runCommand(const QString& program, const QStringList& arguments, int timeoutMs,
                         const QString& workingFolder = {});

/// Why the wine tests cannot run here, or nothing when they can: the Windows
/// build folder (KESTROVA_WINDOWS_BUILD) and its release archive unpacked
/// (KESTROVA_WINDOWS_RELEASE), both set by scripts/test-windows.sh, wine, an
/// X display, xdotool and ImageMagick's import are needed.
std::optional<std::string> whyWineTestsCannotRun();

/// The Windows build folder of scripts/test-windows.sh.
std::filesystem::path windowsBuild();

/// The release archive as an operator unpacks it: the client folder with
/// both programs, their DLLs and the skin; the tools in "herramientas".
std::filesystem::path windowsRelease();

/// Where screenshots go (KESTROVA_SCREENSHOT_DIR, else the Windows build's "screenshots").
std::filesystem::path screenshotFolder();

/// The path wine's programs see for a Linux path (drive Z:).
QString windowsPath(const std::filesystem::path& path);

/// Copies a folder with everything in it.
void copyFolder(const std::filesystem::path& from, const std::filesystem::path& to);

/// Starts `exe` under wine with `workingFolder` as its current folder.
void startUnderWine(QProcess& process, const std::filesystem::path& exe,
                    const std::filesystem::path& workingFolder, const QProcessEnvironment& extra = {});

/// The visible top-level X window of the Windows program `exeName`
/// ("patchwarden.exe"), within `timeoutMs`.
std::optional<QString> waitForWindow(const QString& exeName, int timeoutMs);

/// The window's place on the screen.
std::optional<QRect> windowGeometry(const QString& window);

/// Clicks the left button at `point` of the screen.
bool clickAt(const QPoint& point);

/// The whole screen, also written to `file`.
std::optional<QImage> screenshot(const std::filesystem::path& file);

/// A value under HKEY_CURRENT_USER as `reg query` prints its data ("0x1"),
/// or nothing when the value does not exist.
std::optional<QString> currentUserValue(const QString& key, const QString& name);

/// Waits for `condition`, letting events run, at most `timeoutMs`.
bool waitFor(const std::function<bool()>& condition, int timeoutMs);

} // namespace kestrova::wine_testing
