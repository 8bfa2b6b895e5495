#include "MessageBoxes.h"

namespace kestrova {

void QtMessageBoxes::show(const QString& text, const QString& caption, QMessageBox::Icon icon)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.exec();
}

} // namespace kestrova
