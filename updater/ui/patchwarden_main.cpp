// patchwarden: the patch-updating launcher. It works on the folder that holds
// its executable and takes no arguments.
#include "MessageBoxes.h"
#include "NetworkTransfer.h"
#include "PlatformRegistry.h"
#include "Shell.h"
#include "TimerDelay.h"
#include "ZipExtractor.h"
#include "frmMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The news panes are web views; they share the window's graphics context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrova Launcher"));

    using namespace kestrova::updater;
    kestrova::QtShell shell;
    NetworkTransfer transfer;
    TimerDelay retryDelay;
    ZipExtractor extractor;
    QtMessageBoxes messages;

    FrmMainServices services;
    services.applicationFolder = QCoreApplication::applicationDirPath();
    services.shell = &shell;
    services.registry = &kestrova::platformRegistry();
    services.transfer = &transfer;
    services.retryDelay = &retryDelay;
    services.extractor = &extractor;
    services.messages = &messages;

    frmMain window(services);
    if (!window.Form_Load())
        return 1;
    window.showCentred();
    return QApplication::exec();
}
