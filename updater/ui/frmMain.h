// frmMain: patchwarden's main window (skin, news, status log, progress bar, buttons, the update check).
#pragma once

#include "MirroredTransfer.h"
#include "Opciones.h"
#include "RunLog.h"
#include "SkinImages.h"
#include "UpdateCheck.h"
#include "UpdateInterfaces.h"
#include "UpdaterSettings.h"
#include "WindowServices.h"
#include "cFileOpR.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QTextEdit;
class QTimer;

namespace kestrova {
class PictureButton;
} // namespace kestrova

namespace kestrova::updater {

class PictureProgressBar;

/// Everything the main window reaches outside itself: the services every
/// window gets, and the update check's own edges. Tests replace the network,
/// the extractor and the delays besides the window services.
struct FrmMainServices : WindowServices {
    QString applicationFolder;
    Transfer* transfer = nullptr;
    /// The transfer, when it takes the archives from mirrors: it gets the
    /// settings' mirrors once they are read, and writes to the run log.
    MirroredTransfer* mirrors = nullptr;
    /// Paces the retries of failed requests; none without it.
    Delay* retryDelay = nullptr;
    /// Applies and checks archives away from the window; on the window's own
    /// thread without it.
    BackgroundWork* background = nullptr;
    Extractor* extractor = nullptr;
    /// Paces the look at the program files an update placed, a few seconds
    /// later; no look without it.
    Delay* watchDelay = nullptr;
    /// The files the patches wrote are looked at and repaired with these;
    /// not without them.
    RepairFetch* repairFetch = nullptr;
    ClientFiles* clientFiles = nullptr;
};

/// patchwarden's main window: a frameless window painted and cut from its
/// skin picture, with the news panes, the status log, the progress bar and
/// the skinned buttons; it runs the update check once, a second after start.
class frmMain final : public QWidget, private UpdateView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmMain)

public:
    explicit frmMain(FrmMainServices services, QWidget* parent = nullptr);
    ~frmMain() override;

    /// The start-up steps, in their order. Returns false when a skin picture
    /// could not be read: the player was told, and the program is ending.
    bool Form_Load();

    /// Shows the window centred on the screen.
    void showCentred();

    /// Shows the window above the others (a second start of the program
    /// asked for it); not once the game has been started.
    void bringToFront();

    /// Reads the window mode from the game settings into `winmode`.
    void Carregar_Configurações();
    /// Writes the state of `winmode` to the game settings.
    void Salvar_Configurações();

    /// The update check; Timer1 runs it once.
    void Buscar_Actualizaciones();

    const UpdaterSettings& settings() const { return m_settings; }
    cFileOpR& fileOperations() { return m_cFileOpR; }
    const UpdateCheck& updateCheck() const { return m_check; }
    /// What the update check draws on: the bar, the size label, the log.
    UpdateView& updateView() { return *this; }
    /// The options dialog while it is open.
    Opciones* opciones() const { return m_opciones; }

    /// The address the credit caption opens.
    static QString creditAddress();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void openSetting(const std::string& address);
    void playClicked();
    void showOpciones();
    /// The player asked for every file to be checked (in the options window).
    void checkAllFiles();
    void skinPictureFailed(const QString& path);
    void endProgram(int code);

    // UpdateView
    void addLogLine(const std::string& text, LogColour colour) override;
    void addRunLogLine(const std::string& text) override;
    void setBusyPointer(bool busy) override;
    void setProgressVisible(bool visible) override;
    void setProgressFillPicture(const std::filesystem::path& picture) override;
    void setProgressMaximum(std::int64_t maximum) override;
    void setProgressValue(std::int64_t value) override;
    void setProgressText(const std::string& text) override;
    void setSizeLabel(const std::string& text) override;
    void enablePlayButton(const std::filesystem::path& picture) override;
    void showMessageBox(const std::string& text, const std::string& caption, MessageIcon icon) override;
    void showWarning(const std::string& text) override;
    bool askRetry(const std::string& text) override;
    bool askRepair(const std::string& text) override;

    FrmMainServices m_services;
    SkinImages m_skin;
    cFileOpR m_cFileOpR;
    UpdaterSettings m_settings;
    std::unique_ptr<SignatureVerifier> m_signatureVerifier;
    UpdateCheck m_check;
    std::unique_ptr<RunLog> m_runLog;
    QPointer<Opciones> m_opciones;
    bool m_ending = false;
    int m_endCode = 0;            ///< the exit code once the check has let go
    bool m_endAfterCheck = false; ///< ending waits for an archive being applied

    PictureButton* m_picMainSkin = nullptr;
    QWidget* m_WebBrowser1 = nullptr;
    QWidget* m_WebBrowser2 = nullptr;
    PictureButton* m_Jugar = nullptr;
    PictureButton* m_Minimizar = nullptr;
    PictureButton* m_Salir2 = nullptr;
    PictureButton* m_btn_web = nullptr;
    PictureButton* m_btn_facebook = nullptr;
    PictureButton* m_btn_foro = nullptr;
    PictureButton* m_btn_opciones = nullptr;
    QCheckBox* m_winmode = nullptr;
    PictureProgressBar* m_ProgressBar1 = nullptr;
    QTextEdit* m_RichTextBox1 = nullptr;
    QLabel* m_LSize = nullptr;
    QLabel* m_Label2 = nullptr;
    QTimer* m_Timer1 = nullptr;
    QTimer* m_Timer_Salir = nullptr;
};

} // namespace kestrova::updater
