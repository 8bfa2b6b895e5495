#include "SingleInstanceLock.h"

#include <QStandardPaths>

namespace kestrova {

// The user's own temporary folder.
QString SingleInstanceLock::lockFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

} // namespace kestrova
