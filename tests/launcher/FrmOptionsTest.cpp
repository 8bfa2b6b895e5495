/*
 * Checks the launcher's options dialog against a scratch registry: what its controls show after
 * loading, what Apply stores and in which order, and that Cancel and Close leave the stored data
 * as it was. Where a test needs stored values, it writes them before building the dialog, because
 * the controls are expected to show them straight after construction. Controls are found by object
 * name, then read into one comparable value or driven with simulated mouse events. The registry is
 * afterwards compared value by value or as one block of bytes. The last two tests cover button
 * pictures and window layout.
 */
#include "FrmOptions.h"

#include "ForwardingRegistry.h"
#include "LauncherTestSupport.h"
#include "PictureButton.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

using namespace kestrova;
using namespace kestrova::launcher;
using launcher_test::Scratch;

namespace {

// What the controls show, compared as one value.
struct Shown {
    bool music = false;
    bool sound = false;
    int resolution = 0; // 0: none selected
    QString id;
    // The defaults describe the dialog's starting state, first colour option selected and nothing
    // else set, so an empty {} in the tables means that nothing was loaded.
    bool color1 = true;
    bool color2 = false;

    bool operator==(const Shown&) const = default;
};

// GoogleTest prints a mismatch through this operator. The two colour flags stand side by side, so
// a default value ends in "colour 10".
std::ostream& operator<<(std::ostream& out, const Shown& s)
{
    return out << "music " << s.music << " sound " << s.sound << " resolution " << s.resolution << " id '"
               << s.id.toStdString() << "' colour " << s.color1 << s.color2;
}

// ASSERT_NE cannot be used in a function that returns a value, so a missing control is reported by
// name here and the null pointer still goes back to the caller. Callers dereference it at once, so
// the name and T must match a child of the dialog.
template <typename T> T* control(FrmOptions& dialog, const char* name)
{
    T* found = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

Shown shown(FrmOptions& dialog)
{
    Shown s;
    s.music = control<QCheckBox>(dialog, "ChkMusica")->isChecked();
    s.sound = control<QCheckBox>(dialog, "ChkSonido")->isChecked();
    const char* names[] = {"OptRes1", "OptRes2", "OptRes3"};
    int selected = 0;
    for (int i = 0; i < 3; ++i) {
        if (control<QRadioButton>(dialog, names[i])->isChecked()) {
            // The first checked button stores its position from 1 and a further one turns that
            // into -1. With OptRes1 and OptRes3 both checked, i = 0 gives 1 and i = 2 gives -1,
            // which equals no expected value.
            s.resolution = s.resolution == 0 ? i + 1 : -1; // -1: more than one selected
            ++selected;
        }
    }
    s.id = control<QLineEdit>(dialog, "TxtID")->text();
    s.color1 = control<QRadioButton>(dialog, "OptColor1")->isChecked();
    s.color2 = control<QRadioButton>(dialog, "OptColor2")->isChecked();
    return s;
}

// Sends a left press and release to the middle of the control. The ASSERT leaves only this helper,
// so after a missing control the calling test still runs on.
void click(FrmOptions& dialog, const char* name)
{
    QWidget* target = dialog.findChild<QWidget*>(QString::fromLatin1(name));
    ASSERT_NE(target, nullptr) << name;
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() / 2, target->height() / 2));
}

using Stored = std::vector<std::tuple<std::string, TaggedValue, std::uint32_t>>;
constexpr auto kDword = reg::kTypeDword;
constexpr auto kSz = reg::kTypeSz;

// Each case gets its own Scratch and dialog, so no value carries over. The dialog is never shown
// here: loading has to be complete once the constructor returns.
TEST(FrmOptions, LoadOptionsTable)
{
    const Stored all = {{"MusicOnOff", 1, kDword},
                        {"SoundOnOff", 1, kDword},
                        {"Resolution", 3, kDword},
                        {"ID", "jugador", kSz},
                        {"ColorDepth", 1, kDword}};
    // The table fixes how far loading gets. Without a usable MusicOnOff nothing else is loaded,
    // even if the rest is stored; without SoundOnOff only the music box is set. Text "1" selects
    // the first resolution but "02" selects none, while the number 2 selects the second.
    // ColorDepth 1 moves the selection to the second colour, and 5 or plain text leaves it on the
    // first. The ID case passes an explicit length of 4 on both sides, because a plain literal
    // would end at the zero.
    const struct {
        const char* what;
        bool key;
        Stored stored;
        Shown expected;
    } cases[] = {
        {"no key", false, {}, {}},
        {"key without values", true, {}, {}},
        {"every value stored", true, all, {true, true, 3, "jugador", false, true}},
        {"MusicOnOff missing",
         true,
         {{"SoundOnOff", 1, kDword}, {"Resolution", 2, kDword}, {"ID", "x", kSz}, {"ColorDepth", 1, kDword}},
         {}},
        {"MusicOnOff not a number", true, {{"MusicOnOff", "sí", kSz}, {"SoundOnOff", 1, kDword}}, {}},
        {"SoundOnOff missing loads only the music box",
         true,
         {{"MusicOnOff", 1, kDword}, {"Resolution", 2, kDword}, {"ColorDepth", 1, kDword}},
         {true, false, 0, "", true, false}},
        {"Resolution number 2",
         true,
         {{"MusicOnOff", 0, kDword}, {"SoundOnOff", 0, kDword}, {"Resolution", 2, kDword}},
         {false, false, 2, "", true, false}},
        {"Resolution text 02",
         true,
         {{"MusicOnOff", 0, kDword}, {"SoundOnOff", 0, kDword}, {"Resolution", "02", kSz}},
         {false, false, 0, "", true, false}},
        {"Resolution text 1",
         true,
         {{"MusicOnOff", 0, kDword}, {"SoundOnOff", 0, kDword}, {"Resolution", "1", kSz}},
         {false, false, 1, "", true, false}},
        {"ColorDepth 5",
         true,
         {{"MusicOnOff", 0, kDword}, {"SoundOnOff", 0, kDword}, {"ColorDepth", 5, kDword}},
         {false, false, 0, "", true, false}},
        {"ColorDepth text",
         true,
         {{"MusicOnOff", 0, kDword}, {"SoundOnOff", 0, kDword}, {"ColorDepth", "alto", kSz}},
         {false, false, 0, "", true, false}},
        {"MusicOnOff 2 and text 1",
         true,
         {{"MusicOnOff", 2, kDword}, {"SoundOnOff", "1", kSz}},
         {true, true, 0, "", true, false}},
        {"ID with its terminating zero",
         true,
         {{"MusicOnOff", 0, kDword}, {"SoundOnOff", 0, kDword}, {"ID", std::string("abc\0", 4), kSz}},
         {false, false, 0, QString::fromUtf8("abc\0", 4), true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        // An absent key and an existing key without values are separate cases, so the key is
        // created only on request.
        if (c.key)
            scratch.createSettingsKey();
        for (const auto& [name, value, type] : c.stored)
            scratch.store(name, value, type);
        FrmOptions dialog(launcher_test::testServices(*scratch.registry));
        EXPECT_EQ(shown(dialog), c.expected);
    }
}

// No control is touched between loading and Apply, so the expected values are the loaded state
// written back in normal form: MusicOnOff 2 loads as checked and is stored as 1. In the first case
// no resolution is selected after loading, and the stored Resolution 2 stays as it was.
TEST(FrmOptions, ApplyWritesWhatTheControlsShow)
{
    const struct {
        const char* what;
        Stored stored;
        Stored expected;
    } cases[] = {
        {"MusicOnOff missing: starting state written",
         {{"SoundOnOff", 1, kDword}, {"Resolution", 2, kDword}, {"ID", "x", kSz}, {"ColorDepth", 1, kDword}},
         {{"ID", "", kSz},
          {"Resolution", 2, kDword},
          {"ColorDepth", 0, kDword},
          {"MusicOnOff", 0, kDword},
          {"SoundOnOff", 0, kDword}}},
        {"ColorDepth 5 written as 0",
         {{"MusicOnOff", 1, kDword}, {"SoundOnOff", 0, kDword}, {"ColorDepth", 5, kDword}},
         {{"ColorDepth", 0, kDword}, {"MusicOnOff", 1, kDword}, {"SoundOnOff", 0, kDword}}},
        {"MusicOnOff 2 written as 1",
         {{"MusicOnOff", 2, kDword}, {"SoundOnOff", "1", kSz}, {"Resolution", 1, kDword}, {"ID", "Ana", kSz}},
         {{"ID", "Ana", kSz},
          {"Resolution", 1, kDword},
          {"ResolutionA", 0, kDword},
          {"MusicOnOff", 1, kDword},
          {"SoundOnOff", 1, kDword}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        scratch.createSettingsKey();
        for (const auto& [name, value, type] : c.stored)
            scratch.store(name, value, type);
        FrmOptions dialog(launcher_test::testServices(*scratch.registry));
        // show() returns at once, unlike exec(), so the test can go on to click. It also gives the
        // later isVisible() check its meaning, since a dialog that was never shown is invisible
        // anyway.
        dialog.show();
        click(dialog, "PicApply");
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
        // Only the listed names are compared. A value missing from the list, such as Resolution in
        // the second case, is not checked either way.
        for (const auto& [name, value, type] : c.expected) {
            SCOPED_TRACE(name);
            EXPECT_EQ(scratch.stored(name), value);
        }
    }
}

// No settings key is created here. Apply must still close the dialog as accepted, and must not
// create the key on its own, which would leave bytes in the registry.
TEST(FrmOptions, ApplyWithoutKeyWritesNothing)
{
    Scratch scratch;
    FrmOptions dialog(launcher_test::testServices(*scratch.registry));
    dialog.show();
    click(dialog, "PicApply");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(scratch.registryBytes().empty());
}

// The real store, noting the order of the writes.
class WriteOrder final : public ForwardingRegistry {
public:
    using ForwardingRegistry::ForwardingRegistry;
    // The name is noted before the call is forwarded, so the list shows attempted writes whatever
    // the store returns.
    std::int32_t setValue(RegKey key, std::string_view name, std::uint32_t type, const char* data,
                          std::uint32_t size) override
    {
        // Builds an owned string, because the view is only good for as long as the caller's
        // buffer.
        names.emplace_back(name);
        return ForwardingRegistry::setValue(key, name, type, data, size);
    }

    // In call order with repeats kept, so comparing the whole list also catches an extra or
    // doubled write.
    std::vector<std::string> names;
};

TEST(FrmOptions, ApplyWritesInItsOrderAndKeepsOneResolution)
{
    Scratch scratch;
    scratch.createSettingsKey();
    for (const auto& [name, value, type] :
         Stored{{"MusicOnOff", 0, kDword}, {"SoundOnOff", 1, kDword}, {"Resolution", 1, kDword}}) {
        scratch.store(name, value, type);
    }
    // Declared between scratch and the dialog, so it is destroyed after the dialog that writes
    // through it and before the registry it forwards to.
    WriteOrder order(*scratch.registry);
    FrmOptions dialog(launcher_test::testServices(order));
    dialog.show();
    EXPECT_EQ(shown(dialog).resolution, 1);
    click(dialog, "OptRes3");
    // OptRes1 was selected before the click. A result of 3 rather than -1 shows that choosing the
    // third button cleared the first.
    EXPECT_EQ(shown(dialog).resolution, 3);
    click(dialog, "ChkMusica");
    click(dialog, "OptColor2");
    control<QLineEdit>(dialog, "TxtID")->setText(QString::fromUtf8("Señor"));
    click(dialog, "PicApply");

    // This is the full sequence. ResolutionA and ColorDepth were not stored beforehand, yet both
    // are written, and SoundOnOff is written although its box was not touched.
    EXPECT_EQ(order.names, (std::vector<std::string>{"ID", "Resolution", "ResolutionA", "ColorDepth",
                                                     "MusicOnOff", "SoundOnOff"}));
    EXPECT_EQ(scratch.stored("ID"), TaggedValue("Señor"));
    EXPECT_EQ(scratch.stored("Resolution"), TaggedValue(3));
    EXPECT_EQ(scratch.stored("ResolutionA"), TaggedValue(0));
    EXPECT_EQ(scratch.stored("ColorDepth"), TaggedValue(1));
    EXPECT_EQ(scratch.stored("MusicOnOff"), TaggedValue(1));
    EXPECT_EQ(scratch.stored("SoundOnOff"), TaggedValue(1));
}

// Both ways out are tested with edits pending, so a dialog that stored changes as they were made
// would fail here too.
TEST(FrmOptions, CancelAndCloseWriteNothing)
{
    for (const char* closer : {"PicCancel", "PicClose"}) {
        SCOPED_TRACE(closer);
        Scratch scratch;
        scratch.createSettingsKey();
        scratch.store("MusicOnOff", 1, kDword);
        scratch.store("SoundOnOff", 0, kDword);
        // Taken after the setup writes, so any later difference comes from the dialog.
        const std::string before = scratch.registryBytes();
        {
            // The inner block destroys the dialog before the bytes are compared, which also covers
            // a write made during destruction.
            FrmOptions dialog(launcher_test::testServices(*scratch.registry));
            dialog.show();
            click(dialog, "ChkMusica");
            click(dialog, "OptRes2");
            control<QLineEdit>(dialog, "TxtID")->setText("cambiado");
            click(dialog, closer);
            // Rejected is 0, which is also the result of a dialog nobody has answered. The
            // visibility check that follows is what shows that the click closed it.
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            EXPECT_FALSE(dialog.isVisible());
        }
        EXPECT_EQ(scratch.registryBytes(), before);
        FrmOptions again(launcher_test::testServices(*scratch.registry));
        // A second dialog shows the stored values, music on and sound off, and none of the
        // discarded edits.
        EXPECT_EQ(shown(again), (Shown{true, false, 0, "", true, false}));
    }
}

// The picture follows a press of the right or middle button as well, while the dialog stays open
// because neither of them triggers the button's action.
TEST(FrmOptions, PressedLooksForAnyMouseButton)
{
    Scratch scratch;
    FrmOptions dialog(launcher_test::testServices(*scratch.registry));
    dialog.show();
    auto* apply = control<PictureButton>(dialog, "PicApply");
    auto* cancel = control<PictureButton>(dialog, "PicCancel");
    auto* close = control<PictureButton>(dialog, "PicClose");

    QTest::mousePress(apply, Qt::RightButton);
    EXPECT_EQ(apply->pictureName(), "APPLY_DOWN");
    QTest::mouseRelease(apply, Qt::RightButton);
    EXPECT_EQ(apply->pictureName(), "APPLY_NORMAL");

    QTest::mousePress(close, Qt::MiddleButton);
    EXPECT_EQ(close->pictureName(), "PIC_CLOSE");
    QTest::mouseRelease(close, Qt::MiddleButton);
    EXPECT_EQ(close->pictureName(), "PIC_CLOSE_UP");

    // Cancel has no released look: it keeps its pressed picture.
    QTest::mousePress(cancel, Qt::RightButton);
    QTest::mouseRelease(cancel, Qt::RightButton);
    EXPECT_EQ(cancel->pictureName(), "CANCEL_DOWN");
    // By now all three buttons have been pressed and released with a button other than the left
    // one.
    EXPECT_TRUE(dialog.isVisible());
}

TEST(FrmOptions, BorderlessModalWindowWithControlsInPlace)
{
    Scratch scratch;
    FrmOptions dialog(launcher_test::testServices(*scratch.registry));
    EXPECT_EQ(dialog.size(), QSize(385, 478));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    const struct {
        const char* name;
        QRect geometry; // relative to the window
    } controls[] = {
        {"TxtID", {140, 135, 181, 21}},   {"PicOp1", {33, 240, 16, 16}},
        {"PicOp2", {140, 240, 16, 16}},   {"PicOp3", {255, 240, 16, 16}},
        {"OptColor1", {30, 320, 16, 16}}, {"OptColor2", {143, 320, 16, 13}},
        {"ChkSonido", {35, 397, 11, 16}}, {"ChkMusica", {143, 397, 12, 16}},
        {"PicApply", {110, 445, 74, 22}}, {"PicCancel", {190, 445, 74, 22}},
        {"PicClose", {355, 10, 16, 15}},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget* w = dialog.findChild<QWidget*>(QString::fromLatin1(c.name));
        // Has to be an ASSERT, because the next line dereferences the pointer.
        ASSERT_NE(w, nullptr);
        // A widget's own position is relative to its parent. Mapping its origin to the dialog
        // gives window coordinates even for a control nested inside a container.
        EXPECT_EQ(QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size()), c.geometry);
    }
}

} // namespace
