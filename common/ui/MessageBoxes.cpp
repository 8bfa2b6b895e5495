/*
 * Shows modal Qt message boxes, each call building its own box and blocking in exec() until it is
 * answered.
 */
#include "MessageBoxes.h"

#include <QPushButton>

namespace kestrova {

void QtMessageBoxes::show(const QString& text, const QString& caption, QMessageBox::Icon icon)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.exec();
}

bool QtMessageBoxes::ask(const QString& text, const QString& caption, const QString& yes, const QString& no)
{
    // Retry and Cancel only serve as slots for the caller's two texts; the answer is told by the
    // Retry slot, whatever its label says.
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Retry | QMessageBox::Cancel);
    // Spanish whether or not Qt's own translations were found.
    box.button(QMessageBox::Retry)->setText(yes);
    box.button(QMessageBox::Cancel)->setText(no);
    box.setDefaultButton(QMessageBox::Retry);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Retry;
}

} // namespace kestrova
