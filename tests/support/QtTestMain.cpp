// Entry point of the Qt tests: the application object must exist before any
// fixture builds a widget, and it must outlive every test.
#include "QtMessagesToStderr.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Qt's warnings belong in the test log, on Windows too.
    kestrova::sendQtMessagesToStderr();
    // Listing the tests at build time happens without a display.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
