#include "Main.h"

#include "ConfigTrailer.h"
#include "FrmOptions.h"
#include "GameCommandLine.h"
#include "GameProcess.h"
#include "GameSettingsKeys.h"
#include "KeyColourScan.h"
#include "LauncherBitmaps.h"
#include "NewsPane.h"
#include "PictureButton.h"
#include "Registro.h"
#include "SkinForm.h"
#include "Utf8Path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QUrl>

#include <exception>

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

// What a news pane shows when it has no address to go to.

} // namespace

Main::Main(RegistryBackend& registry, Shell& shell, const QString& executablePath, EndProcess endProcess,
           QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), m_registry(registry), m_shell(shell),
      m_endProcess(std::move(endProcess))
{
    if (!m_endProcess)
        m_endProcess = [] { QCoreApplication::exit(0); };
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

    m_LeftPage = new NewsPane(this);
    m_LeftPage->setObjectName(QStringLiteral("LeftPage"));
    m_LeftPage->setGeometry(56, 232, 457, 249);
    m_RPage = new NewsPane(this);
    // Links leaving the news go to the player's browser.
    for (NewsPane* pane : {m_LeftPage, m_RPage})
        pane->setExternalOpener([this](const QUrl& url) { OpenUrl(url.toString()); });
    m_RPage->setObjectName(QStringLiteral("RPage"));
    m_RPage->setGeometry(536, 208, 249, 281);

    const struct {
        PictureButton*& button;
        const char* name;
        QPoint position;
        const char* picture;
    } buttons[] = {
        {m_PicLaunchGame, "PicLaunchGame", {620, 495}, "LAUNCH_NORMAL"},
        {m_PicOptions, "PicOptions", {533, 525}, "OPT"},
        {m_PicWin, "PicWin", {533, 503}, "CHECK_OFF"},
        {m_PicHome, "PicHome", {370, 205}, "HOME_NORMAL"},
        {m_PicForums, "PicForums", {440, 205}, "FORUM_NORMAL"},
        {m_PicClose, "PicClose", {768, 184}, "PIC_CLOSE_UP"},
    };
    for (const auto& b : buttons) {
        b.button = new PictureButton(this);
        b.button->setObjectName(QString::fromLatin1(b.name));
        b.button->move(b.position);
        b.button->setPicture(launcherBitmap(QString::fromLatin1(b.picture)), QString::fromLatin1(b.picture));
    }

    connectPressedLook(*m_PicLaunchGame, QStringLiteral("LAUNCH_CLICK"), QStringLiteral("LAUNCH_NORMAL"));
    connectPressedLook(*m_PicOptions, QStringLiteral("OPT_CLICK"), QStringLiteral("OPT"));
    connectPressedLook(*m_PicForums, QStringLiteral("FORUM_DOWN"), QStringLiteral("FORUM_NORMAL"));
    connectPressedLook(*m_PicHome, QStringLiteral("HOME_DOWN"), QStringLiteral("HOME_NORMAL"));
    connectPressedLook(*m_PicClose, QStringLiteral("PIC_CLOSE"), QStringLiteral("PIC_CLOSE_UP"));

    connect(m_PicLaunchGame, &PictureButton::clicked, this, &Main::playClicked);
    connect(m_PicOptions, &PictureButton::clicked, this, &Main::optionsClicked);
    connect(m_PicWin, &PictureButton::clicked, this, &Main::windowModeClicked);
    connect(m_PicHome, &PictureButton::clicked, this, [this] { OpenUrl(m_homeLink); });
    connect(m_PicForums, &PictureButton::clicked, this, [this] { OpenUrl(m_forumLink); });
    connect(m_PicClose, &PictureButton::clicked, this, [this] { m_endProcess(); });
}

void Main::connectPressedLook(PictureButton& button, const QString& down, const QString& up)
{
    connect(&button, &PictureButton::pressed, &button,
            [&button, down] { button.setPicture(launcherBitmap(down), down); });
    connect(&button, &PictureButton::released, &button,
            [&button, up] { button.setPicture(launcherBitmap(up), up); });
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
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        show();
    });

    tryStep([&] { m_LeftPage->showAddress(leftAddress); });
    tryStep([&] { m_RPage->showAddress(rightAddress); });

    tryStep([&] {
        const TaggedValue stored = Registro::GetRegSetting(
            m_registry, reg::kCurrentUser, m_SettingsKeyPath.toStdString(), gamesettings::kWindowMode);
        // Empty reads as 0; a value that is no 16-bit number leaves the box clear.
        const auto mode = stored.isEmpty() ? std::optional<std::int16_t>(0) : stored.toInt16();
        m_WindowModeOn = mode && *mode == 1;
        if (m_WindowModeOn)
            m_PicWin->setPicture(launcherBitmap(QStringLiteral("CHECK_ON")), QStringLiteral("CHECK_ON"));
    });
}

void Main::OpenUrl(const QString& address)
{
    if (address.isEmpty())
        return;
    m_shell.openUrl(address);
}

void Main::playClicked()
{
    tryStep([&] { QDir::setCurrent(m_applicationFolder); });
    tryStep([&] {
        GameCommandLine line = splitRunString(m_applicationFolder.toStdString(), m_RunString.toStdString());
        line.program = localProgramPath(line.program);
        // Nothing is reported: a game that cannot be started still closes the launcher.
        startGameProcess(line, pathFromUtf8(m_applicationFolder.toStdString()));
    });
    // The launcher's only window is gone, so the launcher ends; Qt would keep running for the hidden
    // helper windows of the news panes.
    close();
    m_endProcess();
}

void Main::optionsClicked()
{
    FrmOptions options(m_registry);
    options.exec();
}

void Main::windowModeClicked()
{
    m_WindowModeOn = !m_WindowModeOn;
    const QString picture = m_WindowModeOn ? QStringLiteral("CHECK_ON") : QStringLiteral("CHECK_OFF");
    m_PicWin->setPicture(launcherBitmap(picture), picture);
    Registro::SetRegSetting(m_registry, reg::kCurrentUser, m_SettingsKeyPath.toStdString(),
                            gamesettings::kWindowMode, TaggedValue(std::int32_t{m_WindowModeOn ? 1 : 0}),
                            static_cast<std::int32_t>(reg::kTypeDword));
}

} // namespace kestrova::launcher
