// Module1: patchwarden's status log; Agregar_Log adds one coloured line.
#include "Module1.h"

#include "StatusLogRules.h"

#include <QPointer>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>

namespace kestrova::updater::Module1 {

namespace {

QPointer<QTextEdit> logBox;
QPointer<QWidget> logWindow;

} // namespace

void setStatusLog(QTextEdit* box, QWidget* window)
{
    logBox = box;
    logWindow = window;
}

void Agregar_Log(const QString& text, std::uint8_t red, std::uint8_t green, std::uint8_t blue, bool bold,
                 bool italic, bool noLineBreak)
{
    if (logBox) {
        // toPlainText counts every line break as one character.
        if (statusLogMustBeEmptied(static_cast<std::size_t>(logBox->toPlainText().size())))
            logBox->clear();

        QTextCursor cursor(logBox->document());
        cursor.movePosition(QTextCursor::End);
        QTextCharFormat format;
        format.setForeground(QColor(red, green, blue));
        format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(italic);
        cursor.insertText(noLineBreak ? text : text + QLatin1Char('\n'), format);

        logBox->verticalScrollBar()->setValue(logBox->verticalScrollBar()->maximum());
        // Shown at once: the callers may keep the thread busy right after.
        logBox->repaint();
    }
    if (logWindow)
        logWindow->setWindowTitle(QString::fromStdString(programCaption()));
}

} // namespace kestrova::updater::Module1
