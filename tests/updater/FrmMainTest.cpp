/*
 * Drives a real frmMain window with synthetic mouse events and checks what it shows and what it
 * asks of its surroundings. A test first scripts the transfer, the extractor and the client
 * folder, then calls load(), which builds the window on those services and starts the delay before
 * the update check. From then on the pump timer hands the scripted answers to the window whenever
 * a test spins the event loop. Effects are read from the recorders the fixture owns: shell,
 * registry, messages, ends, panes and moves. Tests that must keep the check out of the way let the
 * version answer hang or set the delay to an hour.
 */
#include "frmMain.h"
#include "DownloadDisplay.h"
#include "Opciones.h"
#include "PictureButton.h"
#include "PictureProgressBar.h"
#include "RecordingShell.h"
#include "RunningUnderWine.h"
#include "ThreadedWork.h"
#include "UiTestSupport.h"
#include "support/FakeExtractors.h"
#include "support/ScriptedTransfer.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <thread>

using namespace kestrova::updater;
using namespace kestrova::updater::testing;
using kestrova::PictureButton;
using kestrova::testing::RecordingShell;
using namespace std::chrono_literals;

namespace {

// Update_url ends in a slash, and kVersionUrl and patchUrl() are that base plus a path, so the
// three have to change together. The button addresses are what the shell is expected to receive,
// character for character.
const QByteArray config = "[KORVEN]\r\n"
                          "Update_url=http://127.0.0.1:9/cliente/\r\n"
                          "Noticia_izquierda=http://127.0.0.1:9/noticias.html\r\n"
                          "Noticia_derecha=http://127.0.0.1:9/eventos.html\r\n"
                          "Nombre_Main=bin/Juego.exe\r\n"
                          "[BOTONES]\r\n"
                          "Url_Web=http://www.example.com/\r\n"
                          "Url_Facebook=http://social.example.com/kestrova\r\n"
                          "Url_Foro=http://foro.example.com/\r\n";

// Gives each test its own client folder, services and recorders, so nothing recorded in one test
// shows up in the next.
class FrmMainTest : public ::testing::Test {
protected:
    // Without further scripting the server announces version 0, so a check succeeds with nothing
    // to download and Play becomes enabled.
    void SetUp() override
    {
        // Tests that need other settings overwrite this file before they call load().
        client.write("INIT/Config.ini", config);
        // The server answers the probe and the version at once (from the
        // event loop), and its downloads never end unless the test says so.
        transfer.answers[kVersionUrl] = {"0"};
        // Covers more patches than any test announces, the highest version here being 2. For the
        // differences archive the last four characters are swapped, so Parche1.zip becomes
        // Parche1.dif.zip. The 404 makes the check go on to the full archive.
        for (int n = 1; n <= 3; ++n) {
            transfer.answers[patchUrl(n)].hangs = true;
            // It publishes no companion archives of differences.
            transfer.answers[patchUrl(n).replace(patchUrl(n).size() - 4, 4, ".dif.zip")] = {
                .body = {}, .fails = true, .reason = TransferFailure::Reason::HttpStatus, .status = 404};
        }
        // Answers reach the window from the event loop and not from inside the call that made the
        // request. They stand still while a test runs straight on, and move during qWait and
        // qWaitFor.
        pump.callOnTimeout([this] { transfer.run(); });
        pump.start(1);
    }
    // Answers are keyed by the full address, so this text must equal what the update check builds
    // from Update_url. For n = 2 it ends in cliente/update/Parche2.zip.
    static std::string patchUrl(int n)
    {
        return "http://127.0.0.1:9/cliente/update/Parche" + std::to_string(n) + ".zip";
    }
    // Assigning a whole new answer also drops the hangs flag set in SetUp(). The body is no real
    // archive, which is enough because unpacking goes to the scripted extractor. Tests call this
    // before load(), ahead of the first request.
    void deliverDownloads()
    {
        for (int n = 1; n <= 3; ++n)
            transfer.answers[patchUrl(n)] = {"zip"};
    }
    void TearDown() override
    {
        // A test that failed half-way must not leave the worker waiting.
        gate.release();
        // The window goes while the services it points to are still alive. An options dialog that
        // outlives it would be counted by openOptionDialogs() in a later test, so the loop then
        // deletes what is left.
        window.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<Opciones*>(w))
                delete w;
    }

    // Returns false when Form_Load() gives up; the window then exists but has not been shown. A
    // test may call this again to read changed settings: the new window is constructed first, and
    // the assignment then destroys the old one.
    bool load(std::chrono::milliseconds checkDelay = 10ms)
    {
        FrmMainServices services;
        services.applicationFolder = client.path();
        services.shell = &shell;
        services.registry = &registry;
        services.transfer = &transfer;
        services.extractor = &extractor;
        services.messages = &messages;
        // Recording the code instead of quitting lets the test go on and look at the state the
        // window left behind.
        services.endProgram = [this](int code) { ends.push_back(code); };
        services.startWindowMove = [this](QWidget*) { ++moves; };
        // A plain label takes the place of a browser, so no page is fetched. The parent owns it,
        // and the window itself gives it the object name that child() looks for.
        services.newsPane = [this](QWidget* parent, const QString& address) {
            panes.push_back(address);
            return new QLabel(address, parent);
        };
        services.checkDelay = checkDelay;
        services.background = &background;
        // Long enough for a test to see that ends is still empty right after the click on Play,
        // and short enough to wait for.
        services.exitDelay = 300ms;
        window = std::make_unique<frmMain>(services);
        if (!window->Form_Load())
            return false;
        window->showCentred();
        // EXPECT and not ASSERT, because a failed ASSERT returns without a value and this function
        // returns bool.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return true;
    }
    // Asks for a probe first, since running() is also false before the check has started and the
    // wait would then end at once. A failed ASSERT leaves this helper only; the calling test
    // continues.
    void waitForCheckToEnd()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return transfer.count("probe ") > 0 && !window->updateCheck().running(); }, 10000))
            << "waited 10 s for the update check to end";
    }
    // Finds a control by object name and type, a PictureButton unless the caller says otherwise. A
    // miss fails the test with the name of the control.
    template <typename T = PictureButton> T* child(const char* name)
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Each widget adds 0 or 1. The null test comes first, so isVisible() counts for options
    // dialogs alone, and a dialog that exists but is hidden adds nothing.
    int openOptionDialogs()
    {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qobject_cast<Opciones*>(w) != nullptr && w->isVisible();
        return n;
    }

    // Members are destroyed in reverse order, so window, the last one, goes before the services
    // whose addresses load() gave it. A new service belongs above window.
    ClientFolder client;
    RecordingShell shell;
    RecordingRegistry registry;
    static constexpr const char* kVersionUrl = "http://127.0.0.1:9/cliente/VEREXE.txt";
    ScriptedTransfer transfer;
    QTimer pump; ///< drains the transfer's queue from the event loop
    ScriptedExtractor extractor;
    ApplyGate gate; ///< holds a patch being applied, once a test puts it in the way
    // Applies patches on a thread of its own, which is why a test can hold the gate while the
    // event loop keeps running.
    ThreadedWork background;
    RecordingMessages messages;
    // Exit codes in the order they were asked for: 0 for a normal end, 1 after a picture that
    // could not be loaded. Empty means the program would still be running.
    std::vector<int> ends;
    // Addresses in the order the panes were created, the left one before the right one.
    std::vector<QString> panes;
    int moves = 0;
    std::unique_ptr<frmMain> window;
};

TEST_F(FrmMainTest, StartsShapedFromItsSkinWithTheControlsInPlace)
{
    ASSERT_TRUE(load());
    // The size is compared with the bitmap on disk, so a new skin needs no change here, unlike the
    // fixed positions further down.
    EXPECT_EQ(window->size(), QImage(client.path("INIT/GRAFICOS/main.bmp")).size());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    // An empty region contains no point, so the corner check would pass on a window with no shape.
    // This line and the point inside the skin rule that out.
    EXPECT_FALSE(window->mask().isEmpty());
    EXPECT_FALSE(window->mask().contains(QPoint(2, 2))) << "the key-coloured corner is cut away";
    EXPECT_TRUE(window->mask().contains(QPoint(480, 300)));

    EXPECT_EQ(panes,
              (std::vector<QString>{"http://127.0.0.1:9/noticias.html", "http://127.0.0.1:9/eventos.html"}));
    EXPECT_EQ(child<QWidget>("WebBrowser1")->geometry(), QRect(48, 160, 569, 281));
    EXPECT_EQ(child<QWidget>("WebBrowser2")->geometry(), QRect(624, 160, 305, 281));
    EXPECT_EQ(child("Jugar")->pos(), QPoint(767, 486));
    EXPECT_EQ(child("Salir2")->pos(), QPoint(909, 114));
    EXPECT_EQ(child("btn_opciones")->pos(), QPoint(863, 114));
    EXPECT_EQ(child<PictureProgressBar>("ProgressBar1")->geometry(), QRect(320, 512, 423, 30));
    EXPECT_EQ(child<QLabel>("LSize")->geometry(), QRect(320, 496, 423, 25)) << "as wide as the bar";
    // The bar stays hidden until a download starts; the exit test finds it visible in the middle
    // of one.
    EXPECT_FALSE(child<PictureProgressBar>("ProgressBar1")->isVisible());
    EXPECT_EQ(child<QTextEdit>("RichTextBox1")->geometry(), QRect(48, 480, 257, 73));
    EXPECT_TRUE(child<QTextEdit>("RichTextBox1")->isReadOnly());

    // The pictures before any mouse event. Exit and minimise begin with their number 1, the others
    // with number 0, which for Jugar is the disabled look.
    const std::pair<const char*, const char*> pictures[] = {
        {"Salir2", "exit1.bmp"},          {"Minimizar", "min1.bmp"},         {"Jugar", "start0.bmp"},
        {"btn_web", "web0.bmp"},          {"btn_facebook", "facebook0.bmp"}, {"btn_foro", "foro0.bmp"},
        {"btn_opciones", "opciones0.bmp"}};
    for (const auto& [name, picture] : pictures) {
        EXPECT_EQ(child(name)->pictureName(), picture) << name;
        EXPECT_EQ(child(name)->size(),
                  QImage(client.path(QStringLiteral("INIT/GRAFICOS/") + picture)).size());
    }
    EXPECT_FALSE(child("Jugar")->isEnabled());
}

TEST_F(FrmMainTest, LinkButtonShowsItsPicturePerEventAndOpensItsAddress)
{
    ASSERT_TRUE(load());
    PictureButton* web = child("btn_web");
    QTest::mouseMove(web, QPoint(5, 5));
    EXPECT_EQ(web->pictureName(), "web0.bmp");
    QTest::mousePress(web, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(web->pictureName(), "web1.bmp");
    // The press changes the picture, and the address opens when the button comes up, so press and
    // release are sent apart here.
    EXPECT_TRUE(shell.urls.empty());
    QTest::mouseRelease(web, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(web->pictureName(), "web1.bmp") << "no picture for the button going up";
    EXPECT_EQ(shell.urls, (std::vector<QString>{"http://www.example.com/"}));
    // A point other than the one clicked, so that the pointer really moves and the hover picture
    // returns.
    QTest::mouseMove(web, QPoint(6, 6));
    EXPECT_EQ(web->pictureName(), "web0.bmp");

    QTest::mouseClick(child("btn_facebook"), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(child("btn_foro"), Qt::LeftButton, {}, QPoint(5, 5));
    // Label2 is an ordinary label, yet a click on it opens the credit address, so it adds a fourth
    // entry after the three buttons.
    QTest::mouseClick(child<QLabel>("Label2"), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(shell.urls,
              (std::vector<QString>{"http://www.example.com/", "http://social.example.com/kestrova",
                                    "http://foro.example.com/", frmMain::creditAddress()}));
    // No move follows the click on this button, so it keeps the pressed picture.
    EXPECT_EQ(child("btn_foro")->pictureName(), "foro1.bmp");
}

// A refused address is dropped in silence: the button shows its pressed picture, but neither the
// shell nor a message box is called. A bare host name fails for want of a scheme, the local
// program for having the wrong one.
TEST_F(FrmMainTest, LinksThatAreNoWebAddressOpenNothing)
{
    // Url_Web missing (it reads "Text1"), Url_Facebook a bare host name,
    // Url_Foro a local program.
    client.write("INIT/Config.ini", "[BOTONES]\r\nUrl_Facebook=www.example.com\r\n"
                                    "Url_Foro=file:///C:/Windows/notepad.exe\r\n");
    ASSERT_TRUE(load());
    for (const char* button : {"btn_web", "btn_facebook", "btn_foro"})
        QTest::mouseClick(child(button), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(child("btn_foro")->pictureName(), "foro1.bmp") << "the button still answers";
    EXPECT_TRUE(shell.urls.empty());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(FrmMainTest, MinimiseShowsItsThreePictures)
{
    if (kestrova::testing::runningUnderWine())
        GTEST_SKIP()
            << "wine: QTest moves the cursor with SetCursorPos, which under wine sends the window no "
               "WM_MOUSEMOVE (Windows sends one), so no hover is seen";
    ASSERT_TRUE(load());
    PictureButton* minimise = child("Minimizar");
    // The picture for a press appears with the right button too; only the action is reserved for
    // the left one.
    QTest::mousePress(minimise, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(minimise->pictureName(), "min2.bmp");
    QTest::mouseRelease(minimise, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_FALSE(window->isMinimized()) << "only the left button clicks";
    QTest::mouseClick(minimise, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(minimise->pictureName(), "min3.bmp");
    EXPECT_TRUE(window->isMinimized());
    // The window has to be back on screen before the pointer can move over the button.
    window->showNormal();
    EXPECT_EQ(minimise->pictureName(), "min3.bmp") << "kept until the pointer moves over it";
    QTest::mouseMove(minimise, QPoint(4, 4));
    EXPECT_EQ(minimise->pictureName(), "min1.bmp");
}

TEST_F(FrmMainTest, PlayStaysDisabledAndDeafUntilTheCheckCompletes)
{
    // With no version answer the check cannot complete, so the button stays disabled however long
    // the steps below take.
    transfer.answers[kVersionUrl].hangs = true;
    ASSERT_TRUE(load());
    PictureButton* play = child("Jugar");
    QTest::mouseMove(play, QPoint(5, 5));
    QTest::mouseClick(play, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(play->pictureName(), "start0.bmp");
    EXPECT_TRUE(shell.files.empty());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(FrmMainTest, ACompletedCheckEnablesPlayWhichHidesStartsTheGameAndEndsLater)
{
    // Play looks for the file before it hands it to the shell, and without it would show a warning
    // and keep the window open.
    QDir(client.path()).mkpath("bin");
    client.write("bin/Juego.exe", "juego");
    ASSERT_TRUE(load());
    waitForCheckToEnd();
    QFile version(client.path("INIT/Update.ini"));
    ASSERT_TRUE(version.open(QIODevice::ReadOnly));
    // The version is stored with a space on either side and a line break, even when it is 0 and no
    // patch was applied.
    EXPECT_EQ(version.readAll(), QByteArray(" 0 \r\n"));
    EXPECT_EQ(child<QLabel>("LSize")->text(), "Puede ingresar al juego");
    EXPECT_TRUE(
        child<QTextEdit>("RichTextBox1")->toPlainText().contains("Cliente actualizado correctamente."));
    EXPECT_EQ(window->windowTitle(), "Kestrova Launcher, v1.0");

    PictureButton* play = child("Jugar");
    EXPECT_TRUE(play->isEnabled());
    EXPECT_EQ(play->pictureName(), "start1.bmp");
    // Press and release are apart because the release hides the window, and the pressed picture
    // has to be read before that.
    QTest::mousePress(play, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(play->pictureName(), "start2.bmp");
    QTest::mouseRelease(play, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(shell.files, (std::vector<QString>{client.path("bin/Juego.exe")}));
    // The game starts in the client folder, not in the bin folder that holds it.
    EXPECT_EQ(shell.fileFolders, (std::vector<QString>{client.path()}));
    EXPECT_TRUE(ends.empty()) << "the launcher waits before it ends";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ends.empty(); }, 10000))
        << "waited 10 s for the program to end";
    EXPECT_EQ(ends, (std::vector<int>{0}));
}

// A file another program holds kept the patch out: the window's box offers
// "Reintentar", and the patch applies without the launcher starting again.
TEST_F(FrmMainTest, APatchKeptOutByAHeldFileIsTriedAgainFromTheBox)
{
    // No version is recorded yet, so an announced 1 means exactly one patch to fetch and apply.
    transfer.answers[kVersionUrl] = {"1"};
    deliverDownloads();
    // Refuses the first attempt at this archive and lets the second through. The attempts
    // therefore read 1, 1 below, with a single box between them.
    extractor.held["Parche1.zip"] = 1;
    messages.retryAnswers = {true};
    ASSERT_TRUE(load());
    waitForCheckToEnd();
    EXPECT_EQ(messages.retryBoxes, 1);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text.toStdString(), extractor.heldText);
    EXPECT_EQ(messages.shown[0].caption, "Kestrova Launcher");
    EXPECT_EQ(extractor.appliedPatches(), (std::vector<int>{1, 1}));
    const QString log = child<QTextEdit>("RichTextBox1")->toPlainText();
    EXPECT_TRUE(log.contains("Reintentando la actualización 1.")) << log.toStdString();
    EXPECT_TRUE(log.contains("Cliente actualizado correctamente.")) << log.toStdString();
    EXPECT_TRUE(child("Jugar")->isEnabled());
}

TEST_F(FrmMainTest, PlayStartsTheGameFromTheClientFolderOrSaysWhyNot)
{
    // The test runs from the build folder: a shortcut without "Start in".
    ASSERT_NE(QDir::currentPath(), client.path());
    QDir(client.path()).mkpath("bin");
    client.write("bin/Juego.exe", "juego");
    const QString game = client.path("bin/Juego.exe");
    // The first three spellings name the same file: backslashes are accepted, and a leading one
    // does not make the path start at the root of the drive. A missing key reads as Text1 and is
    // then looked for like any other name. In the last case the file exists and the shell refuses
    // it.
    const struct {
        const char* nombreMain; // nullptr: no key in the file
        bool starts;            // what the desktop answers
        QString message;        // empty: the game is handed over
    } cases[] = {
        {"bin/Juego.exe", true, {}},
        {"bin\\Juego.exe", true, {}},
        {"\\bin\\Juego.exe", true, {}},
        {"Falta.exe", true, "No se encontró el juego: " + QDir::toNativeSeparators(client.path("Falta.exe"))},
        {nullptr, true, "No se encontró el juego: " + QDir::toNativeSeparators(client.path("Text1"))},
        {"bin/Juego.exe", false, "No se pudo iniciar el juego: " + QDir::toNativeSeparators(game)},
    };
    // Each round builds a new window, because the settings are read while loading. The recorders
    // belong to the fixture and would carry over, so they are cleared by hand.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nombreMain ? c.nombreMain : "<no key>");
        client.write("INIT/Config.ini",
                     "[KORVEN]\r\nUpdate_url=http://127.0.0.1:9/cliente/\r\n" +
                         (c.nombreMain ? "Nombre_Main=" + QByteArray(c.nombreMain) + "\r\n" : QByteArray()));
        shell.files.clear();
        shell.fileFolders.clear();
        shell.startSucceeds = c.starts;
        messages.shown.clear();
        ASSERT_TRUE(load());
        // Play ignores clicks until the check is done, so clicking earlier would test nothing.
        // Update_url stays in the rewritten settings for the same reason.
        ASSERT_TRUE(QTest::qWaitFor([&] { return child("Jugar")->isEnabled(); }, 3000));
        QTest::mouseClick(child("Jugar"), Qt::LeftButton, {}, QPoint(5, 5));
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages.shown.empty());
            // The shell receives the path with forward slashes whatever the settings used, while
            // the messages show it with the separators of the platform.
            EXPECT_EQ(shell.files, (std::vector<QString>{game}));
            EXPECT_EQ(shell.fileFolders, (std::vector<QString>{client.path()}));
            EXPECT_FALSE(window->isVisible());
            EXPECT_TRUE(child<QTimer>("Timer_Salir")->isActive());
            continue;
        }
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, c.message);
        EXPECT_EQ(messages.shown[0].icon, QMessageBox::Warning);
        // The log (the panel and the run log alike) keeps what the box said.
        QFile log(client.path("INIT/patchwarden.log"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        // trimmed() removes the final line break, so this also demands that nothing was logged
        // after the message.
        EXPECT_TRUE(QString::fromUtf8(log.readAll()).trimmed().endsWith(c.message))
            << c.message.toStdString();
        EXPECT_TRUE(window->isVisible()) << "the launcher stays for another try";
        EXPECT_FALSE(child<QTimer>("Timer_Salir")->isActive());
        EXPECT_TRUE(child("Jugar")->isEnabled());
        // ends is not cleared between rounds. Timer_Salir, started by the successful rounds, is a
        // child of its window and goes with it when load() puts the next one in place.
        EXPECT_TRUE(ends.empty());
    }
}

TEST_F(FrmMainTest, Timer1StartsTheCheckOnceEvenWhenItLastsLonger)
{
    transfer.answers[kVersionUrl].hangs = true;
    ASSERT_TRUE(load(100ms));
    EXPECT_EQ(transfer.count("probe "), 0);
    // Nine times the delay of 100 ms: a timer that went on firing would have started several
    // checks by now. The hanging answer keeps the first one running throughout.
    QTest::qWait(900);
    EXPECT_EQ(transfer.count("probe "), 1);
    EXPECT_TRUE(window->updateCheck().running());
    EXPECT_EQ(transfer.requests, (std::vector<std::string>{"probe http://127.0.0.1:9/cliente/VEREXE.txt"}));
}

TEST_F(FrmMainTest, ExitEndsAtOnceAlsoInTheMiddleOfADownload)
{
    // Two patches are announced and the first download hangs, so the test is certain to act in the
    // middle of it.
    transfer.answers[kVersionUrl].body = "2";
    ASSERT_TRUE(load());
    ASSERT_TRUE(QTest::qWaitFor([&] { return transfer.count("get " + patchUrl(1)) == 1; }, 10000))
        << "waited 10 s for a download";
    EXPECT_TRUE(child<PictureProgressBar>("ProgressBar1")->isVisible());
    QTest::mousePress(child("Salir2"), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(child("Salir2")->pictureName(), "exit2.bmp");
    QTest::mouseRelease(child("Salir2"), Qt::LeftButton, {}, QPoint(5, 5));
    // There is no wait before this line: with a download under way the end comes within the click
    // itself. A patch being applied is different, as the next test shows.
    EXPECT_EQ(ends, (std::vector<int>{0}));
    EXPECT_GE(transfer.count("cancel"), 1);
    EXPECT_FALSE(window->updateCheck().running());
    QFile version(client.path("INIT/Update.ini"));
    EXPECT_FALSE(version.exists()) << "nothing recorded for an unfinished update";
}

TEST_F(FrmMainTest, TheWindowAnswersWhileAPatchIsAppliedAndClosingWaitsForIt)
{
    transfer.answers[kVersionUrl].body = "1";
    deliverDownloads();
    // hold() blocks the worker inside the extractor until the test calls release(), which fixes
    // the moment at which the window is examined.
    extractor.onApply = [this](const std::string&) { gate.hold(); };
    ASSERT_TRUE(load());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered(); }, 5000)) << "the patch was never applied";
    EXPECT_EQ(child<QLabel>("LSize")->text(), "Aplicando la actualización 1...");
    EXPECT_TRUE(child<QTextEdit>("RichTextBox1")->toPlainText().contains("Aplicando la actualización 1..."));

    // The window goes on answering: a button click is handled at once.
    QTest::mouseClick(child("btn_web"), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(shell.urls, std::vector<QString>{"http://www.example.com/"});
    EXPECT_FALSE(child("Jugar")->isEnabled());

    // Closing now waits until the files are placed, then ends.
    window->close();
    // close() has returned while the worker is still held, so the end is only pending. After
    // release() the event loop must run again before the code arrives, hence the wait.
    EXPECT_TRUE(ends.empty()) << "the program must not end in the middle of the placement";
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ends.empty(); }, 5000)) << "the program never ended";
    EXPECT_EQ(ends, (std::vector<int>{0}));
    EXPECT_NE(extractor.thread(), std::this_thread::get_id()) << "applied on the window's thread";
    QFile version(client.path("INIT/Update.ini"));
    ASSERT_TRUE(version.open(QIODevice::ReadOnly));
    EXPECT_EQ(version.readAll(), QByteArray(" 1 \r\n")) << "what was placed is recorded";
}

TEST_F(FrmMainTest, TheSizeLabelShowsEveryStageOfADownloadWhole)
{
    // Timer1 waits an hour: no check draws on the window but the test.
    ASSERT_TRUE(load(1h));
    auto* label = child<QLabel>("LSize");
    DownloadDisplay display(window->updateView());
    auto now = std::chrono::steady_clock::time_point{};
    // Each reading is one second after the last, so time passes for the display without the test
    // having to wait.
    display.setClock([&] { return now += 1s; });
    // Measures with the label's own font and against the area inside its frame, so the result
    // follows the font in use on the machine.
    const auto fitsTheLabel = [label] {
        return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
    };

    // Sizes are binary, but the label counts megabytes of 1,000,000 bytes: 2 MiB is 2,097,152
    // bytes and reads 2.1MBs.
    constexpr std::int64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;
    const struct {
        std::int64_t size;
        int percent;
        const char* text;
    } cases[] = {
        {KiB, 1, "0.00001MBs de 0.00102MBs"},       {KiB, 50, "0.000512MBs de 0.00102MBs"},
        {KiB, 100, "0.00102MBs de 0.00102MBs"},     {2 * MiB, 1, "0.021MBs de 2.1MBs"},
        {2 * MiB, 50, "1.05MBs de 2.1MBs"},         {2 * MiB, 100, "2.1MBs de 2.1MBs"},
        {4 * GiB, 1, "42.95MBs de 4294.97MBs"},     {4 * GiB, 50, "2147.48MBs de 4294.97MBs"},
        {4 * GiB, 100, "4294.97MBs de 4294.97MBs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes at " + std::to_string(c.percent) + "%");
        display.requested(client.path("INIT/GRAFICOS/AU_Barra.jpg").toStdString());
        display.started(c.size, 0);
        // Integer division drops the fraction: 1 % of 1024 is 10 bytes, shown as 0.00001MBs. The
        // product of 4 GiB and 100 still fits in 64 bits.
        display.progress(c.size * c.percent / 100);
        EXPECT_EQ(label->text(), c.text);
        EXPECT_TRUE(fitsTheLabel()) << label->fontMetrics().horizontalAdvance(label->text()) << " px in "
                                    << label->contentsRect().width();
        // A tooltip appears when the text had to be shortened, so an empty one confirms that the
        // label shows it whole.
        EXPECT_TRUE(label->toolTip().isEmpty());
    }
    // The byte count of a finished download fits as well.
    display.finished(4 * GiB);
    EXPECT_EQ(label->text(), "4294967296bytes");
    EXPECT_TRUE(fitsTheLabel());
}

TEST_F(FrmMainTest, ASizeLabelTooWideLosesItsMiddleNotItsEnds)
{
    ASSERT_TRUE(load(1h));
    auto* label = child<QLabel>("LSize");
    // The largest count a download can report, as the label writes it, in a
    // player's large font.
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // The largest value is 9223372036854775807 and half of it is 4611686018427387903, which become
    // the two figures below after division by 1,000,000 and rounding.
    const std::string full = progressDisplay(largest / 2, largest, '.').sizeLabel;
    ASSERT_EQ(full, "4611686018427.39MBs de 9223372036854.78MBs");
    QFont large = label->font();
    large.setPointSize(20);
    label->setFont(large);
    // Makes sure the text really is too wide at this font size; otherwise the checks on shortening
    // would have nothing to shorten.
    ASSERT_GT(label->fontMetrics().horizontalAdvance(QString::fromStdString(full)),
              label->contentsRect().width());
    window->updateView().setSizeLabel(full);
    const QString shown = label->text();
    // The start comes from the bytes received and the end from the total. The character 0x2026 is
    // the single ellipsis that replaces the middle.
    EXPECT_TRUE(shown.startsWith("461")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("78MBs")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    EXPECT_EQ(label->toolTip().toStdString(), full) << "the whole text is one hover away";

    // A text that fits again is shown whole, without a tooltip.
    window->updateView().setSizeLabel("Puede ingresar al juego");
    EXPECT_EQ(label->text(), "Puede ingresar al juego");
    EXPECT_TRUE(label->toolTip().isEmpty());
}

TEST_F(FrmMainTest, ClosingTheWindowEndsTheProgram)
{
    ASSERT_TRUE(load());
    // No patch is being placed here, so the program ends within close() and no wait is needed.
    window->close();
    EXPECT_EQ(ends, (std::vector<int>{0}));
    // Support reads in the run log that the player closed it.
    QFile log(client.path("INIT/patchwarden.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The check may have started by then (a slow machine): the line says so then.
    const QString last = QString::fromUtf8(log.readAll()).trimmed().section(u'\n', -1);
    EXPECT_TRUE(last.endsWith(QStringLiteral("El jugador cerró la ventana.")) ||
                last.endsWith(QStringLiteral("El jugador cerró la ventana durante la actualización.")))
        << last.toStdString();
}

TEST_F(FrmMainTest, WindowModeComesFromTheStoreAndEachClickWritesIt)
{
    ASSERT_TRUE(load());
    auto* box = child<QCheckBox>("winmode");
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(registry.writes.empty()) << "nothing is written until the player clicks";
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 6));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 6));
    const auto dword = kestrova::reg::kTypeDword;
    EXPECT_EQ(registry.writes,
              (std::vector<RecordingRegistry::Write>{{"WindowMode", dword, 1}, {"WindowMode", dword, 0}}));

    // The store is read while a window loads, so the new value shows in the second window. The
    // first one had found no value and started unticked.
    registry.store(kestrova::gamesettings::kWindowMode, 1);
    ASSERT_TRUE(load());
    EXPECT_TRUE(child<QCheckBox>("winmode")->isChecked());
}

TEST_F(FrmMainTest, OptionsOpenOnceWithoutBlockingTheWindow)
{
    ASSERT_TRUE(load());
    QTest::mouseClick(child("btn_opciones"), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(child("btn_opciones")->pictureName(), "opciones1.bmp");
    ASSERT_NE(window->opciones(), nullptr);
    Opciones* first = window->opciones();
    // The second click must find the dialog already open and keep it; the pointer and the count
    // together rule out a replacement as well as a second copy.
    QTest::mouseClick(child("btn_opciones"), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(window->opciones(), first);
    EXPECT_EQ(openOptionDialogs(), 1);
    EXPECT_FALSE(first->isModal());
    QTest::mouseClick(child("btn_web"), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(shell.urls.size(), 1u) << "the main window stays usable";
}

TEST_F(FrmMainTest, OnlyPressesOnTheBareSkinMoveTheWindow)
{
    ASSERT_TRUE(load());
    // The point is free of other controls: the news panes end at y 440 and the log panel starts at
    // 480. The middle button shows that dragging is not tied to the left one.
    QTest::mousePress(child("picMainSkin"), Qt::MiddleButton, {}, QPoint(300, 460));
    EXPECT_EQ(moves, 1);
    QTest::mousePress(child("btn_web"), Qt::LeftButton, {}, QPoint(3, 3));
    // A text edit receives its mouse events through the viewport, so a press sent to the outer
    // widget would not take the path of a real one.
    QTest::mousePress(child<QTextEdit>("RichTextBox1")->viewport(), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mousePress(child<QWidget>("WebBrowser1"), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mousePress(child<PictureProgressBar>("ProgressBar1"), Qt::LeftButton, {}, QPoint(3, 3));
    for (const char* label : {"LSize", "Label2"}) {
        for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
            QTest::mousePress(child<QLabel>(label), button, {}, QPoint(3, 3));
            QTest::mouseRelease(child<QLabel>(label), button, {}, QPoint(3, 3));
        }
        EXPECT_EQ(moves, 1) << label;
    }
    // Four clicks on the labels give one address: the left button on Label2. The right button
    // there, and both on LSize, open nothing.
    EXPECT_EQ(shell.urls, std::vector<QString>{frmMain::creditAddress()})
        << "the caption still opens its address";
}

TEST_F(FrmMainTest, AMissingSkinPictureEndsTheProgramNamingTheFile)
{
    // The skin is needed to build the window at all, so Form_Load() reports the file, asks for an
    // end with code 1 and returns false.
    QFile::remove(client.path("INIT/GRAFICOS/main.bmp"));
    EXPECT_FALSE(load());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains(client.path("INIT/GRAFICOS/main.bmp")));
    EXPECT_EQ(messages.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(ends, (std::vector<int>{1}));
}

TEST_F(FrmMainTest, AMissingButtonPictureStopsTheClickBeforeItsAction)
{
    // The file exists but cannot be read as a picture. It is the one for the pressed state, so
    // loading succeeds and the failure comes with the click.
    client.write("INIT/GRAFICOS/web1.bmp", "no es una imagen");
    ASSERT_TRUE(load());
    QTest::mouseClick(child("btn_web"), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains("web1.bmp"));
    EXPECT_EQ(ends, (std::vector<int>{1}));
    // endProgram merely records here, so the release still reaches the button after the failed
    // press. The address must stay unopened all the same.
    EXPECT_TRUE(shell.urls.empty());
}

} // namespace
