#include "LauncherBitmaps.h"

#include <QtGlobal>

// The resources live in a static library; their registration must be pulled in by hand.
static void registerLauncherResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(skinrunner);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace kestrova::launcher {

QPixmap launcherBitmap(const QString& name)
{
    registerLauncherResources();
    return QPixmap(QStringLiteral(":/bitmaps/") + name, "BMP");
}

QPixmap launcherSkin(const QString& fileName)
{
    registerLauncherResources();
    return QPixmap(QStringLiteral(":/skins/") + fileName, "BMP");
}

} // namespace kestrova::launcher
