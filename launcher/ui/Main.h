// Main: skinrunner's main window (shaped picture, news panes, play, web, forum, options, window mode).
#pragma once

#include "WindowServices.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace kestrova {
class PictureButton;
} // namespace kestrova

namespace kestrova::launcher {

/// skinrunner's window: cut to the shape of its picture, two news panes, the
/// play, options, web site, forum, window-mode and close buttons. Building it
/// is the whole start-up.
class Main final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Main)

public:
    /// `executablePath` is the running launcher's file: its folder is the
    /// application folder and its trailer holds the configuration. The close
    /// button, and play, end the program through `services`.
    Main(WindowServices services, const QString& executablePath, QWidget* parent = nullptr);
    ~Main() override;

    const QString& RunString() const { return m_RunString; }
    bool WindowModeOn() const { return m_WindowModeOn; }
    const QString& SettingsKeyPath() const { return m_SettingsKeyPath; }
    const QString& homeLink() const { return m_homeLink; }
    const QString& forumLink() const { return m_forumLink; }
    const QString& applicationFolder() const { return m_applicationFolder; }

    /// Hands `address` to the desktop to be opened; an empty address opens nothing.
    void OpenUrl(const QString& address);

private:
    void startUp(const QString& executablePath);
    void createControls();
    QWidget* showNewsPane(const char* name, const QString& address, const QRect& place);

    void playClicked();
    void optionsClicked();
    void windowModeClicked();

    WindowServices m_services;

    QString m_applicationFolder;
    QString m_RunString;
    bool m_WindowModeOn = false;
    QString m_SettingsKeyPath;
    QString m_homeLink;
    QString m_forumLink;

    QLabel* m_Pic = nullptr;
    QWidget* m_LeftPage = nullptr;
    QWidget* m_RPage = nullptr;
    PictureButton* m_PicLaunchGame = nullptr;
    PictureButton* m_PicOptions = nullptr;
    PictureButton* m_PicWin = nullptr;
    PictureButton* m_PicHome = nullptr;
    PictureButton* m_PicForums = nullptr;
    PictureButton* m_PicClose = nullptr;
};

} // namespace kestrova::launcher
