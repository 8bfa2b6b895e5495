// patchwarden: the patch-updating launcher. It works on the folder that holds
// its executable and takes no arguments.
#include "ClientFilesOnDisk.h"
#include "LocalTimeZone.h"
#include "MessageBoxes.h"
#include "MirroredTransfer.h"
#include "NetworkTransfer.h"
#include "PlatformRegistry.h"
#include "QtMessagesToStderr.h"
#include "RangeRepairFetch.h"
#include "RunningCopy.h"
#include "Shell.h"
#include "SingleInstanceLock.h"
#include "SpanishTranslations.h"
#include "ThreadedWork.h"
#include "TimerDelay.h"
#include "WindowServices.h"
#include "ZipEntryUnpacker.h"
#include "ZipExtractor.h"
#include "frmMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    kestrova::updater::pinLocalTimeZone(); // before any thread starts
    kestrova::sendQtMessagesToStderr();
    // The news panes are web views; they share the window's graphics context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrova Launcher"));
    const kestrova::SpanishTranslations spanish(QCoreApplication::applicationDirPath());

    using namespace kestrova::updater;
    // One copy per client folder: two would download and extract over each
    // other. A later start brings the running window to the front instead.
    const QString folder = QCoreApplication::applicationDirPath();
    kestrova::SingleInstanceLock lock(QStringLiteral("patchwarden"), folder);
    RunningCopy runningCopy(folder);
    if (!lock.tryAcquire()) {
        runningCopy.askToShow();
        return 0;
    }
    runningCopy.listen();

    kestrova::QtShell shell;
    NetworkTransfer network;
    MirroredTransfer transfer(network); // the archives from the operator's mirrors first
    TimerDelay retryDelay;
    TimerDelay watchDelay;
    ThreadedWork background;
    ZipExtractor extractor;
    ZipEntryUnpacker unpacker;
    RangeRepairFetch repairFetch(transfer, unpacker);
    repairFetch.setBackgroundWork(&background);
    ClientFilesOnDisk clientFiles;
    kestrova::QtMessageBoxes messages;

    FrmMainServices services;
    static_cast<kestrova::WindowServices&>(services) =
        kestrova::desktopServices(shell, kestrova::platformRegistry(), messages);
    services.applicationFolder = folder;
    services.transfer = &transfer;
    services.mirrors = &transfer;
    services.retryDelay = &retryDelay;
    services.watchDelay = &watchDelay;
    services.background = &background;
    services.extractor = &extractor;
    services.repairFetch = &repairFetch;
    services.clientFiles = &clientFiles;

    frmMain window(services);
    if (!window.Form_Load())
        return 1;
    window.showCentred();
    QObject::connect(&runningCopy, &RunningCopy::showRequested, &window, &frmMain::bringToFront);
    return QApplication::exec();
}
