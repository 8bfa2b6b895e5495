// Opciones: patchwarden's options dialog (resolution, sound effects, music).
#pragma once

#include "SkinImages.h"
#include "WindowServices.h"

#include <QString>
#include <QWidget>

#include <array>

class QCheckBox;
class QGroupBox;
class QKeyEvent;
class QPushButton;
class QRadioButton;

namespace kestrova {
class PictureButton;
}

namespace kestrova::updater {

/// The options window: screen resolution, sound effects and music of the game,
/// read from the game settings when it opens and written back on save. A
/// frameless, skinned window cut to its picture, moved by its background.
class Opciones final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Opciones)

public:
    Opciones(const QString& applicationFolder, WindowServices services, QWidget* parent = nullptr);

    /// Reads the settings and the skin. Returns false when a skin picture could
    /// not be read: the player was told and the window is not to be shown.
    bool Form_Load();

    void showCentred();

    void Carregar_Configurações();
    void Salvar_Configurações();

    /// Whether the window offers the check of the game's files.
    void setFileCheckOffered(bool offered);

signals:
    /// "Comprobar archivos": every file the patches wrote is to be checked.
    void fullCheckRequested();

protected:
    /// Esc closes the window without saving, as Cancelar does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void skinPictureFailed(const QString& path);

    WindowServices m_services;
    SkinImages m_skin;

    PictureButton* m_picMainSkin = nullptr;
    QGroupBox* m_Resolucion = nullptr;
    std::array<QRadioButton*, 3> m_oppantalla{};
    QGroupBox* m_Sonido = nullptr;
    QCheckBox* m_musica = nullptr;
    QCheckBox* m_efectos = nullptr;
    QGroupBox* m_Archivos = nullptr;
    QPushButton* m_comprobar = nullptr;
    PictureButton* m_guardar = nullptr;
    PictureButton* m_Command1 = nullptr;
};

} // namespace kestrova::updater
