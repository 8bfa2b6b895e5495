/*
 * Covers the picture-based windows from measurements to finished look: twips become pixels, a
 * PictureSource delivers pictures by name, a PictureButton shows one of them per mouse event, and
 * showShapedSkin cuts a window to the outline of its picture. The button and skin tests draw from
 * a source in memory, so names and sizes are known exactly, while FolderPictures is tested against
 * real files. Button tests show the window and wait until it is exposed before sending mouse
 * events.
 */
#include "SkinnedWindow.h"

#include "PictureButton.h"
#include "PictureSource.h"
#include "RunningUnderWine.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace kestrova;

namespace {

// Pictures kept in memory by name; every load is noted.
class MemoryPictures final : public PictureSource {
public:
    std::optional<QPixmap> load(const QString& name) const override
    {
        // Noted before the lookup, so failed loads appear in the list too.
        loads.push_back(name);
        const auto found = pictures.find(name);
        if (found == pictures.end())
            return std::nullopt;
        return found->second;
    }
    void add(const QString& name, QSize size, Qt::GlobalColor colour = Qt::red)
    {
        QPixmap picture(size);
        picture.fill(colour);
        pictures[name] = picture;
    }

    std::map<QString, QPixmap> pictures;
    // mutable because load is const in the interface and still has to record its calls.
    mutable std::vector<QString> loads;
};

TEST(TwipsToPixels, NearestPixelAtFifteenTwipsEach)
{
    // The cases sit on both sides of the turning point: 7/15 is below one half and gives 0, 8/15
    // is above it and gives 1, and negative counts mirror this. The last one is close to the top
    // of int: adding 7 to 2147483640 gives 2147483647, the largest value that fits.
    const struct {
        int twips;
        int pixels;
    } cases[] = {
        {0, 0},      {7, 0},      {8, 1},       {15, 1}, {22, 1},  {23, 2},   {1710, 114},
        {5790, 386}, {7170, 478}, {13640, 909}, {-7, 0}, {-8, -1}, {-23, -2}, {2147483640, 143165576}};
    for (const auto& c : cases)
        EXPECT_EQ(twipsToPixels(c.twips), c.pixels) << c.twips << " twips";
    // No count of twips lies halfway between two pixels, so rounding to the
    // nearest needs no rule for halves: the two ways the windows rounded
    // before agree with it everywhere.
    for (int twips = -30000; twips <= 30000; ++twips) {
        ASSERT_EQ(twipsToPixels(twips), qRound(twips / 15.0)) << twips;
        // Integer division cuts toward zero, so adding 7 rounds correctly only from zero up: for
        // -8 it would give -1/15, which is 0, where the nearest pixel is -1.
        if (twips >= 0) {
            ASSERT_EQ(twipsToPixels(twips), (twips + 7) / 15) << twips;
        }
    }
    // The last two numbers are width and height, not a far corner: 8535/15 is 569 and 4215/15 is
    // 281.
    EXPECT_EQ(twipsRect(720, 2400, 8535, 4215), QRect(48, 160, 569, 281));
}

TEST(PictureButtonLook, EachEventShowsItsPictureAndTheClickActs)
{
    MemoryPictures pictures;
    // The width grows with the number of pictures already stored, from 10 for n.bmp to 14 for
    // c.bmp, so a size check tells which picture is shown.
    for (const char* name : {"n.bmp", "h.bmp", "p.bmp", "r.bmp", "c.bmp"})
        pictures.add(QString::fromLatin1(name), QSize(10 + static_cast<int>(pictures.pictures.size()), 8));
    int actions = 0;
    // The order of declaration matters. The button is destroyed before its parent window, which
    // would otherwise try to delete an object on the stack, and the pictures outlive both because
    // the button loads from them at each event.
    QWidget window;
    PictureButton button(&window, "boton", {3, 4}, pictures,
                         {.normal = "n.bmp",
                          .hover = "h.bmp",
                          .pressed = "p.bmp",
                          .released = "r.bmp",
                          .clicked = "c.bmp",
                          .action = [&] { ++actions; }});
    EXPECT_EQ(button.objectName(), "boton");
    EXPECT_EQ(button.pos(), QPoint(3, 4));
    ASSERT_TRUE(button.showNormal());
    EXPECT_EQ(button.pictureName(), "n.bmp");
    EXPECT_EQ(button.size(), pictures.pictures["n.bmp"].size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // A right press and release still change the picture, but they must neither show the click
    // picture nor run the action.
    QTest::mousePress(&button, Qt::RightButton, {}, QPoint(2, 2));
    EXPECT_EQ(button.pictureName(), "p.bmp");
    QTest::mouseRelease(&button, Qt::RightButton, {}, QPoint(2, 2));
    EXPECT_EQ(button.pictureName(), "r.bmp");
    EXPECT_EQ(actions, 0) << "only the left button clicks";

    // mouseClick sends a press and a release, so the button passes through p.bmp before it ends on
    // c.bmp. Together with the right press above, that makes the two loads of p.bmp counted at the
    // end.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(button.pictureName(), "c.bmp");
    EXPECT_EQ(button.size(), pictures.pictures["c.bmp"].size());
    EXPECT_EQ(actions, 1);
    // A picture is read again at every event.
    EXPECT_EQ(std::count(pictures.loads.begin(), pictures.loads.end(), "p.bmp"), 2);
}

TEST(PictureButtonLook, ThePointerOverTheButtonShowsTheHoverPicture)
{
    if (kestrova::testing::runningUnderWine())
        GTEST_SKIP()
            << "wine: QTest moves the cursor with SetCursorPos, which under wine sends the window no "
               "WM_MOUSEMOVE (Windows sends one), so no hover is seen";
    MemoryPictures pictures;
    pictures.add("n.bmp", {10, 8});
    pictures.add("h.bmp", {11, 8});
    QWidget window;
    PictureButton button(&window, "boton", {3, 4}, pictures, {.normal = "n.bmp", .hover = "h.bmp"});
    ASSERT_TRUE(button.showNormal());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseMove(&button, QPoint(2, 2));
    EXPECT_EQ(button.pictureName(), "h.bmp");
    EXPECT_EQ(button.size(), QSize(11, 8));
}

TEST(PictureButtonLook, AnEmptyNameKeepsThePictureAndAMissingClickPictureStopsTheAction)
{
    MemoryPictures pictures;
    pictures.add("n.bmp", {12, 6});
    pictures.add("p.bmp", {14, 6});
    int actions = 0;
    QWidget window;
    PictureButton button(&window, "boton", {0, 0}, pictures,
                         {.normal = "n.bmp", .pressed = "p.bmp", .action = [&] { ++actions; }});
    // The window owns this button and deletes it. It stands at x 40, clear of the first button,
    // which is at most 14 pixels wide.
    auto* missing =
        new PictureButton(&window, "falta", {40, 0}, pictures,
                          {.normal = "n.bmp", .clicked = "no-existe.bmp", .action = [&] { ++actions; }});
    ASSERT_TRUE(button.showNormal());
    ASSERT_TRUE(missing->showNormal());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseMove(&button, QPoint(1, 1));
    EXPECT_EQ(button.pictureName(), "n.bmp") << "no hover picture: unchanged";
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(button.pictureName(), "p.bmp") << "no release or click picture: the pressed one stays";
    EXPECT_EQ(actions, 1);

    // An empty click name lets the action run, as the first button showed, but a name that cannot
    // be loaded stops it, so the count stays at 1. The picture stays too, because this button has
    // no pressed or released picture.
    QTest::mouseClick(missing, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(missing->pictureName(), "n.bmp");
    EXPECT_EQ(actions, 1) << "the action waits for its picture";
    EXPECT_FALSE(missing->showPicture("tampoco.bmp"));
}

TEST(FolderPictures, ReadsByContentTellsFailuresAndCanGiveUp)
{
    QTemporaryDir folder;
    QImage picture(5, 4, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(folder.filePath("a.bmp"), "PNG")); // the content decides, not the name
    std::vector<QString> failures;
    FolderPictures pictures(folder.path(), [&](const QString& path) { failures.push_back(path); });
    EXPECT_EQ(pictures.path("a.bmp"), folder.path() + "/a.bmp");
    ASSERT_TRUE(pictures.load("a.bmp"));
    EXPECT_EQ(pictures.load("a.bmp")->size(), QSize(5, 4));
    EXPECT_FALSE(pictures.load("b.bmp"));
    EXPECT_TRUE(pictures.load("a.bmp")) << "a failure alone changes nothing";
    EXPECT_EQ(failures, (std::vector<QString>{folder.filePath("b.bmp")}));

    // The earlier failure on b.bmp already counts: from here even a.bmp, which loaded a moment
    // ago, is refused, and the failure callback is not called again.
    pictures.giveUpAfterFailure();
    EXPECT_FALSE(pictures.load("a.bmp")) << "after a failure it reads no more";
    EXPECT_FALSE(pictures.load("b.bmp"));
    EXPECT_EQ(failures.size(), 1u) << "and says nothing more";

    ResourcePictures none(QStringLiteral(":/no-such-prefix/"));
    EXPECT_FALSE(none.load("x.bmp"));
}

TEST(SkinnedWindow, ShapedSkinSizesAndCutsTheWindow)
{
    // A 6 x 4 picture whose left column is key colour.
    QImage pixels(6, 4, QImage::Format_RGB32);
    pixels.fill(qRgb(90, 60, 30));
    // Pure green is the key colour to cut away. The remaining pixels span x 1 to 5 and y 0 to 3;
    // moved by one each way they give the mask expected below, starting at 2,1 and 5 wide by 4
    // high. Its last column and row fall outside the 6 x 4 window.
    for (int y = 0; y < 4; ++y)
        pixels.setPixel(0, y, qRgb(0, 255, 0));
    MemoryPictures pictures;
    pictures.pictures["fondo.bmp"] = QPixmap::fromImage(pixels);

    QWidget window;
    auto* skin = new PictureButton(&window);
    ASSERT_TRUE(showShapedSkin(window, *skin, pictures, "fondo.bmp"));
    EXPECT_EQ(window.size(), QSize(6, 4));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the size is fixed";
    EXPECT_EQ(skin->pictureName(), "fondo.bmp");
    // Crear_Region's outline: the non-key pixels moved one right and one down.
    EXPECT_EQ(window.mask(), QRegion(2, 1, 5, 4));
    // The skin shows the picture itself where the outline lets it through.
    EXPECT_EQ(skin->picture().toImage().pixel(3, 2) & 0xFFFFFF, qRgb(90, 60, 30) & 0xFFFFFF);

    // When the picture cannot be loaded, the window must keep its size and get no mask.
    QWidget untouched;
    untouched.resize(30, 20);
    auto* other = new PictureButton(&untouched);
    EXPECT_FALSE(showShapedSkin(untouched, *other, pictures, "falta.bmp"));
    EXPECT_EQ(untouched.size(), QSize(30, 20));
    EXPECT_TRUE(untouched.mask().isEmpty());
}

TEST(SkinnedWindow, CentresOnTheScreen)
{
    QWidget window;
    window.resize(300, 200);
    centreOnScreen(window);
    // The available geometry leaves out areas such as task bars, so the window is centred in the
    // usable part of the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window.geometry().center(), screen.center());
}

} // namespace
