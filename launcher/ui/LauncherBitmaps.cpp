#include "LauncherBitmaps.h"

#include "PictureSource.h"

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

const PictureSource& launcherBitmaps()
{
    registerLauncherResources();
    static const ResourcePictures bitmaps(QStringLiteral(":/bitmaps/"));
    return bitmaps;
}

QPixmap launcherBitmap(const QString& name)
{
    return launcherBitmaps().load(name).value_or(QPixmap());
}

QPixmap launcherSkin(const QString& fileName)
{
    registerLauncherResources();
    return QPixmap(QStringLiteral(":/skins/") + fileName, "BMP");
}

} // namespace kestrova::launcher
