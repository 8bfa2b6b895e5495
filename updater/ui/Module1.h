// Module1: patchwarden's status log; Agregar_Log adds one coloured line.
#pragma once

#include <QString>

#include <cstdint>

class QTextEdit;
class QWidget;

namespace kestrova::updater::Module1 {

/// Tells Agregar_Log which box to write to and which window's caption to set:
/// the main window's status log and the main window. Null for either stops
/// writing to it (the window gives them up when it goes away).
void setStatusLog(QTextEdit* box, QWidget* window);

/// Adds one line to the status log in the given colour, bold and italic. With
/// `noLineBreak` the next call continues the same line. A log that has grown
/// past 700 characters is emptied first. Sets the main window's caption to
/// "Kestrova Launcher, v1.0" every time.
void Agregar_Log(const QString& text, std::uint8_t red, std::uint8_t green, std::uint8_t blue, bool bold,
                 bool italic, bool noLineBreak);

} // namespace kestrova::updater::Module1
