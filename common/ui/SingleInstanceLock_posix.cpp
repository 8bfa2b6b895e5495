#include "SingleInstanceLock.h"

#include <QStandardPaths>

namespace kestrova {

// XDG_RUNTIME_DIR: private to the user and emptied at logout.
QString SingleInstanceLock::lockFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

} // namespace kestrova
