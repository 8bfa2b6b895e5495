/*
 * Loads the launcher's named bitmaps and skin backgrounds and checks their sizes, their colour
 * depth and, pixel by pixel, where the green key colour may appear. The depth comes from the
 * file's own bytes, since a loaded pixmap need not keep the depth it was stored with. The tests
 * share no state, so each can run alone.
 */
#include "LauncherBitmaps.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRect>

using namespace kestrova::launcher;

namespace {

// Bits per pixel as written in the BMP file's own header.
int bitsPerPixel(const QString& resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Thirty bytes reach just past the 16-bit depth field at offsets 28 and 29. A file that is
    // shorter, lacks the BM mark or cannot be opened gives -1, which matches no expected depth.
    const QByteArray header = file.read(30);
    if (header.size() < 30 || !header.startsWith("BM"))
        return -1;
    // The field is stored low byte first, so bytes 24 and 0 give 24 | 0 << 8 = 24. The casts keep
    // a byte of 128 or more from turning negative where char is signed.
    return static_cast<unsigned char>(header[28]) | static_cast<unsigned char>(header[29]) << 8;
}

constexpr QRgb kKeyColour = qRgb(0, 255, 0);

} // namespace

TEST(LauncherArtwork, EveryNamedBitmapHasItsSizeAnd24Bits)
{
    const struct {
        const char* name;
        QSize size;
    } bitmaps[] = {
        {"APPLY_DOWN", {74, 22}},    {"APPLY_NORMAL", {74, 22}},   {"CANCEL_DOWN", {74, 22}},
        {"CHECK_OFF", {16, 15}},     {"CHECK_ON", {16, 15}},       {"FORUM_DOWN", {69, 21}},
        {"FORUM_NORMAL", {70, 21}},  {"HOME_DOWN", {69, 21}},      {"HOME_NORMAL", {69, 21}},
        {"LAUNCH_CLICK", {160, 51}}, {"LAUNCH_NORMAL", {160, 51}}, {"OPT", {74, 22}},
        {"OPT_CLICK", {74, 22}},     {"PIC_CLOSE", {16, 15}},      {"PIC_CLOSE_UP", {16, 15}},
    };
    for (const auto& b : bitmaps) {
        SCOPED_TRACE(b.name);
        const QPixmap picture = launcherBitmap(b.name);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), b.size);
        EXPECT_EQ(bitsPerPixel(QStringLiteral(":/bitmaps/") + b.name), 24);
    }
    // The pressed and released looks differ, so a press shows.
    EXPECT_NE(launcherBitmap("LAUNCH_CLICK").toImage(), launcherBitmap("LAUNCH_NORMAL").toImage());
    EXPECT_NE(launcherBitmap("CHECK_ON").toImage(), launcherBitmap("CHECK_OFF").toImage());
    EXPECT_TRUE(launcherBitmap("NO_SUCH_BITMAP").isNull());
}

TEST(LauncherArtwork, MainBackgroundIsCutAroundItsControlsOnly)
{
    const QImage image = launcherSkin("Main.bmp").toImage();
    ASSERT_EQ(image.size(), QSize(914, 700));
    EXPECT_EQ(bitsPerPixel(":/skins/Main.bmp"), 24);
    EXPECT_EQ(image.pixel(0, 0), kKeyColour);
    EXPECT_EQ(image.pixel(913, 699), kKeyColour);
    // Every control lies on the part of the picture that stays.
    const QRect controls[] = {{56, 232, 457, 249}, {536, 208, 249, 281}, {620, 495, 160, 51},
                              {533, 525, 74, 22},  {533, 503, 16, 15},   {370, 205, 69, 21},
                              {440, 205, 70, 21},  {768, 184, 16, 15}};
    // QRect's right() and bottom() are the last pixels inside, hence <=: {620, 495, 160, 51}
    // covers x 620 to 779 and y 495 to 545.
    for (const QRect& r : controls) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                ASSERT_NE(image.pixel(x, y), kKeyColour) << x << "," << y;
    }
}

TEST(LauncherArtwork, OptionsBackgroundIsWholeWithAWhiteIdField)
{
    const QImage image = launcherSkin("FrmOptions.bmp").toImage();
    ASSERT_EQ(image.size(), QSize(385, 478));
    EXPECT_EQ(bitsPerPixel(":/skins/FrmOptions.bmp"), 24);
    // The first wrong pixel ends the test, so a bad picture gives one message with its position
    // instead of thousands.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_NE(image.pixel(x, y), kKeyColour) << x << "," << y;
    // TxtID lies at 2100,2025 twips, 2715 x 315: 140,135 and 181 x 21 pixels.
    for (int y = 135; y < 156; ++y)
        for (int x = 140; x < 321; ++x)
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
    const QPixmap cancel = launcherSkin("FrmOptionsCancel.bmp");
    EXPECT_EQ(cancel.size(), QSize(74, 22));
}
