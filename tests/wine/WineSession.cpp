/*
 * Runs external programs and turns their exit codes and printed text into values a test can check.
 * The queries and clicks go through runCommand, which blocks until the helper ends or is killed,
 * while startUnderWine leaves its program running in a QProcess the caller owns. A test first asks
 * whyWineTestsCannotRun, because the folder functions read their environment variables unchecked.
 * Then waitForWindow yields the window id that windowGeometry takes, and that rectangle is in the
 * same screen coordinates clickAt uses.
 */
#include "WineSession.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <cstdlib>

namespace fs = std::filesystem;

namespace kestrova::wine_testing {

// A program that never started leaves `finished` false, exit code -1 and a message in `output`;
// one killed at its deadline leaves `finished` false and the text it had printed so far.
CommandResult runCommand(const QString& program, const QStringList& arguments, int timeoutMs,
                         const QString& workingFolder)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    CommandResult result;
    // The start has its own limit on top of `timeoutMs`: a call with 10000 can take up to 10 s to
    // start, 10 s to run and 5 s to die after the kill.
    if (!process.waitForStarted(10000)) {
        result.output = program + QStringLiteral(" did not start: ") + process.errorString();
        return result;
    }
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        // The killed process must be gone before its exit code and remaining output are read and
        // the QProcess is destroyed.
        process.waitForFinished(5000);
    }
    result.exitCode = process.exitCode();
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

// The first missing requirement is the one returned, so fixing one may reveal the next.
std::optional<std::string> whyWineTestsCannotRun()
{
    if (qEnvironmentVariableIsEmpty("KESTROVA_WINDOWS_BUILD"))
        return "KESTROVA_WINDOWS_BUILD is not set: scripts/test-windows.sh runs these tests against its "
               "Windows build";
    // The variable is tested before the path is used: unset, windowsRelease() is an empty path and
    // the message shows "".
    if (qEnvironmentVariableIsEmpty("KESTROVA_WINDOWS_RELEASE") ||
        !fs::exists(windowsRelease() / "patchwarden.exe"))
        return "no unpacked release archive with patchwarden.exe (KESTROVA_WINDOWS_RELEASE=\"" +
               windowsRelease().string() + "\"; the Qt for mingw-w64 archive was missing?)";
    for (const char* tool : {"wine", "xdotool", "import", "xwininfo"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return std::string(tool) + " is not installed (scripts/install-deps.sh)";
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return "no X display (run under xvfb-run)";
    if (qEnvironmentVariableIsEmpty("WINEPREFIX"))
        return "WINEPREFIX is not set: the tests must not use the user's own wine prefix";
    return std::nullopt;
}

fs::path windowsBuild()
{
    return fs::path(qEnvironmentVariable("KESTROVA_WINDOWS_BUILD").toStdString());
}

fs::path windowsRelease()
{
    return fs::path(qEnvironmentVariable("KESTROVA_WINDOWS_RELEASE").toStdString());
}

// The folder is created on each call, which does nothing when it exists; a folder that cannot be
// created throws.
fs::path screenshotFolder()
{
    const QString chosen = qEnvironmentVariable("KESTROVA_SCREENSHOT_DIR");
    const fs::path folder =
        chosen.isEmpty() ? windowsBuild() / "screenshots" : fs::path(chosen.toStdString());
    fs::create_directories(folder);
    return folder;
}

// "/tmp/a/b.exe" becomes "Z:\tmp\a\b.exe". The path must be absolute, since "a/b" would give
// "Z:a\b", which is not rooted at the drive.
QString windowsPath(const fs::path& path)
{
    return QStringLiteral("Z:") +
           QString::fromStdString(path.string()).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

void copyFolder(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    // Files of the same name are replaced instead of making the copy throw; other files already in
    // `to` stay.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Returns without waiting for the start, so callers follow it with waitForWindow. `process` must
// outlive the program's use, as destroying a QProcess kills what it runs.
void startUnderWine(QProcess& process, const fs::path& exe, const fs::path& workingFolder,
                    const QProcessEnvironment& extra)
{
    // Starting from the test's own environment passes DISPLAY and WINEPREFIX on to wine.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // Inserted after WINEDEBUG, so `extra` can override that as well.
    for (const QString& name : extra.keys())
        env.insert(name, extra.value(name));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QString::fromStdString(workingFolder.string()));
    // The program's output goes straight to the test's own output and cannot be read from
    // `process`.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("wine"), {QString::fromStdString(exe.string())});
}

std::optional<QString> waitForWindow(const QString& exeName, int timeoutMs)
{
    // Wine names the X window class after the program file.
    std::optional<QString> found;
    waitFor(
        [&] {
            // xdotool takes a regular expression, so the name is escaped; otherwise the dot in
            // "patchwarden.exe" would match any character.
            const CommandResult r =
                runCommand(QStringLiteral("xdotool"),
                           {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--classname"), QRegularExpression::escape(exeName)},
                           10000);
            const QStringList ids = r.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // The output also holds error text, so it counts as ids only when xdotool succeeded.
            // Of several matches the last is taken.
            if (r.exitCode == 0 && !ids.isEmpty())
                found = ids.last().trimmed();
            return found.has_value();
        },
        timeoutMs);
    return found;
}

// The exit code is not looked at: a failed xwininfo prints no such fields, and the count below
// then gives nothing.
std::optional<QRect> windowGeometry(const QString& window)
{
    const CommandResult r = runCommand(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}, 10000);
    // The sign is optional because a window partly off the screen has a negative corner.
    static const QRegularExpression field(
        QStringLiteral("^\\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):\\s*(-?\\d+)"),
        QRegularExpression::MultilineOption);
    QHash<QString, int> values;
    for (auto it = field.globalMatch(r.output); it.hasNext();) {
        const auto m = it.next();
        values.insert(m.captured(1), m.captured(2).toInt());
    }
    // The keys can only be the four names in the pattern, so a size of 4 means each was found.
    if (values.size() != 4)
        return std::nullopt;
    return QRect(values.value(QStringLiteral("Absolute upper-left X")),
                 values.value(QStringLiteral("Absolute upper-left Y")), values.value(QStringLiteral("Width")),
                 values.value(QStringLiteral("Height")));
}

// True means that xdotool did its work, not that a window reacted to the click.
bool clickAt(const QPoint& point)
{
    const CommandResult r = runCommand(QStringLiteral("xdotool"),
                                       {QStringLiteral("mousemove"), QString::number(point.x()),
                                        QString::number(point.y()), QStringLiteral("sleep"),
                                        QStringLiteral("0.3"), QStringLiteral("click"), QStringLiteral("1")},
                                       10000);
    return r.finished && r.exitCode == 0;
}

std::optional<QImage> screenshot(const fs::path& file)
{
    const QString path = QString::fromStdString(file.string());
    const CommandResult r = runCommand(QStringLiteral("import"),
                                       {QStringLiteral("-window"), QStringLiteral("root"), path}, 30000);
    // Loading alone proves nothing, as an older picture may lie at the same path; the command's
    // result is checked with it.
    QImage image(path);
    if (!r.finished || r.exitCode != 0 || image.isNull())
        return std::nullopt;
    // One fixed format lets callers read pixels the same way whatever kind of file was written.
    return image.convertToFormat(QImage::Format_RGB32);
}

// A failed command and a missing value both end as nothing, because neither prints a matching
// line.
std::optional<QString> currentUserValue(const QString& key, const QString& name)
{
    const CommandResult r =
        runCommand(QStringLiteral("wine"),
                   {QStringLiteral("reg"), QStringLiteral("query"),
                    QStringLiteral("HKEY_CURRENT_USER\\") + key, QStringLiteral("/v"), name},
                   60000);
    // A line such as "    Volume    REG_DWORD    0x1" gives "Volume", "REG_DWORD" and "0x1". The
    // name must contain no spaces, and the trailing `\s*` keeps a carriage return out of the data.
    static const QRegularExpression line(QStringLiteral("^\\s*(\\S+)\\s+(REG_\\w+)\\s+(.*?)\\s*$"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(r.output); it.hasNext();) {
        const auto m = it.next();
        // Registry value names do not depend on case.
        if (m.captured(1).compare(name, Qt::CaseInsensitive) == 0)
            return m.captured(3);
    }
    return std::nullopt;
}

// The condition is tested before the clock, so it runs at least once even with a timeout of 0. A
// slow condition can overrun the deadline, which is only looked at between tries.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(250);
    }
    return true;
}

} // namespace kestrova::wine_testing
