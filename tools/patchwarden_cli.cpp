// Runs patchwarden's update check without a window: the same engine, transfer
// and extractor, reporting on the terminal. For operators trying a server and
// for the download benchmark.

#include "ConsoleUpdateView.h"
#include "LocalTimeZone.h"
#include "NetworkTransfer.h"
#include "ThreadedWork.h"
#include "UpdateCheck.h"
#include "UpdateCheckSetup.h"
#include "UpdaterSettings.h"
#include "ZipExtractor.h"
#include "modUnzip.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace kestrova::updater;

int main(int argc, char** argv)
{
    pinLocalTimeZone(); // before any thread starts
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("patchwarden-cli"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Brings a client folder up to the update server's version."));
    parser.addHelpOption();
    const QCommandLineOption folderOption(QStringLiteral("folder"), QStringLiteral("The client folder."),
                                          QStringLiteral("path"), QStringLiteral("."));
    const QCommandLineOption urlOption(QStringLiteral("url"),
                                       QStringLiteral("Update address (ends with /); default: Update_url of "
                                                      "INIT/Config.ini."),
                                       QStringLiteral("url"));
    const QCommandLineOption connectOption(QStringLiteral("connect-timeout"), QStringLiteral("Seconds."),
                                           QStringLiteral("s"), QStringLiteral("15"));
    const QCommandLineOption idleOption(QStringLiteral("idle-timeout"), QStringLiteral("Seconds."),
                                        QStringLiteral("s"), QStringLiteral("30"));
    const QCommandLineOption bufferOption(QStringLiteral("read-buffer"),
                                          QStringLiteral("Bytes held in memory."), QStringLiteral("bytes"),
                                          QString::number(NetworkTransfer::Limits{}.readBufferSize));
    const QCommandLineOption timestampOption(
        QStringLiteral("timestamps"), QStringLiteral("Start each log line with the seconds since start."));
    parser.addOptions({folderOption, urlOption, connectOption, idleOption, bufferOption, timestampOption});
    parser.process(app);

    const std::filesystem::path folder =
        std::filesystem::absolute(std::filesystem::path(parser.value(folderOption).toStdU16String()));
    std::string url = parser.value(urlOption).toStdString();
    UpdaterSettings settings;
    Cargar_INI(folder, settings);
    if (url.empty())
        url = settings.INI_Update_url;

    NetworkTransfer::Limits limits;
    limits.connectTimeout = std::chrono::seconds(parser.value(connectOption).toInt());
    limits.idleTimeout = std::chrono::seconds(parser.value(idleOption).toInt());
    limits.readBufferSize = parser.value(bufferOption).toLongLong();
    NetworkTransfer transfer(limits);
    ZipExtractor extractor;
    // What was written while each patch downloaded, and why that stopped:
    // for an operator wondering where the time of an update went.
    modUnzip::setEarlyStagingObserver([](const modUnzip::EarlyStagingReport& report) {
        std::fprintf(stderr, "patchwarden-cli: escrito durante la descarga: %s, %zu archivos usados (%s)\n",
                     report.used ? "usado" : "descartado", report.keptFiles, report.stopReason.c_str());
    });
    ConsoleUpdateView view(parser.isSet(timestampOption));
    // As in the window: patches are applied on a worker thread, and the next
    // one downloads meanwhile.
    ThreadedWork background;
    UpdateCheck check(transfer, extractor, view);
    check.setBackgroundWork(&background);
    const auto verifier = configureUpdateCheck(check, settings);

    int exitCode = 1;
    QTimer::singleShot(0, &app, [&] {
        check.start(url, folder, [&](CheckOutcome outcome) {
            exitCode = outcome == CheckOutcome::Updated ? 0 : 2;
            QCoreApplication::quit();
        });
    });
    app.exec();
    return exitCode;
}
