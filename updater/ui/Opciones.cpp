// Opciones: patchwarden's options dialog (resolution, sound effects, music).
#include "Opciones.h"

#include "FormUnits.h"
#include "GameOptions.h"
#include "MessageBoxes.h"
#include "PictureButton.h"
#include "SkinnedWindow.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace kestrova::updater {

namespace {

// Qt applies a widget's style sheet to its children too, so the appended indicator rules reach the
// options and check boxes inside each frame. The 7px top margin leaves room for the title, whose
// black background covers the border behind it.
const QString frameStyle =
    QStringLiteral(
        "QGroupBox { background: black; color: white; border: 1px solid rgb(138, 95, 34); margin-top: 7px;"
        " font-weight: bold; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; background: black; }") +
    skinnedIndicatorStyle;

// The captions keep their places; a caption wider than its place in the
// player's font widens the control instead of being cut.
void placeCaptioned(QWidget* control, QRect place)
{
    // The size hint depends on the font and the style sheet, so both must be set before this call.
    // A place 73 pixels wide whose control asks for 90 becomes 90 wide; one that asks for 60 keeps
    // 73.
    place.setWidth(std::max(place.width(), control->sizeHint().width()));
    control->setGeometry(place);
}

} // namespace

// Lays out the controls but loads no settings; Form_Load does that and must succeed before
// showCentred is called. m_services is declared before m_skin, so the message service is already
// in place for any failure the skin reports through the callback.
Opciones::Opciones(const QString& applicationFolder, WindowServices services, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), m_services(std::move(services)),
      m_skin(applicationFolder, [this](const QString& path) { skinPictureFailed(path); })
{
    // Without its pictures the window cannot be used: after one has failed it
    // reads no more of them.
    m_skin.giveUpAfterFailure();
    setObjectName(QStringLiteral("Opciones"));
    setWindowTitle(QStringLiteral("Opciones del Juego"));
    // Closing deletes the window, so it has to be created with new, and a plain pointer to it must
    // not be used after close().
    setAttribute(Qt::WA_DeleteOnClose);
    resize(twipsToPixels(8565), twipsToPixels(7965));

    // Created before the frames: sibling widgets stack in creation order, so the frames lie on top
    // of the picture. The two picture buttons are its children instead and move with it.
    m_picMainSkin = new PictureButton(this);
    m_picMainSkin->setObjectName(QStringLiteral("picMainSkin"));
    m_picMainSkin->setGeometry(twipsRect(0, 0, 5895, 7455));

    QFont small = font();
    small.setPointSizeF(8);

    m_Resolucion = new QGroupBox(QStringLiteral("Resolucion de Pantalla"), this);
    m_Resolucion->setObjectName(QStringLiteral("Resolucion"));
    m_Resolucion->setGeometry(twipsRect(360, 1920, 4935, 1095));
    m_Resolucion->setStyleSheet(frameStyle);
    m_Resolucion->setFont(small);
    // Positions and widths are in twips, relative to the frame. The order matters: entry i becomes
    // m_oppantalla[i], which is stored as resolution i + 1.
    const struct {
        const char* caption;
        int x, width;
    } resolutions[] = {{"800 x 600", 240, 1215}, {"1024 x 768", 1800, 1095}, {"1280 x 1024", 3480, 1335}};
    // The table must have at least as many entries as m_oppantalla. Radio buttons that share a
    // parent exclude each other by default, so no button group is needed.
    for (std::size_t i = 0; i < m_oppantalla.size(); ++i) {
        auto* option = new QRadioButton(QString::fromLatin1(resolutions[i].caption), m_Resolucion);
        option->setObjectName(QStringLiteral("oppantalla%1").arg(i));
        option->setFont(small);
        placeCaptioned(option, twipsRect(resolutions[i].x, 480, resolutions[i].width, 255));
        m_oppantalla[i] = option;
    }

    m_Sonido = new QGroupBox(QStringLiteral("Opciones de Sonido"), this);
    m_Sonido->setObjectName(QStringLiteral("Sonido"));
    m_Sonido->setGeometry(twipsRect(360, 3480, 4935, 1095));
    m_Sonido->setStyleSheet(frameStyle);
    m_Sonido->setFont(small);
    m_musica = new QCheckBox(QStringLiteral("Musica"), m_Sonido);
    m_musica->setObjectName(QStringLiteral("musica"));
    m_musica->setFont(small);
    placeCaptioned(m_musica, twipsRect(240, 480, 1455, 195));
    m_efectos = new QCheckBox(QStringLiteral("Efectos de sonido"), m_Sonido);
    m_efectos->setObjectName(QStringLiteral("efectos"));
    m_efectos->setFont(small);
    placeCaptioned(m_efectos, twipsRect(2160, 480, 1695, 195));
    // Setting a box to partially checked turns its third state on, and clicks would then keep
    // cycling through grey. The first click moves a greyed box to ticked, and this handler then
    // drops the third state, so later clicks switch only between ticked and clear.
    for (QCheckBox* box : {m_musica, m_efectos})
        connect(box, &QCheckBox::clicked, box, [box] { box->setTristate(false); });

    // The game's files: every one the patches wrote checked byte by byte,
    // and the damaged ones fetched again (on the main window's bar).
    m_Archivos = new QGroupBox(QStringLiteral("Archivos del juego"), this);
    m_Archivos->setObjectName(QStringLiteral("Archivos"));
    m_Archivos->setGeometry(twipsRect(360, 4800, 4935, 1095));
    m_Archivos->setStyleSheet(frameStyle);
    m_Archivos->setFont(small);
    m_comprobar = new QPushButton(QStringLiteral("Comprobar y reparar"), m_Archivos);
    m_comprobar->setObjectName(QStringLiteral("comprobar"));
    m_comprobar->setFont(small);
    m_comprobar->setCursor(Qt::PointingHandCursor);
    // In the skin's colours rather than the system's grey.
    m_comprobar->setStyleSheet(QStringLiteral("QPushButton { background: rgb(42, 29, 14); color: rgb(240, "
                                              "217, 160); border: 1px solid rgb(138, 95, 34);"
                                              " padding: 2px 8px; font-weight: bold; }"
                                              "QPushButton:hover { background: rgb(64, 44, 20); }"
                                              "QPushButton:pressed { background: rgb(26, 18, 8); }"));
    m_comprobar->setToolTip(
        QStringLiteral("Comprueba los archivos que instalaron las actualizaciones y vuelve a "
                       "descargar solo los que falten o estén dañados."));
    m_comprobar->setGeometry(twipsRect(240, 420, 2400, 375));
    // The window only announces the request; the check itself is up to whoever is connected to the
    // signal.
    connect(m_comprobar, &QPushButton::clicked, this, [this] { emit fullCheckRequested(); });
    // Hidden explicitly, so showing the window does not bring the frame up; it appears only after
    // setFileCheckOffered(true).
    m_Archivos->hide();

    m_guardar = new PictureButton(m_picMainSkin, QStringLiteral("guardar"),
                                  twipsRect(1560, 6600, 0, 0).topLeft(), m_skin,
                                  {.normal = QStringLiteral("guardar0.bmp"),
                                   .hover = QStringLiteral("guardar0.bmp"),
                                   .pressed = QStringLiteral("guardar1.bmp"),
                                   .clicked = QStringLiteral("guardar1.bmp"),
                                   .action = [this] {
                                       // Saving comes first because it reads the controls, which
                                       // are deleted along with the window once it closes.
                                       Salvar_Configurações();
                                       close();
                                   }});
    m_Command1 = new PictureButton(m_picMainSkin, QStringLiteral("Command1"),
                                   twipsRect(3120, 6600, 0, 0).topLeft(), m_skin,
                                   {.normal = QStringLiteral("cancelar0.bmp"),
                                    .hover = QStringLiteral("cancelar0.bmp"),
                                    .pressed = QStringLiteral("cancelar1.bmp"),
                                    .clicked = QStringLiteral("cancelar1.bmp"),
                                    .action = [this] { close(); }});
    for (PictureButton* button : {m_guardar, m_Command1})
        button->setCursor(Qt::PointingHandCursor);

    // A frameless window has no title bar to drag, so a press on the background picture starts the
    // move.
    connect(m_picMainSkin, &PictureButton::pressed, this, [this] { m_services.startWindowMove(this); });
}

// The && chain stops at the first picture that fails, so a false result may leave later pictures
// unloaded. The settings are already in the controls by then.
bool Opciones::Form_Load()
{
    Carregar_Configurações();
    return showShapedSkin(*this, *m_picMainSkin, m_skin, QStringLiteral("opcionbg.bmp")) &&
           m_guardar->showNormal() && m_Command1->showNormal();
}

void Opciones::setFileCheckOffered(bool offered)
{
    m_Archivos->setVisible(offered);
}

void Opciones::showCentred()
{
    centreOnScreen(*this);
    show();
}

// Sets the controls from the stored choice. Resolution 2 selects m_oppantalla[1], "1024 x 768"; a
// value outside 1 to 3 selects nothing. setCheckState does not emit clicked, so a greyed mark
// stays grey until the player clicks the box.
void Opciones::Carregar_Configurações()
{
    const OpcionesChoice choice = readOpcionesChoice(*m_services.registry);
    m_musica->setCheckState(toCheckState(choice.musica));
    m_efectos->setCheckState(toCheckState(choice.efectos));
    if (choice.resolution >= 1 && choice.resolution <= 3)
        m_oppantalla[static_cast<std::size_t>(choice.resolution - 1)]->setChecked(true);
}

// The reverse of Carregar_Configurações: a mark left grey is written back as grey, and resolution
// 0 stands for no option selected.
void Opciones::Salvar_Configurações()
{
    OpcionesChoice choice{toCheckMark(m_musica->checkState()), toCheckMark(m_efectos->checkState()), 0};
    // The first selected decides; the group keeps at most one selected.
    for (std::size_t i = 0; i < m_oppantalla.size() && choice.resolution == 0; ++i) {
        // With the second option selected, i is 1 and the resolution becomes 2; being no longer 0,
        // it also ends the loop.
        if (m_oppantalla[i]->isChecked())
            choice.resolution = static_cast<int>(i + 1);
    }
    writeOpcionesChoice(*m_services.registry, choice);
}

void Opciones::keyPressEvent(QKeyEvent* event)
{
    // As a dialog does: the key reaches the window from whichever control has
    // the focus, and only the plain key counts.
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    // Other keys keep the default handling of QWidget.
    QWidget::keyPressEvent(event);
}

// Runs for each failure m_skin reports. While the window is still hidden, Form_Load's false result
// tells the caller; once it is on screen there is no such result, so the window closes itself.
void Opciones::skinPictureFailed(const QString& path)
{
    m_services.messages->show(SkinImages::failureText(path), windowTitle(), QMessageBox::Critical);
    // Without its pictures the window cannot be used; the launcher itself goes on.
    if (isVisible())
        close();
}

} // namespace kestrova::updater
