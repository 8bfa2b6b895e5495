#include "Opciones.h"

#include "FormUnits.h"
#include "GameSettingsKeys.h"
#include "KeyColourRegion.h"
#include "MessageBoxes.h"
#include "PictureButton.h"
#include "Registros.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QRadioButton>
#include <QScreen>

#include <algorithm>

namespace kestrova::updater {

namespace {

const QString frameStyle =
    QStringLiteral(
        "QGroupBox { background: black; color: white; border: 1px solid rgb(138, 95, 34); margin-top: 7px;"
        " font-weight: bold; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; background: black; }") +
    skinnedIndicatorStyle;

// The captions keep their places; a caption wider than its place in the
// player's font widens the control instead of being cut.
void placeCaptioned(QWidget* control, int x, int y, int width, int height)
{
    control->setGeometry(x, y, std::max(width, control->sizeHint().width()), height);
}

} // namespace

Opciones::Opciones(QString applicationFolder, RegistryBackend& registry, MessageBoxes& messages,
                   std::function<void(QWidget*)> startWindowMove, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), m_folder(std::move(applicationFolder)),
      m_registry(registry), m_messages(messages), m_startWindowMove(std::move(startWindowMove)),
      m_skin(m_folder, [this](const QString& path) { skinPictureFailed(path); })
{
    setObjectName(QStringLiteral("Opciones"));
    setWindowTitle(QStringLiteral("Opciones del Juego"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(px(8565), px(7965));

    m_picMainSkin = new PictureButton(this);
    m_picMainSkin->setObjectName(QStringLiteral("picMainSkin"));
    m_picMainSkin->setGeometry(0, 0, px(5895), px(7455));

    QFont small = font();
    small.setPointSizeF(8);

    m_Resolucion = new QGroupBox(QStringLiteral("Resolucion de Pantalla"), this);
    m_Resolucion->setObjectName(QStringLiteral("Resolucion"));
    m_Resolucion->setGeometry(px(360), px(1920), px(4935), px(1095));
    m_Resolucion->setStyleSheet(frameStyle);
    m_Resolucion->setFont(small);
    const struct {
        const char* caption;
        int x, width;
    } resolutions[] = {{"800 x 600", 240, 1215}, {"1024 x 768", 1800, 1095}, {"1280 x 1024", 3480, 1335}};
    for (std::size_t i = 0; i < m_oppantalla.size(); ++i) {
        auto* option = new QRadioButton(QString::fromLatin1(resolutions[i].caption), m_Resolucion);
        option->setObjectName(QStringLiteral("oppantalla%1").arg(i));
        option->setFont(small);
        placeCaptioned(option, px(resolutions[i].x), px(480), px(resolutions[i].width), px(255));
        m_oppantalla[i] = option;
    }

    m_Sonido = new QGroupBox(QStringLiteral("Opciones de Sonido"), this);
    m_Sonido->setObjectName(QStringLiteral("Sonido"));
    m_Sonido->setGeometry(px(360), px(3480), px(4935), px(1095));
    m_Sonido->setStyleSheet(frameStyle);
    m_Sonido->setFont(small);
    m_musica = new QCheckBox(QStringLiteral("Musica"), m_Sonido);
    m_musica->setObjectName(QStringLiteral("musica"));
    m_musica->setFont(small);
    placeCaptioned(m_musica, px(240), px(480), px(1455), px(195));
    m_efectos = new QCheckBox(QStringLiteral("Efectos de sonido"), m_Sonido);
    m_efectos->setObjectName(QStringLiteral("efectos"));
    m_efectos->setFont(small);
    placeCaptioned(m_efectos, px(2160), px(480), px(1695), px(195));
    for (QCheckBox* box : {m_musica, m_efectos})
        connect(box, &QCheckBox::clicked, box, [box] { box->setTristate(false); });

    m_guardar = new PictureButton(m_picMainSkin);
    m_guardar->setObjectName(QStringLiteral("guardar"));
    m_guardar->move(px(1560), px(6600));
    m_guardar->setCursor(Qt::PointingHandCursor);
    m_Command1 = new PictureButton(m_picMainSkin);
    m_Command1->setObjectName(QStringLiteral("Command1"));
    m_Command1->move(px(3120), px(6600));
    m_Command1->setCursor(Qt::PointingHandCursor);

    connect(m_picMainSkin, &PictureButton::pressed, this, [this] { m_startWindowMove(this); });
    connect(m_guardar, &PictureButton::mouseMoved, this, [this] { showPicture(m_guardar, "guardar0.bmp"); });
    connect(m_guardar, &PictureButton::pressed, this, [this] { showPicture(m_guardar, "guardar1.bmp"); });
    connect(m_guardar, &PictureButton::clicked, this, [this] {
        if (!showPicture(m_guardar, "guardar1.bmp"))
            return;
        Salvar_Configurações();
        close();
    });
    connect(m_Command1, &PictureButton::mouseMoved, this,
            [this] { showPicture(m_Command1, "cancelar0.bmp"); });
    connect(m_Command1, &PictureButton::pressed, this, [this] { showPicture(m_Command1, "cancelar1.bmp"); });
    connect(m_Command1, &PictureButton::clicked, this, [this] {
        showPicture(m_Command1, "cancelar1.bmp");
        close();
    });
}

bool Opciones::Form_Load()
{
    Carregar_Configurações();
    const std::optional<QPixmap> background = m_skin.load(QStringLiteral("opcionbg.bmp"));
    if (!background)
        return false;
    m_picMainSkin->setPicture(SkinImages::withoutKeySeam(background->toImage()),
                              QStringLiteral("opcionbg.bmp"));
    setFixedSize(m_picMainSkin->size());
    applyWindowRegion(this, Crear_Region(background->toImage()));
    return showPicture(m_guardar, QStringLiteral("guardar0.bmp")) &&
           showPicture(m_Command1, QStringLiteral("cancelar0.bmp"));
}

void Opciones::showCentred()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
}

void Opciones::Carregar_Configurações()
{
    auto read = [this](std::string_view name) {
        return Registros::Leer_Registro(m_registry, reg::kCurrentUser, kGameSettingsKeyPath, name, 0);
    };
    m_musica->setCheckState(checkStateOf(read(gamesettings::kMusicOnOff)));
    m_efectos->setCheckState(checkStateOf(read(gamesettings::kSoundOnOff)));
    const std::int32_t resolution = read(gamesettings::kResolution);
    if (resolution >= 1 && resolution <= 3)
        m_oppantalla[static_cast<std::size_t>(resolution - 1)]->setChecked(true);
}

void Opciones::Salvar_Configurações()
{
    auto write = [this](std::string_view name, std::int32_t value) {
        Registros::Guardar_Registro(m_registry, reg::kCurrentUser, kGameSettingsKeyPath, name, value);
    };
    write(gamesettings::kMusicOnOff, storedValueOf(m_musica->checkState()));
    write(gamesettings::kSoundOnOff, storedValueOf(m_efectos->checkState()));
    for (std::size_t i = 0; i < m_oppantalla.size(); ++i) {
        if (m_oppantalla[i]->isChecked()) {
            write(gamesettings::kResolution, static_cast<std::int32_t>(i + 1));
            write(gamesettings::kResolutionA, 0);
            break;
        }
    }
}

bool Opciones::showPicture(PictureButton* button, const QString& fileName)
{
    if (m_failed)
        return false;
    const std::optional<QPixmap> picture = m_skin.load(fileName);
    if (!picture)
        return false;
    button->setPicture(*picture, fileName);
    return true;
}

void Opciones::skinPictureFailed(const QString& path)
{
    m_failed = true;
    m_messages.show(SkinImages::failureText(path), windowTitle(), QMessageBox::Critical);
    // Without its pictures the window cannot be used; the launcher itself goes on.
    if (isVisible())
        close();
}

} // namespace kestrova::updater
