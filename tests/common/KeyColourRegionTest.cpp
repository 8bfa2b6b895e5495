// What a player sees of a skinned window: a real window under the X server,
// read back from the screen.
#include "KeyColourRegion.h"
#include "RunningUnderWine.h"
#include "SkinForm.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

using namespace kestrova;

namespace {

// A fresh wine prefix on a loaded machine takes longer than Qt's default 5 s to show a window.
constexpr int kExposeDeadlineMs = 20000;

constexpr QRgb kKey = 0xFF00FF00;
constexpr QRgb kDesk = 0xFF2040C0; // the window lying beneath
constexpr QRgb kPaint = 0xFFC02020;

/// '.' key green, '#' the window's paint, 'w' white, 'g' one step off green.
QImage imageFrom(const std::vector<const char*>& rows)
{
    QImage image(static_cast<int>(strlen(rows.front())), static_cast<int>(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const char c = rows[y][x];
            image.setPixel(x, y, c == '.' ? kKey : c == 'w' ? 0xFFFFFFFF : c == 'g' ? 0xFF00FE00 : kPaint);
        }
    return image;
}

std::unique_ptr<QWidget> plainWindow(QRgb colour, QRect geometry)
{
    auto window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(colour));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->setGeometry(geometry);
    return window;
}

/// Each test of this file draws in a screen area of its own, away from the
/// corner other programs' windows open in, since CTest runs tests side by
/// side on one X server.
int screenSlot()
{
    static const std::vector<std::string> tests = {
        "CrearRegionShowsThePictureMovedOnePixel", "WithoutRegionTheWindowShowsWhole",
        "ApplySkinRegionShowsTheNonKeyPixelsOfThePicture", "ApplySkinRegionOnAKeyOnlyPictureShowsNothing"};
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const auto found = std::find(tests.begin(), tests.end(), name);
    return found == tests.end() ? 0 : static_cast<int>(found - tests.begin());
}

class KeyColourRegionOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // On Windows (and under wine) the mask becomes a window region that the screen shows.
        if (QGuiApplication::platformName() != "xcb" && QGuiApplication::platformName() != "windows")
            GTEST_SKIP() << "needs a real screen: an X server (run under xvfb-run) or Windows";
        if (kestrova::testing::runningUnderWine())
            GTEST_SKIP() << "wine: in a fresh prefix under ctest the test windows are not reported exposed "
                            "within 20 s (they were when run by hand); the wine end-to-end test checks the "
                            "region on its screenshot instead";
        const QPoint corner(1000, 40 + 220 * screenSlot());
        m_at = corner + QPoint(40, 30);
        m_desk = plainWindow(kDesk, QRect(corner, QSize(200, 160)));
        m_desk->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_desk.get(), kExposeDeadlineMs));
    }

    /// Every pixel of the screen in `area` is `expected(x, y)` or, where that
    /// gives 0, the window beneath. The screen is read again until it is, or
    /// a few seconds have passed: a busy X server draws late.
    void expectScreen(const QRect& area, const std::function<QRgb(int, int)>& expected)
    {
        const auto want = [&](int x, int y) { return expected(x, y) ? expected(x, y) : kDesk; };
        QImage shot;
        for (int attempt = 0; attempt < 30; ++attempt) {
            QTest::qWait(100);
            shot = QGuiApplication::primaryScreen()
                       ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32);
            bool same = true;
            for (int y = 0; y < shot.height() && same; ++y)
                for (int x = 0; x < shot.width() && same; ++x)
                    same = shot.pixel(x, y) == want(x, y);
            if (same)
                return;
        }
        int wrong = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != want(x, y) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << shot.pixel(x, y)
                                  << ", expected " << want(x, y);
        EXPECT_EQ(wrong, 0);
    }

    QPoint m_at;
    std::unique_ptr<QWidget> m_desk;
};

TEST_F(KeyColourRegionOnScreen, CrearRegionShowsThePictureMovedOnePixel)
{
    const QImage picture = imageFrom({"..##..##", ".######.", "##....##", "#g.....#", "........"});
    auto window = plainWindow(kPaint, QRect(m_at, picture.size()));
    applyWindowRegion(window.get(), Crear_Region(picture));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kExposeDeadlineMs));

    // A pixel shows where the picture one up and one left is not key green:
    // the top row and the left column never show.
    expectScreen(window->geometry(), [&](int x, int y) -> QRgb {
        return x >= 1 && y >= 1 && picture.pixel(x - 1, y - 1) != kKey ? kPaint : 0;
    });
}

TEST_F(KeyColourRegionOnScreen, WithoutRegionTheWindowShowsWhole)
{
    const QImage picture = imageFrom({"....", "...."});
    EXPECT_FALSE(Crear_Region(picture).has_value());
    auto window = plainWindow(kPaint, QRect(m_at, QSize(12, 6)));
    window->setMask(QRegion(0, 0, 2, 2));
    applyWindowRegion(window.get(), Crear_Region(picture));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kExposeDeadlineMs));
    expectScreen(window->geometry(), [](int, int) { return kPaint; });
}

TEST_F(KeyColourRegionOnScreen, ApplySkinRegionShowsTheNonKeyPixelsOfThePicture)
{
    // White is the key here, taken from the top-left pixel; green is painted.
    const QImage picture = imageFrom({"ww#..#ww", "w######w", "##w..w##", "wwwwwwww", "#gwwwww#"});
    auto window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    window->move(m_at);
    window->resize(50, 50);
    auto* holder = new QLabel(window.get());
    holder->setPixmap(QPixmap::fromImage(picture));
    holder->resize(3, 3);

    quint32 key = 0;
    ASSERT_TRUE(SkinForm::ApplySkinRegion(window.get(), holder, key));
    EXPECT_EQ(key, 0xFFFFFFu);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), picture.size());
    EXPECT_EQ(holder->size(), picture.size());
    EXPECT_TRUE(holder->pixmap().isNull());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kExposeDeadlineMs));

    expectScreen(QRect(m_at, picture.size()), [&](int x, int y) -> QRgb {
        return picture.pixel(x, y) == 0xFFFFFFFF ? 0 : picture.pixel(x, y);
    });
}

TEST_F(KeyColourRegionOnScreen, ApplySkinRegionOnAKeyOnlyPictureShowsNothing)
{
    const QImage picture = imageFrom({"......", "......", "......"});
    auto window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    window->move(m_at);
    auto* holder = new QLabel(window.get());
    holder->setPixmap(QPixmap::fromImage(picture));

    quint32 key = 0x00FF00;
    ASSERT_TRUE(SkinForm::ApplySkinRegion(window.get(), holder, key));
    EXPECT_EQ(key, 0x00FF00u);
    EXPECT_TRUE(window->isVisible());
    expectScreen(QRect(m_at, picture.size()), [](int, int) -> QRgb { return 0; });
}

TEST(KeyColourRegion, RegionInOneStepEqualsOneUnionPerRun)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, ((x * 7 + y * 3) % 11 < 4 || (y / 8) % 2) ? kKey : kPaint);
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    const auto rects = crearRegionRects(pixels.width(), pixels.height(), pixelReaderFor(pixels));
    ASSERT_TRUE(rects.has_value());
    QRegion united;
    for (const RegionRect& r : *rects)
        united += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    const QRegion inOneStep = regionFromRects(*rects);
    EXPECT_EQ(inOneStep, united);
    EXPECT_TRUE(inOneStep.xored(united).isEmpty());
}

TEST(KeyColourRegion, ScanlinesReadAsThePixelReaderReads)
{
    QImage picture(37, 23, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, (x * 5 + y * 11) % 7 < 3 ? kKey : qRgb(x * 7, y * 11, (x + y) * 3));
    // Narrower than, as wide as and wider than the picture; taller too.
    for (const int width : {20, 37, 45}) {
        for (const int height : {23, 30}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            EXPECT_EQ(crearRegionRects(width, height, rowReaderFor(picture, width)),
                      crearRegionRects(width, height, pixelReaderFor(picture)));
            for (const std::int32_t keyIn : {0, -1, int{kKeyColour}, 0xFFFFFF}) {
                std::int32_t rowKey = keyIn;
                std::int32_t pixelKey = keyIn;
                EXPECT_EQ(skinRegionRects(width, height, rowReaderFor(picture, width), rowKey),
                          skinRegionRects(width, height, pixelReaderFor(picture), pixelKey));
                EXPECT_EQ(rowKey, pixelKey);
            }
        }
    }
}

TEST(KeyColourRegion, EmptyPictureGivesNoRegion)
{
    EXPECT_FALSE(Crear_Region(QImage()).has_value());
    EXPECT_FALSE(Crear_Region(QImage(0, 5, QImage::Format_RGB32)).has_value());
}

TEST(SkinForm, MissingWindowOrHolderChangesNothing)
{
    QWidget window;
    QLabel holder;
    holder.setPixmap(QPixmap::fromImage(imageFrom({"#."})));
    quint32 key = 0;
    EXPECT_FALSE(SkinForm::ApplySkinRegion(nullptr, &holder, key));
    EXPECT_FALSE(SkinForm::ApplySkinRegion(&window, nullptr, key));
    EXPECT_EQ(key, 0u);
    EXPECT_FALSE(holder.pixmap().isNull());
    EXPECT_FALSE(window.isVisible());
}

} // namespace
