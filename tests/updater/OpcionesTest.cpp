/*
 * Drives the options dialog with simulated clicks and keys, and compares what it shows and writes
 * with the values in a recording registry. The fixture hands the dialog its registry, message
 * boxes and window mover through WindowServices, so a test can read back what was asked of each.
 * Tests open the dialog, reach its controls by object name, and then close it or leave by one of
 * its buttons. The dialog deletes itself on closing, so its pointer must not be used after that.
 */
#include "Opciones.h"
#include "PictureButton.h"
#include "RunningUnderWine.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace kestrova::updater;
using namespace kestrova::updater::testing;
using kestrova::PictureButton;
namespace gs = kestrova::gamesettings;
using Write = RecordingRegistry::Write;

namespace {

constexpr std::uint32_t dword = kestrova::reg::kTypeDword;

class OpcionesTest : public ::testing::Test {
protected:
    // Opens the dialog as the main window does; it deletes itself when closed.
    Opciones* open()
    {
        auto* dialog = new Opciones(client.path(), services());
        // Loading comes before showing and reports by its result whether the dialog may be shown
        // at all; a missing picture makes it false.
        EXPECT_TRUE(dialog->Form_Load());
        dialog->showCentred();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        return dialog;
    }
    template <typename T> static T* child(QWidget* dialog, const char* name)
    {
        // A wrong name and a wrong widget type both give null here, so the failure message carries
        // the name that was looked for.
        T* found = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The store and the message boxes of the test; window moves are counted.
    kestrova::WindowServices services()
    {
        kestrova::WindowServices services;
        // The dialog receives bare pointers to members of the fixture, so they must outlive any
        // use the dialog makes of them.
        services.registry = &registry;
        services.messages = &messages;
        // Counting stands in for the real move, so a press on the background starts no window drag
        // during the test.
        services.startWindowMove = [this](QWidget*) { ++moves; };
        return services;
    }
    static std::vector<bool> resolutions(QWidget* dialog)
    {
        std::vector<bool> selected;
        // The order of the names is the order of the stored numbers, which start at 1: a stored 2
        // gives {false, true, false}.
        for (const char* name : {"oppantalla0", "oppantalla1", "oppantalla2"})
            selected.push_back(child<QRadioButton>(dialog, name)->isChecked());
        return selected;
    }
    // The point is given because QTest otherwise clicks the centre, and in a check box or radio
    // button wider than its label the centre may lie outside the part that reacts.
    static void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, 5)); }
    // Clicks a picture button and lets the window close and go away.
    static void clickAndWaitGone(Opciones* dialog, const char* button)
    {
        // The QPointer turns null when the dialog is destroyed, which a plain pointer could not
        // show. The wait below keeps the event loop running, so a deletion put off until later can
        // take place.
        QPointer<Opciones> watch(dialog);
        click(child<PictureButton>(dialog, button));
        EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 10000))
            << "waited 10 s for the window to unload";
    }

    ClientFolder client;
    RecordingRegistry registry;
    RecordingMessages messages;
    int moves = 0;
};

TEST_F(OpcionesTest, ShowsItsSkinCutToShapeWithTheTitleOfTheOriginal)
{
    Opciones* dialog = open();
    EXPECT_EQ(dialog->windowTitle(), "Opciones del Juego");
    // The expected size is read from the background picture itself, so a picture of another size
    // needs no change here.
    EXPECT_EQ(dialog->size(), QImage(client.path("INIT/GRAFICOS/opcionbg.bmp")).size());
    EXPECT_FALSE(dialog->mask().isEmpty());
    EXPECT_FALSE(dialog->mask().contains(QPoint(1, 1))) << "the key-coloured corner is cut away";
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(child<QGroupBox>(dialog, "Resolucion")->title(), "Resolucion de Pantalla");
    EXPECT_EQ(child<QGroupBox>(dialog, "Sonido")->title(), "Opciones de Sonido");
    EXPECT_EQ(child<QRadioButton>(dialog, "oppantalla0")->text(), "800 x 600");
    EXPECT_EQ(child<QRadioButton>(dialog, "oppantalla1")->text(), "1024 x 768");
    EXPECT_EQ(child<QRadioButton>(dialog, "oppantalla2")->text(), "1280 x 1024");
    EXPECT_EQ(child<QCheckBox>(dialog, "musica")->text(), "Musica");
    EXPECT_EQ(child<QCheckBox>(dialog, "efectos")->text(), "Efectos de sonido");
    EXPECT_EQ(child<PictureButton>(dialog, "guardar")->pictureName(), "guardar0.bmp");
    EXPECT_EQ(child<PictureButton>(dialog, "Command1")->pictureName(), "cancelar0.bmp");
    dialog->close();
}

TEST_F(OpcionesTest, WithoutTheKeyShowsNothingAndSaveWritesOnlyTheSound)
{
    Opciones* dialog = open();
    // With no stored resolution no button is preselected. The dialog does not make up a default,
    // and the save below therefore has no resolution to write.
    EXPECT_EQ(resolutions(dialog), (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(child<QCheckBox>(dialog, "musica")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(dialog, "efectos")->isChecked());
    EXPECT_FALSE(registry.keyExists());

    clickAndWaitGone(dialog, "guardar");
    // An unchecked box is still an answer and is written as 0, while an unselected resolution is
    // left out altogether.
    EXPECT_EQ(registry.writes, (std::vector<Write>{{"MusicOnOff", dword, 0}, {"SoundOnOff", dword, 0}}));
    EXPECT_TRUE(registry.keyExists()) << "the first save creates the key";
}

TEST_F(OpcionesTest, LoadsAndSavesTheStoredResolution)
{
    struct Case {
        std::int32_t stored;
        std::vector<bool> shown;
    };
    // The numbers 1 to 3 each select one button. The values 0 and 9 lie outside that range on
    // either side and -1 is negative; all three select nothing.
    const Case cases[] = {{1, {true, false, false}},  {2, {false, true, false}},
                          {3, {false, false, true}},  {0, {false, false, false}},
                          {9, {false, false, false}}, {-1, {false, false, false}}};
    for (const Case& c : cases) {
        registry.store(gs::kResolution, c.stored);
        // The recording is emptied so that the comparison below sees the writes of this round's
        // save and nothing from the round before.
        registry.writes.clear();
        Opciones* dialog = open();
        EXPECT_EQ(resolutions(dialog), c.shown) << "Resolution " << c.stored;
        clickAndWaitGone(dialog, "guardar");
        std::vector<Write> expected{{"MusicOnOff", dword, 0}, {"SoundOnOff", dword, 0}};
        // A known number is written back together with ResolutionA as 0. A stored 3 gives four
        // writes, the last two being Resolution 3 and ResolutionA 0; a stored 9 gives the two
        // sound writes and stays 9 in the registry.
        if (c.stored >= 1 && c.stored <= 3) {
            expected.push_back({"Resolution", dword, c.stored});
            expected.push_back({"ResolutionA", dword, 0});
        }
        EXPECT_EQ(registry.writes, expected) << "Resolution " << c.stored;
        EXPECT_EQ(registry.read(gs::kResolution), c.stored) << "an unknown number stays as it was";
    }
}

TEST_F(OpcionesTest, SavesTheChoiceInTheOrderTheGameExpects)
{
    Opciones* dialog = open();
    click(child<QRadioButton>(dialog, "oppantalla0"));
    click(child<QCheckBox>(dialog, "musica"));
    clickAndWaitGone(dialog, "guardar");
    // Comparing whole vectors checks the sequence as well as the values. The first button is saved
    // as 1, not 0, because the stored numbers are one above the number in the button's name.
    EXPECT_EQ(registry.writes, (std::vector<Write>{{"MusicOnOff", dword, 1},
                                                   {"SoundOnOff", dword, 0},
                                                   {"Resolution", dword, 1},
                                                   {"ResolutionA", dword, 0}}));
}

TEST_F(OpcionesTest, CancelOrEscWritesNothingAndTheNextOpeningShowsTheStoredValues)
{
    registry.store(gs::kResolution, 2);
    registry.store(gs::kSoundOnOff, 1);
    const struct {
        const char* way;
        std::function<void(Opciones*)> leave;
    } ways[] = {
        {"Cancelar",
         [](Opciones* dialog) {
             auto* cancel = child<PictureButton>(dialog, "Command1");
             // Press and release are sent apart so that the pressed picture can be looked at in
             // between; the window leaves on the release.
             QTest::mousePress(cancel, Qt::LeftButton, {}, QPoint(5, 5));
             EXPECT_EQ(cancel->pictureName(), "cancelar1.bmp");
             QTest::mouseRelease(cancel, Qt::LeftButton, {}, QPoint(5, 5));
         }},
        // Esc reaches the window from the control that has the focus.
        {"Esc",
         [](Opciones* dialog) {
             QWidget* focused = child<QCheckBox>(dialog, "efectos");
             focused->setFocus();
             // Other keys leave the window open.
             QTest::keyClick(focused, Qt::Key_Return);
             // Escape with Shift held does not count as Esc, so the window must survive this key
             // and the Return before it.
             QTest::keyClick(focused, Qt::Key_Escape, Qt::ShiftModifier);
             EXPECT_TRUE(dialog->isVisible()) << "only Esc closes the window";
             QTest::keyClick(focused, Qt::Key_Escape);
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        registry.writes.clear();
        Opciones* dialog = open();
        // All three controls are moved away from what is stored: the resolution from 2 to 3, music
        // from off to on, effects from on to off. A value that slipped into the registry would
        // then show in the second opening.
        click(child<QRadioButton>(dialog, "oppantalla2"));
        click(child<QCheckBox>(dialog, "musica"));
        click(child<QCheckBox>(dialog, "efectos"));
        QPointer<Opciones> watch(dialog);
        w.leave(dialog);
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 10000))
            << "waited 10 s for the window to unload";
        EXPECT_TRUE(registry.writes.empty());

        // A new dialog is opened, so what it shows can come from the stored values but not from
        // the clicks made in the one before.
        dialog = open();
        EXPECT_EQ(resolutions(dialog), (std::vector<bool>{false, true, false}));
        EXPECT_FALSE(child<QCheckBox>(dialog, "musica")->isChecked());
        EXPECT_TRUE(child<QCheckBox>(dialog, "efectos")->isChecked());
        dialog->close();
    }
}

TEST_F(OpcionesTest, MusicStoredAsTextReadsAsOffAndIsReplacedByANumber)
{
    // The type of the stored value counts, not just its content: the text "1" is not converted to
    // the number 1. The box therefore starts unchecked, and saving puts the number 0 in place of
    // the text.
    registry.storeText(gs::kMusicOnOff, "1");
    Opciones* dialog = open();
    EXPECT_FALSE(child<QCheckBox>(dialog, "musica")->isChecked());
    clickAndWaitGone(dialog, "guardar");
    EXPECT_EQ(registry.read(gs::kMusicOnOff), 0);
}

TEST_F(OpcionesTest, ButtonsShowTheirPressedPictureUntilThePointerMovesAgain)
{
    if (kestrova::testing::runningUnderWine())
        GTEST_SKIP()
            << "wine: QTest moves the cursor with SetCursorPos, which under wine sends the window no "
               "WM_MOUSEMOVE (Windows sends one), so no hover is seen";
    Opciones* dialog = open();
    auto* save = child<PictureButton>(dialog, "guardar");
    // The right button changes the picture as the left one does, but it does not trigger a save,
    // so the dialog is still there for the checks that follow.
    QTest::mousePress(save, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(save->pictureName(), "guardar1.bmp");
    QTest::mouseRelease(save, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(save->pictureName(), "guardar1.bmp");
    // The target differs from the point of the press, so the pointer really moves. That movement
    // brings the normal picture back; the release alone did not.
    QTest::mouseMove(save, QPoint(6, 6));
    EXPECT_EQ(save->pictureName(), "guardar0.bmp");
    EXPECT_TRUE(registry.writes.empty()) << "a right-button press is no save";
    dialog->close();
}

TEST_F(OpcionesTest, OnlyTheBareBackgroundMovesTheWindow)
{
    Opciones* dialog = open();
    // The background answers to the right button too, not just the left.
    QTest::mousePress(child<PictureButton>(dialog, "picMainSkin"), Qt::RightButton, {}, QPoint(200, 340));
    EXPECT_EQ(moves, 1);
    // Qt passes a mouse press that a control ignores on to its parent. The count must stay at 1
    // here, which shows that presses on the group box, the check box and the button do not reach
    // the background's handler.
    QTest::mousePress(child<QGroupBox>(dialog, "Resolucion"), Qt::LeftButton, {}, QPoint(3, 60));
    QTest::mousePress(child<QCheckBox>(dialog, "musica"), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mousePress(child<PictureButton>(dialog, "guardar"), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(moves, 1);
    dialog->close();
}

TEST_F(OpcionesTest, AMissingPictureIsNamedAndTheWindowDoesNotOpen)
{
    QFile::remove(client.path("INIT/GRAFICOS/cancelar0.bmp"));
    // This dialog can live on the stack because it is not shown or closed, and closing is what
    // makes it delete itself.
    Opciones dialog(client.path(), services());
    EXPECT_FALSE(dialog.Form_Load());
    // One message is expected, naming the full path, so that the user can tell which file is
    // absent.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains(client.path("INIT/GRAFICOS/cancelar0.bmp")))
        << messages.shown[0].text.toStdString();
}

} // namespace

namespace {

// The check of the game's files is offered only where the program can run
// it, asks the main window for it, and writes nothing of the options.
TEST_F(OpcionesTest, TheFileCheckIsOfferedWhenItCanRunAndOnlyAsksForIt)
{
    Opciones* dialog = open();
    auto* group = child<QGroupBox>(dialog, "Archivos");
    EXPECT_FALSE(group->isVisible());
    // The offer can be switched on while the window is already open, and the group appears at
    // once.
    dialog->setFileCheckOffered(true);
    EXPECT_TRUE(group->isVisible());
    int asked = 0;
    // The lambda refers to a local counter, so the signal must not be raised after this test has
    // returned.
    QObject::connect(dialog, &Opciones::fullCheckRequested, [&asked] { ++asked; });
    click(child<QPushButton>(dialog, "comprobar"));
    EXPECT_EQ(asked, 1);
    // Asking for the check does not close the window; whoever receives the signal decides what
    // happens next.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(registry.writes.empty());
    dialog->close();
}

} // namespace
