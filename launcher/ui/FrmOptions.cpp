#include "FrmOptions.h"

#include "GameSettingsKeys.h"
#include "LauncherBitmaps.h"
#include "PictureButton.h"
#include "Registro.h"
#include "TaggedValue.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>

#include <optional>

namespace kestrova::launcher {

namespace {

// The dialog was laid out in twips; at the usual 96 dots per inch 15 twips make a pixel.
QRect fromTwips(int left, int top, int width, int height)
{
    const auto pixels = [](int twips) { return qRound(twips / 15.0); };
    return QRect(pixels(left), pixels(top), pixels(width), pixels(height));
}

// Controls without captions on a black ground; indicators small enough for their 11-16 pixel boxes.
const QString kControlStyle = QStringLiteral(
    "QRadioButton, QCheckBox { background: black; spacing: 0px; }"
    "QRadioButton::indicator, QCheckBox::indicator { width: 9px; height: 9px; border: 1px solid #d9b461;"
    " background: #0c0805; }"
    "QRadioButton::indicator { border-radius: 5px; }"
    "QRadioButton::indicator:checked, QCheckBox::indicator:checked { background: #f6df9c; }"
    "QLineEdit { background: white; color: black; border: none; }");

std::string settingsKeyPath()
{
    return std::string(kGameSettingsKeyPath);
}

} // namespace

FrmOptions::FrmOptions(RegistryBackend& registry, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint), m_registry(registry),
      m_background(launcherSkin(QStringLiteral("FrmOptions.bmp")))
{
    setObjectName(QStringLiteral("FrmOptions"));
    setModal(true);
    // The picture's own size: the 5790 twips of the layout would leave a one-pixel strip beside it.
    setFixedSize(385, 478);
    setStyleSheet(kControlStyle);
    createControls();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    LoadOptions();
}

FrmOptions::~FrmOptions() = default;

void FrmOptions::createControls()
{
    m_TxtID = new QLineEdit(this);
    m_TxtID->setObjectName(QStringLiteral("TxtID"));
    m_TxtID->setGeometry(fromTwips(2100, 2025, 2715, 315));
    QFont idFont(QStringLiteral("MS Sans Serif"));
    idFont.setPointSizeF(9.75);
    idFont.setBold(true);
    m_TxtID->setFont(idFont);

    const auto resolution = [this](QWidget*& box, QRadioButton*& option, const char* boxName,
                                   const char* name, int left) {
        box = new QWidget(this);
        box->setObjectName(QString::fromLatin1(boxName));
        box->setGeometry(fromTwips(left, 3600, 240, 240));
        box->setAutoFillBackground(true);
        box->setStyleSheet(QStringLiteral("background: black;"));
        option = new QRadioButton(box);
        option->setObjectName(QString::fromLatin1(name));
        option->setGeometry(fromTwips(0, 0, 240, 240));
        // Each option sits alone in its box; the click handlers keep them exclusive.
        option->setAutoExclusive(false);
        connect(option, &QRadioButton::clicked, this, [this, option] { selectOnlyResolution(option); });
    };
    resolution(m_PicOp1, m_OptRes1, "PicOp1", "OptRes1", 500);
    resolution(m_PicOp2, m_OptRes2, "PicOp2", "OptRes2", 2100);
    resolution(m_PicOp3, m_OptRes3, "PicOp3", "OptRes3", 3825);

    m_OptColor1 = new QRadioButton(this);
    m_OptColor1->setObjectName(QStringLiteral("OptColor1"));
    m_OptColor1->setGeometry(fromTwips(450, 4800, 240, 240));
    m_OptColor1->setChecked(true);
    m_OptColor2 = new QRadioButton(this);
    m_OptColor2->setObjectName(QStringLiteral("OptColor2"));
    m_OptColor2->setGeometry(fromTwips(2150, 4800, 240, 195));

    m_ChkSonido = new QCheckBox(this);
    m_ChkSonido->setObjectName(QStringLiteral("ChkSonido"));
    m_ChkSonido->setGeometry(fromTwips(525, 5950, 165, 240));
    m_ChkMusica = new QCheckBox(this);
    m_ChkMusica->setObjectName(QStringLiteral("ChkMusica"));
    m_ChkMusica->setGeometry(fromTwips(2150, 5950, 180, 240));

    const auto pictureButton = [this](PictureButton*& button, const char* name, int left, int top,
                                      const QPixmap& picture, const QString& pictureName) {
        button = new PictureButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->move(fromTwips(left, top, 0, 0).topLeft());
        button->setPicture(picture, pictureName);
    };
    pictureButton(m_PicApply, "PicApply", 1650, 6675, launcherBitmap(QStringLiteral("APPLY_NORMAL")),
                  QStringLiteral("APPLY_NORMAL"));
    pictureButton(m_PicCancel, "PicCancel", 2850, 6675, launcherSkin(QStringLiteral("FrmOptionsCancel.bmp")),
                  QStringLiteral("FrmOptionsCancel.bmp"));
    pictureButton(m_PicClose, "PicClose", 5325, 150, launcherBitmap(QStringLiteral("PIC_CLOSE_UP")),
                  QStringLiteral("PIC_CLOSE_UP"));

    const auto look = [this](PictureButton* button, void (PictureButton::*signal)(Qt::MouseButton),
                             const char* picture) {
        const QString name = QString::fromLatin1(picture);
        connect(button, signal, this, [button, name] { button->setPicture(launcherBitmap(name), name); });
    };
    look(m_PicApply, &PictureButton::pressed, "APPLY_DOWN");
    look(m_PicApply, &PictureButton::released, "APPLY_NORMAL");
    look(m_PicCancel, &PictureButton::pressed, "CANCEL_DOWN");
    look(m_PicClose, &PictureButton::pressed, "PIC_CLOSE");
    look(m_PicClose, &PictureButton::released, "PIC_CLOSE_UP");
    connect(m_PicApply, &PictureButton::clicked, this, &FrmOptions::apply);
    connect(m_PicCancel, &PictureButton::clicked, this, &FrmOptions::reject);
    connect(m_PicClose, &PictureButton::clicked, this, &FrmOptions::reject);
}

void FrmOptions::paintEvent(QPaintEvent*)
{
    QPainter(this).drawPixmap(0, 0, m_background);
}

void FrmOptions::selectOnlyResolution(QRadioButton* selected)
{
    for (QRadioButton* option : {m_OptRes1, m_OptRes2, m_OptRes3}) {
        if (option != selected)
            option->setChecked(false);
    }
    selected->setChecked(true);
}

void FrmOptions::LoadOptions()
{
    const std::string key = settingsKeyPath();
    const auto read = [&](std::string_view name) {
        return Registro::GetRegSetting(m_registry, reg::kCurrentUser, key, name).toText();
    };
    // A text that is not a number ends the loading here, as a failed conversion would.
    const auto number = [](const std::string& text) { return parseDecimalNumber(text); };

    const auto music = number(read(gamesettings::kMusicOnOff));
    if (!music)
        return;
    m_ChkMusica->setChecked(*music != 0);

    const auto sound = number(read(gamesettings::kSoundOnOff));
    if (!sound)
        return;
    m_ChkSonido->setChecked(*sound != 0);

    const std::string resolution = read(gamesettings::kResolution);
    if (resolution == "1")
        selectOnlyResolution(m_OptRes1);
    else if (resolution == "2")
        selectOnlyResolution(m_OptRes2);
    else if (resolution == "3")
        selectOnlyResolution(m_OptRes3);

    m_TxtID->setText(QString::fromStdString(read(gamesettings::kId)));

    const auto colorDepth = number(read(gamesettings::kColorDepth));
    if (!colorDepth)
        return;
    if (*colorDepth == 0)
        m_OptColor1->setChecked(true);
    if (*colorDepth == 1)
        m_OptColor2->setChecked(true);
}

void FrmOptions::setSetting(std::string_view name, std::int32_t number)
{
    Registro::SetRegSetting(m_registry, reg::kCurrentUser, settingsKeyPath(), name, TaggedValue(number),
                            static_cast<std::int32_t>(reg::kTypeDword));
}

void FrmOptions::apply()
{
    Registro::SetRegSetting(m_registry, reg::kCurrentUser, settingsKeyPath(), gamesettings::kId,
                            TaggedValue(m_TxtID->text().toStdString()),
                            static_cast<std::int32_t>(reg::kTypeSz));
    const QRadioButton* resolutions[] = {m_OptRes1, m_OptRes2, m_OptRes3};
    for (int i = 0; i < 3; ++i) {
        if (resolutions[i]->isChecked()) {
            setSetting(gamesettings::kResolution, i + 1);
            setSetting(gamesettings::kResolutionA, 0);
        }
    }
    setSetting(gamesettings::kColorDepth, m_OptColor1->isChecked() ? 0 : 1);
    setSetting(gamesettings::kMusicOnOff, m_ChkMusica->isChecked() ? 1 : 0);
    setSetting(gamesettings::kSoundOnOff, m_ChkSonido->isChecked() ? 1 : 0);
    accept();
}

} // namespace kestrova::launcher
