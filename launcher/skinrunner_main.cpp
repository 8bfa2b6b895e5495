// skinrunner: the skinned launcher. Loading its window is the whole start-up.
#include "Main.h"
#include "MessageBoxes.h"
#include "PlatformRegistry.h"
#include "QtMessagesToStderr.h"
#include "Shell.h"
#include "SingleInstanceLock.h"
#include "SpanishTranslations.h"
#include "WindowServices.h"

#include <QApplication>

int main(int argc, char** argv)
{
    kestrova::sendQtMessagesToStderr();
    // Qt WebEngine shares its GL context with the widgets; this must precede the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const kestrova::SpanishTranslations spanish(QCoreApplication::applicationDirPath());

    kestrova::SingleInstanceLock lock(QStringLiteral("skinrunner"), QCoreApplication::applicationFilePath());
    if (!lock.tryAcquire())
        return 0;

    kestrova::QtShell shell;
    kestrova::QtMessageBoxes messages;
    kestrova::launcher::Main window(kestrova::desktopServices(shell, kestrova::platformRegistry(), messages),
                                    QCoreApplication::applicationFilePath());
    return app.exec();
}
