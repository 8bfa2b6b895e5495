/*
 * Drives a real, shown picture button with simulated mouse events and checks its size, its
 * painting and the signals it sends. The fixture gives each test a fresh button with a 40 by 20
 * red picture and waits until the window is exposed. Signal spies are attached after that, so they
 * count only what the test itself causes.
 */
#include "PictureButton.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using kestrova::PictureButton;

namespace {

QPixmap solid(int w, int h, Qt::GlobalColor colour)
{
    QPixmap p(w, h);
    p.fill(colour);
    return p;
}

class PictureButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        button.setPicture(solid(40, 20, Qt::red), "rojo.bmp");
        button.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    }
    PictureButton button;
};

TEST_F(PictureButtonTest, TakesTheSizeOfEachPicture)
{
    EXPECT_EQ(button.size(), QSize(40, 20));
    button.setPicture(solid(70, 21, Qt::blue), "azul.bmp");
    EXPECT_EQ(button.size(), QSize(70, 21));
    EXPECT_EQ(button.pictureName(), "azul.bmp");
    // The last pixel of a 70 by 21 picture, outside the old 40 by 20 area, so it is blue only if
    // the button repaints at its new size.
    EXPECT_EQ(button.grab().toImage().pixelColor(69, 20), QColor(Qt::blue));
}

TEST_F(PictureButtonTest, ReportsEveryMouseButtonButClicksOnlyWithTheLeft)
{
    QSignalSpy pressed(&button, &PictureButton::pressed);
    QSignalSpy released(&button, &PictureButton::released);
    QSignalSpy clicked(&button, &PictureButton::clicked);

    QTest::mouseClick(&button, Qt::RightButton, {}, QPoint(5, 5));
    ASSERT_EQ(pressed.count(), 1);
    // First emission, first argument: the signal carries which mouse button was used.
    EXPECT_EQ(pressed.at(0).at(0).value<Qt::MouseButton>(), Qt::RightButton);
    EXPECT_EQ(released.count(), 1);
    EXPECT_EQ(clicked.count(), 0);

    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(pressed.count(), 2);
    EXPECT_EQ(clicked.count(), 1);

    // Released outside the picture: no click, as with any push button.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    // x = 200 lies well beyond the 40 pixel wide picture.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(200, 5));
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(PictureButtonTest, DisabledButtonGetsNoEvents)
{
    QSignalSpy moved(&button, &PictureButton::mouseMoved);
    QSignalSpy pressed(&button, &PictureButton::pressed);
    QSignalSpy clicked(&button, &PictureButton::clicked);
    button.setEnabled(false);
    QTest::mouseMove(&button, QPoint(3, 3));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_EQ(clicked.count(), 0);

    // One click in total after enabling again shows that the one made while disabled was dropped
    // and not kept for later.
    button.setEnabled(true);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 1);
}

} // namespace
