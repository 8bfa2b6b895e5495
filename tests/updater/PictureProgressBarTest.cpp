/*
 * Checks the progress bar by rendering it to an image and reading single pixels. The fixture's
 * empty picture is plain blue and its fill picture plain red, so a pixel's colour tells which of
 * them was painted there. Other tests cover the default colours and the text.
 */
#include "PictureProgressBar.h"

#include <QImage>
#include <gtest/gtest.h>

using kestrova::updater::PictureProgressBar;

namespace {

QPixmap solid(int w, int h, QColor colour)
{
    QPixmap p(w, h);
    p.fill(colour);
    return p;
}

class PictureProgressBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pictures are wider than the bar, so a fill measured in picture pixels instead of the
        // bar's 200 would show up.
        bar.resize(200, 30);
        bar.setEmptyPicture(solid(423, 30, Qt::blue));
        bar.setFillPicture(solid(423, 30, Qt::red));
    }
    QImage shot() { return bar.grab().toImage(); }

    PictureProgressBar bar;
};

TEST_F(PictureProgressBarTest, FillsValueAgainstMaximumFromTheFillPicture)
{
    struct Case {
        std::int64_t value, maximum;
        int filled;
    };
    // Widths are cut down, not rounded: 1,998,976 of 2,000,000 over 200 pixels is 199.9 and gives
    // 199, so the bar looks full only at the maximum.
    const Case cases[] = {
        {0, 100, 0},
        {50, 100, 100},
        {100, 100, 200},
        {1024, 2048, 100},
        {250, 100, 200}, // beyond the maximum: a full bar, not more
        {50, 0, 0},      // no size known: nothing filled
        {-5, 100, 0},
        {1'998'976, 2'000'000, 199},
        {3'000'000'000LL, 6'000'000'000LL, 100}, // archives beyond 2 GB
    };
    for (const Case& c : cases) {
        bar.setMaximum(c.maximum);
        bar.setValue(c.value);
        EXPECT_EQ(bar.filledWidth(), c.filled) << c.value << "/" << c.maximum;
        EXPECT_EQ(bar.value(), c.value) << "the value reads back as last set";
        const QImage image = shot();
        // At 100 filled pixels, pixel 99 is red and pixel 100 blue. The two conditions keep the
        // sampled column inside the image at 0 and 200.
        if (c.filled > 0) {
            EXPECT_EQ(image.pixelColor(c.filled - 1, 15), QColor(Qt::red)) << c.value << "/" << c.maximum;
        }
        if (c.filled < 200) {
            EXPECT_EQ(image.pixelColor(c.filled, 15), QColor(Qt::blue)) << c.value << "/" << c.maximum;
        }
    }
}

TEST_F(PictureProgressBarTest, WithoutPicturesPaintsItsColours)
{
    PictureProgressBar plain;
    plain.resize(100, 20);
    plain.setMaximum(4);
    // One of 4 fills 25 of the 100 pixels, so column 10 is filled and column 90 is not.
    plain.setValue(1);
    const QImage image = plain.grab().toImage();
    EXPECT_EQ(image.pixelColor(10, 2), PictureProgressBar::defaultForeColour());
    EXPECT_EQ(image.pixelColor(90, 2), PictureProgressBar::defaultBackColour());
    EXPECT_EQ(PictureProgressBar::defaultBackColour(), QColor(64, 0, 64));
    EXPECT_EQ(PictureProgressBar::defaultForeColour(), QColor(192, 192, 0));
}

TEST_F(PictureProgressBarTest, DrawsItsTextInTheForeColour)
{
    bar.setMaximum(2048);
    bar.setValue(1024);
    // Counts exact matches only; blended glyph edges are left out, hence a minimum below instead
    // of an exact number.
    auto foreColoured = [&] {
        const QImage image = shot();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) == PictureProgressBar::defaultForeColour();
        return count;
    };
    EXPECT_EQ(foreColoured(), 0);
    bar.setText("[50% Completado.]");
    EXPECT_GT(foreColoured(), 20);
    EXPECT_TRUE(bar.font().bold());
}

} // namespace
