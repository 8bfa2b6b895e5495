// FrmOptions: skinrunner's options dialog (resolution, colour depth, music, effects, account).
#pragma once

#include "LauncherOptions.h"
#include "RegistryBackend.h"
#include "WindowServices.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace kestrova {
class PictureButton;
}

namespace kestrova::launcher {

/// skinrunner's options: account identifier, resolution, colour depth, sound
/// effects and music, read from the game settings when it opens and written
/// back only by Apply.
class FrmOptions final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrmOptions)

public:
    explicit FrmOptions(const WindowServices& services, QWidget* parent = nullptr);
    ~FrmOptions() override;

    /// Shows the stored settings; stops at the first value it cannot convert,
    /// leaving the controls after it in their starting state.
    void LoadOptions();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void createControls();
    void apply();
    void selectOnlyResolution(QRadioButton* selected);
    /// What the controls show.
    LauncherOptions shownOptions() const;

    RegistryBackend& m_registry;
    QPixmap m_background;

    QLineEdit* m_TxtID = nullptr;
    QWidget* m_PicOp1 = nullptr;
    QWidget* m_PicOp2 = nullptr;
    QWidget* m_PicOp3 = nullptr;
    QRadioButton* m_OptRes1 = nullptr;
    QRadioButton* m_OptRes2 = nullptr;
    QRadioButton* m_OptRes3 = nullptr;
    QRadioButton* m_OptColor1 = nullptr;
    QRadioButton* m_OptColor2 = nullptr;
    QCheckBox* m_ChkSonido = nullptr;
    QCheckBox* m_ChkMusica = nullptr;
    PictureButton* m_PicApply = nullptr;
    PictureButton* m_PicCancel = nullptr;
    PictureButton* m_PicClose = nullptr;
};

} // namespace kestrova::launcher
