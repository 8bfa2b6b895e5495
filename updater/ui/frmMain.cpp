// frmMain: patchwarden's main window (skin, news, status log, progress bar, buttons, the update check).
#include "frmMain.h"

#include "FormUnits.h"
#include "GameOptions.h"
#include "LaunchTargets.h"
#include "MessageBoxes.h"
#include "Module1.h"
#include "Opciones.h"
#include "PictureButton.h"
#include "PictureProgressBar.h"
#include "QtFileChooser.h"
#include "Shell.h"
#include "SkinnedWindow.h"
#include "UpdateCheckSetup.h"
#include "Utf8Path.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QTextEdit>
#include <QTimer>

namespace kestrova::updater {

namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

class ClickFilter final : public QObject {
public:
    ClickFilter(QObject* parent, std::function<void()> onClick)
        : QObject(parent), m_onClick(std::move(onClick))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_onClick();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

frmMain::frmMain(FrmMainServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_services(std::move(services)),
      m_skin(m_services.applicationFolder, [this](const QString& path) { skinPictureFailed(path); }),
      m_check(*m_services.transfer, *m_services.extractor, *this)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Kestrova Launcher"));
    if (m_services.retryDelay)
        m_check.setRetries(m_services.retryDelay);
    m_check.setPlacedProgramsWatch(m_services.watchDelay);
    m_check.setBackgroundWork(m_services.background);
}

frmMain::~frmMain()
{
    if (m_services.mirrors)
        m_services.mirrors->setNote(nullptr);
    Module1::setStatusLog(nullptr, nullptr);
    delete m_opciones.data();
}

QString frmMain::creditAddress()
{
    return QStringLiteral("www.kestrova.example");
}

bool frmMain::Form_Load()
{
    // 1. The file helper; it asks the player for files through Qt's dialog.
    m_cFileOpR.setFileChooser(std::make_shared<QtFileChooser>());
    // 2. The operator's settings.
    Cargar_INI(pathFromUtf8(m_services.applicationFolder.toStdString()), m_settings);
    // Every log line also goes to INIT\patchwarden.log, for the operator's support.
    m_runLog = std::make_unique<RunLog>(pathFromUtf8(m_services.applicationFolder.toStdString()) / "INIT" /
                                        "patchwarden.log");
    m_runLog->open();
    // An operator who publishes a public key gets every patch checked against it.
    m_signatureVerifier = configureUpdateCheck(m_check, m_settings);
    if (m_services.mirrors)
        configureMirrors(*m_services.mirrors, m_settings,
                         [this](const std::string& line) { addRunLogLine(line); });
    m_check.setRepair(m_services.repairFetch, m_services.clientFiles);

    createControls();
    // 3. The window mode of the game.
    Carregar_Configurações();

    // 4.-8. The skin: the window takes its size and its outline.
    if (!showShapedSkin(*this, *m_picMainSkin, m_skin, QStringLiteral("main.bmp")))
        return false;

    // 9. The news panes.
    m_WebBrowser1 = m_services.newsPane(this, fromUtf8(m_settings.INI_Noticia_izquierda));
    m_WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    m_WebBrowser1->setGeometry(twipsRect(720, 2400, 8535, 4215));
    m_WebBrowser2 = m_services.newsPane(this, fromUtf8(m_settings.INI_Noticia_derecha));
    m_WebBrowser2->setObjectName(QStringLiteral("WebBrowser2"));
    m_WebBrowser2->setGeometry(twipsRect(9360, 2400, 4575, 4215));

    // 10. The empty progress bar.
    const std::optional<QPixmap> empty = m_skin.load(QStringLiteral("AU_BarraVacia.jpg"));
    if (!empty)
        return false;
    m_ProgressBar1->setEmptyPicture(*empty);
    m_ProgressBar1->setValue(0);

    // 11. The buttons, in this order; play stays disabled until a check completes.
    if (!m_Salir2->showNormal() || !m_Minimizar->showNormal())
        return false;
    m_Jugar->setEnabled(false);
    if (!m_Jugar->showNormal() || !m_btn_web->showNormal() || !m_btn_facebook->showNormal() ||
        !m_btn_foro->showNormal() || !m_btn_opciones->showNormal())
        return false;

    // The controls lying on the window stay above the skin and the panes.
    for (QWidget* control : {static_cast<QWidget*>(m_Jugar), static_cast<QWidget*>(m_Minimizar),
                             static_cast<QWidget*>(m_Salir2), static_cast<QWidget*>(m_winmode),
                             static_cast<QWidget*>(m_ProgressBar1), static_cast<QWidget*>(m_RichTextBox1)})
        control->raise();

    m_Timer1->start();
    return true;
}

void frmMain::createControls()
{
    m_picMainSkin = new PictureButton(this);
    m_picMainSkin->setObjectName(QStringLiteral("picMainSkin"));
    m_picMainSkin->move(0, 0);

    // Pressing the bare skin drags the window.
    connect(m_picMainSkin, &PictureButton::pressed, this, [this] { m_services.startWindowMove(this); });

    // Each button shows its own picture for a move, a press and a click, and
    // keeps it until its next event.
    auto button = [this](QWidget* parent, const char* name, int x, int y, ButtonLook look) {
        auto* b = new PictureButton(parent, QString::fromLatin1(name), twipsRect(x, y, 0, 0).topLeft(),
                                    m_skin, std::move(look));
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    // The link buttons open the setting's text as it stands at the click.
    const auto link = [this](const char* stem, const std::string& setting) {
        const QString name = QString::fromLatin1(stem);
        return ButtonLook{.normal = name + "0.bmp",
                          .hover = name + "0.bmp",
                          .pressed = name + "1.bmp",
                          .clicked = name + "1.bmp",
                          .action = [this, &setting] { openSetting(setting); }};
    };
    m_btn_web = button(m_picMainSkin, "btn_web", 8970, 1710, link("web", m_settings.INI_Url_Web));
    m_btn_facebook =
        button(m_picMainSkin, "btn_facebook", 10080, 1710, link("facebook", m_settings.INI_Url_Facebook));
    m_btn_foro = button(m_picMainSkin, "btn_foro", 11190, 1710, link("foro", m_settings.INI_Url_Foro));
    m_btn_opciones = button(m_picMainSkin, "btn_opciones", 12940, 1710,
                            {.normal = "opciones0.bmp",
                             .hover = "opciones0.bmp",
                             .pressed = "opciones1.bmp",
                             .clicked = "opciones1.bmp",
                             .action = [this] { showOpciones(); }});

    m_LSize = new QLabel(m_picMainSkin);
    m_LSize->setObjectName(QStringLiteral("LSize"));
    // As wide as the bar below it: the status texts ("Aplicando la
    // actualización N...") and the sizes of a large patch need the room.
    m_LSize->setGeometry(twipsRect(4800, 7440, 6345, 375));
    // The bar covers the label's lower part, so its text sits at the top.
    m_LSize->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_LSize->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0); background: transparent;"));
    // Only presses on the bare skin drag the window; a label would otherwise
    // pass its presses on to the skin below it.
    m_LSize->setAttribute(Qt::WA_NoMousePropagation);

    m_Label2 = new QLabel(m_picMainSkin);
    m_Label2->setObjectName(QStringLiteral("Label2"));
    m_Label2->setGeometry(twipsRect(720, 6800, 4095, 255));
    m_Label2->setText(QStringLiteral("Kestrova Launcher · ") + creditAddress());
    m_Label2->setStyleSheet(QStringLiteral("color: rgb(128, 128, 128); background: transparent;"));
    m_Label2->setCursor(Qt::PointingHandCursor);
    m_Label2->setAttribute(Qt::WA_NoMousePropagation);
    m_Label2->installEventFilter(
        new ClickFilter(m_Label2, [this] { m_services.shell->openUrl(creditAddress()); }));

    m_Jugar = button(this, "Jugar", 11505, 7290,
                     {.normal = "start0.bmp",
                      .hover = "start1.bmp",
                      .pressed = "start2.bmp",
                      .clicked = "start2.bmp",
                      .action = [this] { playClicked(); }});
    m_Minimizar = button(this, "Minimizar", 13290, 1710,
                         {.normal = "min1.bmp",
                          .hover = "min1.bmp",
                          .pressed = "min2.bmp",
                          .clicked = "min3.bmp",
                          .action = [this] { showMinimized(); }});
    m_Salir2 = button(this, "Salir2", 13640, 1710,
                      {.normal = "exit1.bmp",
                       .hover = "exit1.bmp",
                       .pressed = "exit2.bmp",
                       .clicked = "exit3.bmp",
                       .action = [this] { endProgram(0); }});

    m_winmode = new QCheckBox(this);
    m_winmode->setObjectName(QStringLiteral("winmode"));
    m_winmode->setGeometry(twipsRect(9720, 6840, 200, 195));
    m_winmode->setStyleSheet(skinnedIndicatorStyle);
    connect(m_winmode, &QCheckBox::clicked, this, [this] {
        // A greyed box becomes a plain one once the player has clicked it.
        m_winmode->setTristate(false);
        Salvar_Configurações();
    });

    m_ProgressBar1 = new PictureProgressBar(this);
    m_ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    m_ProgressBar1->setGeometry(twipsRect(4800, 7680, 6345, 450));
    m_ProgressBar1->hide();

    m_RichTextBox1 = new QTextEdit(this);
    m_RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    m_RichTextBox1->setGeometry(twipsRect(720, 7200, 3855, 1095));
    m_RichTextBox1->setReadOnly(true);
    m_RichTextBox1->setFrameStyle(QFrame::NoFrame);
    m_RichTextBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_RichTextBox1->setStyleSheet(
        QStringLiteral("QTextEdit { background: rgb(11, 9, 7); color: white; font-size: 8pt; }"
                       "QScrollBar:vertical { width: 8px; background: rgb(20, 14, 8); }"
                       "QScrollBar::handle:vertical { background: rgb(138, 95, 34); min-height: 12px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    Module1::setStatusLog(m_RichTextBox1, this);

    m_Timer1 = new QTimer(this);
    m_Timer1->setObjectName(QStringLiteral("Timer1"));
    m_Timer1->setInterval(m_services.checkDelay);
    connect(m_Timer1, &QTimer::timeout, this, [this] {
        // Stopped before the check starts: the check outlives many ticks while it downloads.
        m_Timer1->stop();
        Buscar_Actualizaciones();
    });

    m_Timer_Salir = new QTimer(m_picMainSkin);
    m_Timer_Salir->setObjectName(QStringLiteral("Timer_Salir"));
    m_Timer_Salir->setSingleShot(true);
    connect(m_Timer_Salir, &QTimer::timeout, this, [this] { endProgram(0); });
}

void frmMain::openSetting(const std::string& address)
{
    // A link the operator did not configure reads "Text1": the browser must
    // not be sent to a made-up host, so only real web addresses go out.
    if (isWebAddress(address))
        m_services.shell->openUrl(fromUtf8(address));
}

void frmMain::showCentred()
{
    centreOnScreen(*this);
    show();
}

void frmMain::bringToFront()
{
    if (m_ending || m_Timer_Salir->isActive())
        return;
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void frmMain::Carregar_Configurações()
{
    m_winmode->setCheckState(toCheckState(readWindowMode(*m_services.registry)));
}

void frmMain::Salvar_Configurações()
{
    writeWindowMode(*m_services.registry, toCheckMark(m_winmode->checkState()));
}

void frmMain::Buscar_Actualizaciones()
{
    m_check.start(m_settings.INI_Update_url, pathFromUtf8(m_services.applicationFolder.toStdString()),
                  [this](CheckOutcome) {
                      // The player closed the window while a patch was being applied.
                      if (m_endAfterCheck)
                          m_services.endProgram(m_endCode);
                  });
}

void frmMain::playClicked()
{
    // The game lives in the client folder, whatever folder a shortcut started
    // the launcher from; the launcher stays open when there is nothing to start.
    const QString folder = m_services.applicationFolder;
    // One spelling of the path for the shell and the messages alike: on
    // Windows the joined path mixes both separators.
    const QString game = QDir::cleanPath(QString::fromStdString(
        utf8FromPath(gameExecutablePath(pathFromUtf8(folder.toStdString()), m_settings.INI_Nombre_Main))));
    const QFileInfo file(game);
    if (!file.isFile()) {
        addLogLine("No se encontró el juego: " + QDir::toNativeSeparators(game).toStdString(),
                   logColour::red);
        m_services.messages->show(QStringLiteral("No se encontró el juego: ") +
                                      QDir::toNativeSeparators(game),
                                  QStringLiteral("Kestrova Launcher"), QMessageBox::Warning);
        return;
    }
    if (!m_services.shell->openFile(game, folder)) {
        addLogLine("No se pudo iniciar el juego: " + QDir::toNativeSeparators(game).toStdString(),
                   logColour::red);
        m_services.messages->show(QStringLiteral("No se pudo iniciar el juego: ") +
                                      QDir::toNativeSeparators(game),
                                  QStringLiteral("Kestrova Launcher"), QMessageBox::Warning);
        return;
    }
    addRunLogLine("Juego iniciado: " + QDir::toNativeSeparators(game).toStdString());
    m_Timer_Salir->start(m_services.exitDelay);
    hide();
}

void frmMain::showOpciones()
{
    if (m_opciones) {
        m_opciones->raise();
        m_opciones->activateWindow();
        return;
    }
    auto* dialog = new Opciones(m_services.applicationFolder, m_services);
    if (!dialog->Form_Load()) {
        delete dialog;
        return;
    }
    m_opciones = dialog;
    dialog->setFileCheckOffered(m_services.clientFiles != nullptr);
    connect(dialog, &Opciones::fullCheckRequested, this, &frmMain::checkAllFiles);
    dialog->showCentred();
}

void frmMain::checkAllFiles()
{
    if (m_check.running() || m_Timer1->isActive()) {
        m_services.messages->show(QStringLiteral("Espere a que termine la actualización en curso."),
                                  QStringLiteral("Kestrova Launcher"), QMessageBox::Information);
        return;
    }
    // Nothing starts the game while its files are looked at and replaced.
    m_Jugar->setEnabled(false);
    m_Jugar->showNormal();
    m_check.setNextFileCheck(UpdateCheck::FileCheck::Full);
    Buscar_Actualizaciones();
}

void frmMain::skinPictureFailed(const QString& path)
{
    if (m_ending)
        return;
    m_services.messages->show(SkinImages::failureText(path) + QStringLiteral("\nEl launcher se cerrará."),
                              QStringLiteral("Kestrova Launcher"), QMessageBox::Critical);
    endProgram(1);
}

void frmMain::endProgram(int code)
{
    if (m_ending)
        return;
    m_ending = true;
    m_endCode = code;
    m_Timer1->stop();
    m_Timer_Salir->stop();
    m_check.cancel();
    if (m_opciones)
        m_opciones->close();
    hide();
    // Files being placed are finished (or rolled back) first; the check's
    // end then ends the program.
    if (m_check.running()) {
        m_endAfterCheck = true;
        return;
    }
    m_services.endProgram(code);
}

void frmMain::closeEvent(QCloseEvent* event)
{
    event->accept();
    addRunLogLine(m_check.running() ? "El jugador cerró la ventana durante la actualización."
                                    : "El jugador cerró la ventana.");
    endProgram(0);
}

void frmMain::addLogLine(const std::string& text, LogColour colour)
{
    Module1::Agregar_Log(fromUtf8(text), colour.red, colour.green, colour.blue, false, false, false);
    if (m_runLog)
        m_runLog->write(text, std::chrono::system_clock::now());
}

void frmMain::addRunLogLine(const std::string& text)
{
    if (m_runLog)
        m_runLog->write(text, std::chrono::system_clock::now());
}

void frmMain::setBusyPointer(bool busy)
{
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void frmMain::setProgressVisible(bool visible)
{
    m_ProgressBar1->setVisible(visible);
}

void frmMain::setProgressFillPicture(const std::filesystem::path& picture)
{
    if (const auto fill = m_skin.loadPath(QString::fromStdString(utf8FromPath(picture))))
        m_ProgressBar1->setFillPicture(*fill);
}

void frmMain::setProgressMaximum(std::int64_t maximum)
{
    m_ProgressBar1->setMaximum(maximum);
}

void frmMain::setProgressValue(std::int64_t value)
{
    m_ProgressBar1->setValue(value);
}

void frmMain::setProgressText(const std::string& text)
{
    m_ProgressBar1->setText(fromUtf8(text));
}

void frmMain::setSizeLabel(const std::string& text)
{
    // The sizes are written short enough for the label; a text still wider
    // (an operator's font, a huge count) loses its middle rather than both
    // ends, and the whole of it stays in the tooltip.
    const QString full = fromUtf8(text);
    const QString shown =
        m_LSize->fontMetrics().elidedText(full, Qt::ElideMiddle, m_LSize->contentsRect().width());
    m_LSize->setText(shown);
    m_LSize->setToolTip(shown == full ? QString() : full);
}

void frmMain::enablePlayButton(const std::filesystem::path& picture)
{
    const auto ready = m_skin.loadPath(QString::fromStdString(utf8FromPath(picture)));
    if (!ready)
        return;
    m_Jugar->setPicture(*ready, QString::fromStdString(utf8FromPath(picture.filename())));
    m_Jugar->setEnabled(true);
}

void frmMain::showMessageBox(const std::string& text, const std::string& caption, MessageIcon icon)
{
    static constexpr QMessageBox::Icon icons[] = {QMessageBox::NoIcon, QMessageBox::Information,
                                                  QMessageBox::Warning, QMessageBox::Critical};
    m_services.messages->show(fromUtf8(text), fromUtf8(caption), icons[static_cast<int>(icon)]);
}

void frmMain::showWarning(const std::string& text)
{
    m_services.messages->show(fromUtf8(text), QStringLiteral("Kestrova Launcher"), QMessageBox::Warning);
}

bool frmMain::askRetry(const std::string& text)
{
    return m_services.messages->askRetry(fromUtf8(text), QStringLiteral("Kestrova Launcher"));
}

bool frmMain::askRepair(const std::string& text)
{
    return m_services.messages->ask(fromUtf8(text), QStringLiteral("Kestrova Launcher"),
                                    QStringLiteral("Reparar"), QStringLiteral("Cancelar"));
}

} // namespace kestrova::updater
