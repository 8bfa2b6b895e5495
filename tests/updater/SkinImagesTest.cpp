/*
 * Checks skin images against real files in a temporary client folder and a small picture built in
 * memory. Loading goes by a file's content and reports each failure through a callback with the
 * full path. The seam test compares every pixel after key-coloured ones beside the shape have been
 * repainted.
 */
#include "SkinImages.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using kestrova::updater::SkinImages;

namespace {

TEST(SkinImagesTest, ReadsFromTheSkinFolderAndNamesWhatItCannotRead)
{
    QTemporaryDir client;
    QDir(client.path()).mkpath("INIT/GRAFICOS");
    QImage picture(7, 3, QImage::Format_RGB32);
    picture.fill(Qt::darkYellow);
    ASSERT_TRUE(picture.save(client.filePath("INIT/GRAFICOS/web0.bmp"), "BMP"));
    // A JPEG under a .bmp name still loads: the content decides.
    ASSERT_TRUE(picture.save(client.filePath("INIT/GRAFICOS/raro.bmp"), "JPG"));
    // Starts with the two letters of a real bitmap but has no valid header after them, so looking
    // at the first bytes alone would not be enough to refuse it.
    QFile broken(client.filePath("INIT/GRAFICOS/roto.bmp"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("BM no es una imagen");
    broken.close();

    std::vector<QString> failures;
    // The callback collects paths in the order of the failures, so the list can be compared
    // exactly below.
    SkinImages skin(client.path(), [&](const QString& path) { failures.push_back(path); });
    EXPECT_EQ(skin.path("web0.bmp"), client.path() + "/INIT/GRAFICOS/web0.bmp");
    ASSERT_TRUE(skin.load("web0.bmp"));
    EXPECT_EQ(skin.load("web0.bmp")->size(), QSize(7, 3));
    EXPECT_TRUE(skin.load("raro.bmp"));
    EXPECT_TRUE(failures.empty());

    EXPECT_FALSE(skin.load("falta.bmp"));
    EXPECT_FALSE(skin.load("roto.bmp"));
    EXPECT_EQ(failures, (std::vector<QString>{skin.path("falta.bmp"), skin.path("roto.bmp")}));
    EXPECT_TRUE(SkinImages::failureText(skin.path("falta.bmp")).contains(skin.path("falta.bmp")));
}

TEST(SkinImagesTest, TheSeamRightOfAndBelowTheShapeTakesTheEdgeColour)
{
    // . = key, letters = shape colours:
    //   . . . .
    //   . a b .
    //   . c d .
    //   . . . .
    const QRgb key = qRgb(0, 255, 0), a = qRgb(10, 0, 0), b = qRgb(20, 0, 0), c = qRgb(30, 0, 0),
               d = qRgb(40, 0, 0);
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(key);
    picture.setPixel(1, 1, a);
    picture.setPixel(2, 1, b);
    picture.setPixel(1, 2, c);
    picture.setPixel(2, 2, d);

    // Converted back to RGB32 so that pixels compare directly; the mask below drops the top byte,
    // which holds no colour.
    const QImage painted =
        SkinImages::withoutKeySeam(picture).toImage().convertToFormat(QImage::Format_RGB32);
    // Indexed [y][x]. Pixel (3,1) takes b from (2,1), and the corner (3,3) takes d. The top row
    // and left column keep the key colour.
    const QRgb expected[4][4] = {
        {key, key, key, key},
        {key, a, b, b}, // right of the shape: the edge beside it
        {key, c, d, d},
        {key, c, d, d}, // below the shape: the edge above it, then the corner
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(painted.pixel(x, y) & 0xFFFFFF, expected[y][x] & 0xFFFFFF) << x << "," << y;
}

} // namespace
