#pragma once

#include <QString>

#include <chrono>
#include <functional>

class QDialog;
class QWidget;

namespace kestrova {

class MessageBoxes;
class RegistryBackend;
class Shell;

/// Everything the windows of both programs reach outside themselves. The
/// programs' entry points build the real ones (desktopServices); tests give
/// their own, so that no test needs a browser engine or a modal loop.
struct WindowServices {
    Shell* shell = nullptr;
    /// The game settings store.
    RegistryBackend* registry = nullptr;
    MessageBoxes* messages = nullptr;
    /// Makes a news pane in `parent` that shows the page at `address`.
    std::function<QWidget*(QWidget* parent, const QString& address)> newsPane;
    /// Shows `dialog` modally and returns its result once it is closed.
    std::function<int(QDialog& dialog)> runDialog;
    /// Ends the program with an exit code.
    std::function<void(int code)> endProgram;
    /// Hands `window` to the window manager's move, as a title bar would.
    std::function<void(QWidget* window)> startWindowMove;
    /// patchwarden's Timer1: how long after start the update check begins.
    std::chrono::milliseconds checkDelay{1000};
    /// patchwarden's Timer_Salir: how long after play the program ends.
    std::chrono::milliseconds exitDelay{4000};
};

/// The real desktop: web news panes whose outgoing links go to `shell`,
/// QDialog::exec, leaving the event loop, and the window system's move.
WindowServices desktopServices(Shell& shell, RegistryBackend& registry, MessageBoxes& messages);

} // namespace kestrova
