#pragma once

#include <QPixmap>
#include <QString>

namespace kestrova::launcher {

/// A named bitmap carried in the program ("LAUNCH_NORMAL", "CHECK_ON", ...),
/// loaded afresh each time a button changes its picture.
QPixmap launcherBitmap(const QString& name);

/// A window's own picture ("Main.bmp", "FrmOptions.bmp", ...).
QPixmap launcherSkin(const QString& fileName);

} // namespace kestrova::launcher
