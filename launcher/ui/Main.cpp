// Main: skinrunner's main window (shaped picture, news panes, play, web, forum, options, window mode).
#include "Main.h"

#include "ConfigTrailer.h"
#include "FrmOptions.h"
#include "GameCommandLine.h"
#include "GameProcess.h"
#include "GameSettingsKeys.h"
#include "KeyColourScan.h"
#include "LauncherBitmaps.h"
#include "LauncherOptions.h"
#include "PictureButton.h"
#include "Shell.h"
#include "SkinForm.h"
#include "SkinnedWindow.h"
#include "Utf8Path.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include <exception>
#include <functional>

namespace kestrova::launcher {

namespace {

// A start-up step that fails is given up where it failed and the next one runs.
template <typename Step> void tryStep(Step&& step)
{
    try {
        step();
    } catch (const std::exception&) {
    } catch (...) {
    }
}

} // namespace

Main::Main(WindowServices services, const QString& executablePath, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), m_services(std::move(services))
{
    setObjectName(QStringLiteral("Main"));
    createControls();
    startUp(executablePath);
}

Main::~Main() = default;

void Main::createControls()
{
    m_Pic = new QLabel(this);
    m_Pic->setObjectName(QStringLiteral("Pic"));
    m_Pic->hide();

    // Each button shows its "down" picture while a mouse button, whichever,
    // is held on it and its "up" picture again once released; the click acts
    // after that. The window-mode box changes its picture itself.
    const struct {
        PictureButton*& button;
        const char* name;
        QPoint position;
        const char* up;
        const char* down;
        std::function<void()> click;
    } buttons[] = {
        {m_PicLaunchGame,
         "PicLaunchGame",
         {620, 495},
         "LAUNCH_NORMAL",
         "LAUNCH_CLICK",
         [this] { playClicked(); }},
        {m_PicOptions, "PicOptions", {533, 525}, "OPT", "OPT_CLICK", [this] { optionsClicked(); }},
        {m_PicWin, "PicWin", {533, 503}, "CHECK_OFF", nullptr, [this] { windowModeClicked(); }},
        {m_PicHome, "PicHome", {370, 205}, "HOME_NORMAL", "HOME_DOWN", [this] { OpenUrl(m_homeLink); }},
        {m_PicForums,
         "PicForums",
         {440, 205},
         "FORUM_NORMAL",
         "FORUM_DOWN",
         [this] { OpenUrl(m_forumLink); }},
        {m_PicClose,
         "PicClose",
         {768, 184},
         "PIC_CLOSE_UP",
         "PIC_CLOSE",
         [this] { m_services.endProgram(0); }},
    };
    for (const auto& b : buttons) {
        ButtonLook look{.normal = QString::fromLatin1(b.up), .action = b.click};
        if (b.down) {
            look.pressed = QString::fromLatin1(b.down);
            look.released = look.normal;
        }
        b.button = new PictureButton(this, QString::fromLatin1(b.name), b.position, launcherBitmaps(),
                                     std::move(look));
        b.button->showNormal();
    }
}

QWidget* Main::showNewsPane(const char* name, const QString& address, const QRect& place)
{
    QWidget* pane = m_services.newsPane(this, address);
    pane->setObjectName(QString::fromLatin1(name));
    pane->setGeometry(place);
    // The panes lie under the buttons, and the window is already showing.
    pane->stackUnder(m_PicLaunchGame);
    pane->show();
    return pane;
}

void Main::startUp(const QString& executablePath)
{
    const QFileInfo executable(executablePath);
    m_applicationFolder = QDir::toNativeSeparators(executable.absolutePath());

    PropertyBlock configuration;
    tryStep([&] {
        configuration = ReadConfigTrailer(configTrailerFile(pathFromUtf8(executablePath.toStdString())));
    });
    const auto value = [&](const char* name) {
        return QString::fromStdString(ReadConfigValue(configuration, name));
    };
    QString leftAddress;
    QString rightAddress;
    tryStep([&] { leftAddress = value("Lpage"); });
    tryStep([&] { rightAddress = value("Rpage"); });
    tryStep([&] { m_RunString = value("RunString"); });
    tryStep([&] { m_homeLink = value("SitioWeb"); });
    tryStep([&] { m_forumLink = value("Foro"); });

    tryStep([&] {
        m_SettingsKeyPath = QString::fromUtf8(kGameSettingsKeyPath.data(), kGameSettingsKeyPath.size());
    });

    tryStep([&] {
        m_Pic->setPixmap(launcherSkin(QStringLiteral("Main.bmp")));
        quint32 keyColour = kKeyColour;
        SkinForm::ApplySkinRegion(this, m_Pic, keyColour);
    });
    tryStep([&] {
        centreOnScreen(*this);
        show();
    });

    tryStep([&] { m_LeftPage = showNewsPane("LeftPage", leftAddress, {56, 232, 457, 249}); });
    tryStep([&] { m_RPage = showNewsPane("RPage", rightAddress, {536, 208, 249, 281}); });

    tryStep([&] {
        m_WindowModeOn = readWindowModeOn(*m_services.registry, m_SettingsKeyPath.toStdString());
        if (m_WindowModeOn)
            m_PicWin->showPicture(QStringLiteral("CHECK_ON"));
    });
}

void Main::OpenUrl(const QString& address)
{
    if (address.isEmpty())
        return;
    m_services.shell->openUrl(address);
}

void Main::playClicked()
{
    tryStep([&] { QDir::setCurrent(m_applicationFolder); });
    tryStep([&] {
        const std::string runString = m_RunString.toStdString();
        GameCommandLine line = splitRunString(m_applicationFolder.toStdString(), runString);
        line.program = localProgramPath(line.program);
        // Nothing is shown to the player: a game that cannot be started still
        // closes the launcher. Why goes to the program's error output.
        if (const std::string problem = runStringProblem(runString); !problem.empty())
            qWarning("skinrunner: RunString: %s", problem.c_str());
        std::string error;
        if (!startGameProcess(line, pathFromUtf8(m_applicationFolder.toStdString()), &error))
            qWarning("skinrunner: no se pudo iniciar %s: %s", line.program.c_str(), error.c_str());
    });
    // The launcher's only window is gone, so the launcher ends; Qt would keep running for the hidden
    // helper windows of the news panes.
    close();
    m_services.endProgram(0);
}

void Main::optionsClicked()
{
    FrmOptions options(m_services);
    m_services.runDialog(options);
}

void Main::windowModeClicked()
{
    m_WindowModeOn = !m_WindowModeOn;
    const QString picture = m_WindowModeOn ? QStringLiteral("CHECK_ON") : QStringLiteral("CHECK_OFF");
    m_PicWin->showPicture(picture);
    writeWindowModeOn(*m_services.registry, m_SettingsKeyPath.toStdString(), m_WindowModeOn);
}

} // namespace kestrova::launcher
