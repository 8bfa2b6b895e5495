/*
 * Builds the set of services through which windows reach the real desktop, from Qt calls and the
 * objects passed in. The shell, registry and messages are not owned and must outlive the returned
 * struct.
 */
#include "WindowServices.h"

#include "NewsPane.h"
#include "Shell.h"

#include <QCoreApplication>
#include <QDialog>
#include <QUrl>
#include <QWindow>

namespace kestrova {

WindowServices desktopServices(Shell& shell, RegistryBackend& registry, MessageBoxes& messages)
{
    WindowServices services;
    services.shell = &shell;
    services.registry = &registry;
    services.messages = &messages;
    // The shell is captured by reference here and again in the pane's opener, so it must outlive
    // the panes too.
    services.newsPane = [&shell](QWidget* parent, const QString& address) -> QWidget* {
        auto* pane = new NewsPane(parent);
        // Links leaving the news go to the player's browser.
        pane->setExternalOpener([&shell](const QUrl& url) { shell.openUrl(url.toString()); });
        pane->showAddress(address);
        return pane;
    };
    services.runDialog = [](QDialog& dialog) { return dialog.exec(); };
    services.endProgram = [](int code) { QCoreApplication::exit(code); };
    services.startWindowMove = [](QWidget* window) {
        // A widget that has no native window yet has no handle, and the request is dropped.
        if (QWindow* handle = window->windowHandle())
            handle->startSystemMove();
    };
    return services;
}

} // namespace kestrova
