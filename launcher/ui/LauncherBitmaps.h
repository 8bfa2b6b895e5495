#pragma once

#include <QPixmap>
#include <QString>

namespace kestrova {
class PictureSource;
}

namespace kestrova::launcher {

/// The named bitmaps carried in the program ("LAUNCH_NORMAL", "CHECK_ON",
/// ...), each loaded afresh when a button changes its picture.
const PictureSource& launcherBitmaps();

/// One of those bitmaps by name.
QPixmap launcherBitmap(const QString& name);

/// A window's own picture ("Main.bmp", "FrmOptions.bmp", ...).
QPixmap launcherSkin(const QString& fileName);

} // namespace kestrova::launcher
