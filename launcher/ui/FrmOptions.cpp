// FrmOptions: skinrunner's options dialog (resolution, colour depth, music, effects, account).
#include "FrmOptions.h"

#include "LauncherBitmaps.h"
#include "PictureButton.h"
#include "SkinnedWindow.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>

namespace kestrova::launcher {

namespace {

// Controls without captions on a black ground; indicators small enough for their 11-16 pixel boxes.
const QString kControlStyle = QStringLiteral(
    "QRadioButton, QCheckBox { background: black; spacing: 0px; }"
    "QRadioButton::indicator, QCheckBox::indicator { width: 9px; height: 9px; border: 1px solid #d9b461;"
    " background: #0c0805; }"
    "QRadioButton::indicator { border-radius: 5px; }"
    "QRadioButton::indicator:checked, QCheckBox::indicator:checked { background: #f6df9c; }"
    "QLineEdit { background: white; color: black; border: none; }");

} // namespace

// services.registry is dereferenced here and must not be null. The background picture is loaded
// once and reused by each paint.
FrmOptions::FrmOptions(const WindowServices& services, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint), m_registry(*services.registry),
      m_background(launcherSkin(QStringLiteral("FrmOptions.bmp")))
{
    setObjectName(QStringLiteral("FrmOptions"));
    setModal(true);
    // The picture's own size: the 5790 twips of the layout would leave a one-pixel strip beside it.
    setFixedSize(385, 478);
    setStyleSheet(kControlStyle);
    // The controls must exist before LoadOptions, which both reads their starting state and sets
    // them.
    createControls();
    centreOnScreen(*this);
    LoadOptions();
}

FrmOptions::~FrmOptions() = default;

// Every control gets the dialog or one of its boxes as parent, and Qt deletes it with that parent.
// Positions are in twips, 15 to the pixel: 240 twips are 16 pixels.
void FrmOptions::createControls()
{
    m_TxtID = new QLineEdit(this);
    m_TxtID->setObjectName(QStringLiteral("TxtID"));
    m_TxtID->setGeometry(twipsRect(2100, 2025, 2715, 315));
    QFont idFont(QStringLiteral("MS Sans Serif"));
    idFont.setPointSizeF(9.75);
    idFont.setBold(true);
    m_TxtID->setFont(idFont);

    // box and option are references to the member pointers, so each call fills in two members as
    // well as building the widgets.
    const auto resolution = [this](QWidget*& box, QRadioButton*& option, const char* boxName,
                                   const char* name, int left) {
        box = new QWidget(this);
        box->setObjectName(QString::fromLatin1(boxName));
        box->setGeometry(twipsRect(left, 3600, 240, 240));
        box->setAutoFillBackground(true);
        box->setStyleSheet(QStringLiteral("background: black;"));
        option = new QRadioButton(box);
        option->setObjectName(QString::fromLatin1(name));
        option->setGeometry(twipsRect(0, 0, 240, 240));
        // Each option sits alone in its box; the click handlers keep them exclusive.
        option->setAutoExclusive(false);
        // The capture copies the pointer, already set above, and not the reference, which ends
        // with this call. clicked comes from the user's clicks and not from setChecked, so
        // selectOnlyResolution does not trigger itself.
        connect(option, &QRadioButton::clicked, this, [this, option] { selectOnlyResolution(option); });
    };
    resolution(m_PicOp1, m_OptRes1, "PicOp1", "OptRes1", 500);
    resolution(m_PicOp2, m_OptRes2, "PicOp2", "OptRes2", 2100);
    resolution(m_PicOp3, m_OptRes3, "PicOp3", "OptRes3", 3825);

    // The two colour buttons share the dialog as parent, so Qt's default auto-exclusion keeps one
    // of them checked without a handler. The first starts checked, which shownOptions reads as
    // depth 0.
    m_OptColor1 = new QRadioButton(this);
    m_OptColor1->setObjectName(QStringLiteral("OptColor1"));
    m_OptColor1->setGeometry(twipsRect(450, 4800, 240, 240));
    m_OptColor1->setChecked(true);
    m_OptColor2 = new QRadioButton(this);
    m_OptColor2->setObjectName(QStringLiteral("OptColor2"));
    m_OptColor2->setGeometry(twipsRect(2150, 4800, 240, 195));

    m_ChkSonido = new QCheckBox(this);
    m_ChkSonido->setObjectName(QStringLiteral("ChkSonido"));
    m_ChkSonido->setGeometry(twipsRect(525, 5950, 165, 240));
    m_ChkMusica = new QCheckBox(this);
    m_ChkMusica->setObjectName(QStringLiteral("ChkMusica"));
    m_ChkMusica->setGeometry(twipsRect(2150, 5950, 180, 240));

    // Apply and the close box show their pressed picture while a mouse button
    // is held; Cancel keeps its pressed picture until the window closes.
    const auto pictureButton = [this](const char* name, int left, int top, ButtonLook look) {
        // Only the top left corner is used, hence the zero width and height.
        auto* button =
            new PictureButton(this, QString::fromLatin1(name), twipsRect(left, top, 0, 0).topLeft(),
                              launcherBitmaps(), std::move(look));
        button->showNormal();
        return button;
    };
    m_PicApply = pictureButton(
        "PicApply", 1650, 6675,
        {.normal = "APPLY_NORMAL", .pressed = "APPLY_DOWN", .released = "APPLY_NORMAL", .action = [this] {
             apply();
         }});
    // No normal picture is named for Cancel, so the setPicture call below has to supply its first
    // one.
    m_PicCancel =
        pictureButton("PicCancel", 2850, 6675, {.pressed = "CANCEL_DOWN", .action = [this] { reject(); }});
    // Cancel starts with a picture of the window's own, not one of the named bitmaps.
    m_PicCancel->setPicture(launcherSkin(QStringLiteral("FrmOptionsCancel.bmp")),
                            QStringLiteral("FrmOptionsCancel.bmp"));
    m_PicClose = pictureButton(
        "PicClose", 5325, 150,
        {.normal = "PIC_CLOSE_UP", .pressed = "PIC_CLOSE", .released = "PIC_CLOSE_UP", .action = [this] {
             // Closes like Cancel: reject() leaves the registry untouched.
             reject();
         }});
}

void FrmOptions::paintEvent(QPaintEvent*)
{
    // Drawn at the dialog's own origin; the child controls paint over it afterwards.
    QPainter(this).drawPixmap(0, 0, m_background);
}

void FrmOptions::selectOnlyResolution(QRadioButton* selected)
{
    for (QRadioButton* option : {m_OptRes1, m_OptRes2, m_OptRes3}) {
        if (option != selected)
            option->setChecked(false);
    }
    // Needed even for a click: with auto-exclusion off, clicking the option already chosen would
    // clear it, and this checks it again.
    selected->setChecked(true);
}

LauncherOptions FrmOptions::shownOptions() const
{
    LauncherOptions shown;
    shown.music = m_ChkMusica->isChecked();
    shown.sound = m_ChkSonido->isChecked();
    const QRadioButton* resolutions[] = {m_OptRes1, m_OptRes2, m_OptRes3};
    // Counts down so that the lowest checked option would win; none checked leaves the resolution
    // at 0.
    for (int i = 2; i >= 0; --i) {
        if (resolutions[i]->isChecked())
            shown.resolution = i + 1;
    }
    // UTF-8 in this direction and in LoadOptions, so accented letters survive the round trip.
    shown.id = m_TxtID->text().toStdString();
    shown.colorDepth = m_OptColor1->isChecked() ? 0 : 1;
    return shown;
}

void FrmOptions::LoadOptions()
{
    // The current state of the controls is the fallback: whatever the registry does not supply
    // comes back as it was and is set again unchanged.
    const LauncherOptions stored = readLauncherOptions(m_registry, shownOptions());
    m_ChkMusica->setChecked(stored.music);
    m_ChkSonido->setChecked(stored.sound);
    QRadioButton* const resolutions[] = {m_OptRes1, m_OptRes2, m_OptRes3};
    // 0 means none chosen and must not reach the array, where it would index -1; 3 selects
    // resolutions[2].
    if (stored.resolution >= 1 && stored.resolution <= 3)
        selectOnlyResolution(resolutions[stored.resolution - 1]);
    m_TxtID->setText(QString::fromStdString(stored.id));
    (stored.colorDepth == 0 ? m_OptColor1 : m_OptColor2)->setChecked(true);
}

// Stores what the controls show at this moment, then closes the dialog with the Accepted result.
// Nothing is written before this point, so leaving by another way discards the changes.
void FrmOptions::apply()
{
    writeLauncherOptions(m_registry, shownOptions());
    accept();
}

} // namespace kestrova::launcher
