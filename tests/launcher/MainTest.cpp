/*
 * Drives the launcher's main window with simulated mouse clicks and checks its shape, its button
 * pictures, the stored window mode, the opened links and the start of the game. The fixture
 * replaces what would reach outside: links are recorded in shell, an end of the program is only
 * counted in endRequests, and dialogs are handed to runDialog. A test puts settings and a launcher
 * file into scratch first, then builds Main on them and clicks child buttons found by object name.
 * The tests that press Play change the working folder of the whole test process, so they save it
 * and set it back.
 */
#include "Main.h"

#include "FrmOptions.h"
#include "LauncherBitmaps.h"
#include "LauncherTestSupport.h"
#include "PictureButton.h"
#include "RecordingShell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

using namespace kestrova;
using namespace kestrova::launcher;
using launcher_test::Scratch;

namespace {

// The order matters to the test that starts the game, which replaces the run string by its index,
// 2. The port is the one number among texts.
std::vector<PropertyEntry> fullTrailer()
{
    return {
        {"serverip", std::string("kestrova.test")},
        {"port", std::int32_t{45210}},
        {"runstring", std::string("\\Juego kestrova.test 45210")},
        {"lpage", std::string("data:text/html,<p>izquierda</p>")},
        {"rpage", std::string("data:text/html,<p>derecha</p>")},
        {"sitioweb", std::string("http://www.kestrova.test/")},
        {"foro", std::string("http://foro.kestrova.test/")},
    };
}

class MainTest : public ::testing::Test {
protected:
    // The callbacks hold this and are looked up when called, so a test may set runDialog after the
    // window is built. The window must not outlive the fixture; the tests keep it in a local
    // variable, which is destroyed first.
    std::unique_ptr<Main> makeMain(const QString& executable)
    {
        kestrova::WindowServices services = launcher_test::testServices(*scratch.registry, &shell);
        services.endProgram = [this](int) { ++endRequests; };
        // Without a runDialog the dialog is not even shown, and 0, the value of QDialog::Rejected,
        // is returned at once.
        services.runDialog = [this](QDialog& dialog) { return runDialog ? runDialog(dialog) : 0; };
        return std::make_unique<Main>(services, executable);
    }

    static PictureButton* button(Main& window, const char* name)
    {
        // Gives null when no such child exists; the geometry test asserts on that before it uses
        // the button.
        return window.findChild<PictureButton*>(QString::fromLatin1(name));
    }

    Scratch scratch;
    kestrova::testing::RecordingShell shell;
    int endRequests = 0;
    /// Plays the player in front of the modal options dialog.
    std::function<int(QDialog&)> runDialog;
};

TEST_F(MainTest, OpensCentredAndCutToItsPicture)
{
    auto window = makeMain(scratch.launcherFile(fullTrailer()));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(914, 700));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    // Qt::Tool is made of several bits that other window types share, so the type bits are masked
    // out and compared whole instead of testing one flag.
    EXPECT_EQ(window->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    const QRegion shape = window->mask();
    // The first point lies in the left news pane (x 56 to 512, y 232 to 480) and the second on the
    // launch button (x 620 to 779, y 495 to 545). The other two lie near opposite corners, which
    // are cut away.
    EXPECT_TRUE(shape.contains(QPoint(423, 300)));
    EXPECT_TRUE(shape.contains(QPoint(700, 520)));
    EXPECT_FALSE(shape.contains(QPoint(5, 5)));
    EXPECT_FALSE(shape.contains(QPoint(900, 680)));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Halving odd widths and heights in whole pixels can shift a centre, so a total of two pixels
    // across both axes is allowed.
    EXPECT_LE((window->frameGeometry().center() - screen.center()).manhattanLength(), 2);

    const struct {
        const char* name;
        QRect geometry;
        const char* picture;
    } controls[] = {
        {"PicLaunchGame", {620, 495, 160, 51}, "LAUNCH_NORMAL"},
        {"PicOptions", {533, 525, 74, 22}, "OPT"},
        {"PicWin", {533, 503, 16, 15}, "CHECK_OFF"},
        {"PicHome", {370, 205, 69, 21}, "HOME_NORMAL"},
        {"PicForums", {440, 205, 70, 21}, "FORUM_NORMAL"},
        {"PicClose", {768, 184, 16, 15}, "PIC_CLOSE_UP"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        PictureButton* b = button(*window, c.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->geometry(), c.geometry);
        EXPECT_EQ(b->pictureName(), QString::fromLatin1(c.picture));
        EXPECT_TRUE(b->isVisible());
    }
    EXPECT_EQ(window->findChild<QWidget*>("LeftPage")->geometry(), QRect(56, 232, 457, 249));
    EXPECT_EQ(window->findChild<QWidget*>("RPage")->geometry(), QRect(536, 208, 249, 281));
    EXPECT_FALSE(window->findChild<QWidget*>("Pic")->isVisible());
}

TEST_F(MainTest, TakesItsLinksAndRunStringFromTheTrailer)
{
    auto window = makeMain(scratch.launcherFile(fullTrailer()));
    EXPECT_EQ(window->RunString(), "\\Juego kestrova.test 45210");
    EXPECT_EQ(window->homeLink(), "http://www.kestrova.test/");
    EXPECT_EQ(window->forumLink(), "http://foro.kestrova.test/");
    EXPECT_EQ(window->SettingsKeyPath(), "Software\\Kestrova\\Client\\Config");

    QTest::mouseClick(button(*window, "PicForums"), Qt::LeftButton);
    QTest::mouseClick(button(*window, "PicHome"), Qt::LeftButton);
    // The addresses are listed in the order of the clicks, forum before home, so a swapped pair of
    // links would fail too.
    EXPECT_EQ(shell.urls, (std::vector<QString>{"http://foro.kestrova.test/", "http://www.kestrova.test/"}));
}

TEST_F(MainTest, WithoutTrailerOpensWithEmptyLinksThatOpenNothing)
{
    auto window = makeMain(scratch.launcherFile());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->RunString().isEmpty());
    EXPECT_TRUE(window->homeLink().isEmpty());
    EXPECT_TRUE(window->forumLink().isEmpty());
    QTest::mouseClick(button(*window, "PicForums"), Qt::LeftButton);
    QTest::mouseClick(button(*window, "PicHome"), Qt::LeftButton);
    EXPECT_TRUE(shell.urls.empty());

    // A launcher file that does not exist must behave like one without a trailer: the window still
    // opens and its run string is empty.
    auto missing = makeMain(launcher_test::toQString(scratch.appFolder / "no-such-launcher"));
    EXPECT_TRUE(missing->isVisible());
    EXPECT_TRUE(missing->RunString().isEmpty());
}

TEST_F(MainTest, WindowModeOnStart)
{
    const struct {
        const char* what;
        std::optional<TaggedValue> stored;
        std::uint32_t type;
        bool on;
    } cases[] = {
        {"1", TaggedValue(1), reg::kTypeDword, true},
        {"text 1", TaggedValue("1"), reg::kTypeSz, true},
        {"0", TaggedValue(0), reg::kTypeDword, false},
        {"2", TaggedValue(2), reg::kTypeDword, false},
        {"missing", std::nullopt, reg::kTypeDword, false},
        {"too large for 16 bits", TaggedValue(65537), reg::kTypeDword, false},
        {"not a number", TaggedValue("uno"), reg::kTypeSz, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A store for each case keeps one case's value from being found by the "missing" case. It
        // is declared before the window, so its registry is still there when the window is
        // destroyed.
        Scratch local;
        local.createSettingsKey();
        // The "missing" case leaves the key without this value, which is not the same as having no
        // key.
        if (c.stored)
            local.store(gamesettings::kWindowMode, *c.stored, c.type);
        Main window(launcher_test::testServices(*local.registry, &shell), local.launcherFile());
        EXPECT_EQ(window.WindowModeOn(), c.on);
        EXPECT_EQ(button(window, "PicWin")->pictureName(), c.on ? "CHECK_ON" : "CHECK_OFF");
    }
}

TEST_F(MainTest, TogglingWindowModeTwiceWritesOneThenZero)
{
    // A click stores its result only when the key exists, so the key has to be created before the
    // box is clicked.
    scratch.createSettingsKey();
    scratch.store(gamesettings::kWindowMode, TaggedValue(0), reg::kTypeDword);
    auto window = makeMain(scratch.launcherFile());
    PictureButton* box = button(*window, "PicWin");

    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(window->WindowModeOn());
    EXPECT_EQ(box->pictureName(), "CHECK_ON");
    EXPECT_EQ(scratch.stored(gamesettings::kWindowMode), TaggedValue(1));

    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(window->WindowModeOn());
    EXPECT_EQ(box->pictureName(), "CHECK_OFF");
    EXPECT_EQ(scratch.stored(gamesettings::kWindowMode), TaggedValue(0));
}

TEST_F(MainTest, WindowModeWithoutKeyTogglesTheBoxButStoresNothing)
{
    auto window = makeMain(scratch.launcherFile());
    QTest::mouseClick(button(*window, "PicWin"), Qt::LeftButton);
    EXPECT_TRUE(window->WindowModeOn());
    EXPECT_EQ(button(*window, "PicWin")->pictureName(), "CHECK_ON");
    // The box follows the click although nothing could be stored, so the shown mode and the
    // registry may differ here.
    EXPECT_TRUE(scratch.stored(gamesettings::kWindowMode).isEmpty());
    // A file that was never created also reads as empty, so this holds whether or not the store
    // made one.
    EXPECT_TRUE(scratch.registryBytes().empty());
}

TEST_F(MainTest, AnyMouseButtonShowsThePressedLookButOnlyAClickActs)
{
    auto window = makeMain(scratch.launcherFile(fullTrailer()));
    const struct {
        const char* name;
        const char* down;
        const char* up;
    } buttons[] = {
        {"PicLaunchGame", "LAUNCH_CLICK", "LAUNCH_NORMAL"}, {"PicOptions", "OPT_CLICK", "OPT"},
        {"PicForums", "FORUM_DOWN", "FORUM_NORMAL"},        {"PicHome", "HOME_DOWN", "HOME_NORMAL"},
        {"PicClose", "PIC_CLOSE", "PIC_CLOSE_UP"},
    };
    // Each button is pressed and released with the right and then the middle mouse button, which
    // must change the look and nothing else.
    for (const auto& b : buttons) {
        for (const auto mouse : {Qt::RightButton, Qt::MiddleButton}) {
            SCOPED_TRACE(std::string(b.name) + (mouse == Qt::RightButton ? " right" : " middle"));
            PictureButton* target = button(*window, b.name);
            QTest::mousePress(target, mouse);
            EXPECT_EQ(target->pictureName(), b.down);
            // The button takes on the size of the picture it shows: PicForums shrinks from 70 to
            // 69 pixels in width while it is pressed.
            EXPECT_EQ(target->size(), launcherBitmap(b.down).size());
            QTest::mouseRelease(target, mouse);
            EXPECT_EQ(target->pictureName(), b.up);
        }
    }
    // After all ten presses no end was requested and no link opened, so only a left click triggers
    // a button's action.
    EXPECT_EQ(endRequests, 0);
    EXPECT_TRUE(shell.urls.empty());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainTest, CloseEndsTheLauncherAtOnce)
{
    auto window = makeMain(scratch.launcherFile());
    QTest::mouseClick(button(*window, "PicClose"), Qt::LeftButton);
    EXPECT_EQ(endRequests, 1);
}

TEST_F(MainTest, OptionsOpenModallyAndWriteNothingOnCancel)
{
    scratch.createSettingsKey();
    scratch.store(gamesettings::kMusicOnOff, TaggedValue(1), reg::kTypeDword);
    auto window = makeMain(scratch.launcherFile());
    // Taken after the window is built, so that anything written from here on, by opening or
    // cancelling the options, shows as a difference.
    const std::string before = scratch.registryBytes();

    bool modalAndVisible = false;
    bool played = false;
    // Runs inside the click on PicOptions, while the local variables it holds by reference are
    // still alive.
    runDialog = [&](QDialog& shown) {
        auto* dialog = qobject_cast<FrmOptions*>(&shown);
        // ASSERT_NE returns without a value and cannot be used in a function that returns int,
        // hence the check with an explicit return.
        EXPECT_NE(dialog, nullptr) << "the options dialog is run";
        if (!dialog)
            return 0;
        // The runner in makeMain shows nothing by itself, so the dialog has to be shown here
        // before it can be clicked.
        dialog->show();
        modalAndVisible = dialog->isModal() && dialog->isVisible();
        // The stored MusicOnOff of 1 has to arrive in the check box, which shows that the dialog
        // reads the same registry.
        EXPECT_TRUE(dialog->findChild<QWidget*>("ChkMusica")->property("checked").toBool());
        QTest::mouseClick(dialog->findChild<PictureButton*>("PicCancel"), Qt::LeftButton);
        played = !dialog->isVisible();
        return dialog->result();
    };
    QTest::mouseClick(button(*window, "PicOptions"), Qt::LeftButton);
    // If the dialog had never run, the unchanged registry below would prove nothing.
    ASSERT_TRUE(played) << "the options dialog was run and closed by Cancel";
    EXPECT_TRUE(modalAndVisible);
    EXPECT_EQ(scratch.registryBytes(), before);
    EXPECT_TRUE(window->isVisible());
}

// The game is a real program here; it writes down what it was given.
TEST_F(MainTest, PlayStartsTheGameInTheApplicationFolderAndCloses)
{
    // The recorder takes the name that the run string gives, Juego, in the folder where the
    // launcher looks for it.
    std::filesystem::copy_file(GAME_START_RECORDER, scratch.appFolder / "Juego");
    const auto record = scratch.root / "record.txt";
    // The started game inherits this variable, so it has to be set before the click.
    qputenv("GAME_START_RECORD", QByteArray::fromStdString(kestrova::utf8FromPath(record)));
    auto entries = fullTrailer();
    // Index 2 is the run string. The quotes must keep "dos palabras" together as one argument.
    entries[2].value = std::string("\\Juego kestrova.test 45210 \"dos palabras\" -x");
    const QString previousFolder = QDir::currentPath();

    auto window = makeMain(scratch.launcherFile(entries));
    ASSERT_TRUE(window->isVisible());
    QTest::mouseClick(button(*window, "PicLaunchGame"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(endRequests, 1);
    // Pressing Play moves the test process itself into the application folder, so the earlier
    // folder is restored right after this check.
    EXPECT_EQ(std::filesystem::current_path(), scratch.appFolder);
    QDir::setCurrent(previousFolder);

    const QString recorded = launcher_test::toQString(record);
    QElapsedTimer waited;
    waited.start();
    // The game runs as a separate process and writes its record some time after the click, so the
    // file is polled for up to 20 seconds. If it never appears, opening it below fails the test.
    while (!QFile::exists(recorded) && waited.elapsed() < 20000)
        QTest::qWait(50);
    QFile file(recorded);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    const QString folder = launcher_test::toQString(scratch.appFolder);
    // The backslash before Juego has become a path in the application folder, and what follows the
    // program name arrives as four arguments, the quoted one without its quotes.
    EXPECT_EQ(lines, (QStringList{"program=" + folder + "/Juego", "cwd=" + folder, "arg=kestrova.test",
                                  "arg=45210", "arg=dos palabras", "arg=-x"}));
}

TEST_F(MainTest, PlayWithEmptyRunStringStillCloses)
{
    const QString previousFolder = QDir::currentPath();
    auto window = makeMain(scratch.launcherFile());
    QTest::mouseClick(button(*window, "PicLaunchGame"), Qt::LeftButton);
    // Even with nothing to start, Play changes the folder, hides the window and asks for the end
    // once.
    EXPECT_EQ(std::filesystem::current_path(), scratch.appFolder);
    QDir::setCurrent(previousFolder);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(endRequests, 1);
}

} // namespace
