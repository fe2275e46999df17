// Runs every test inside one QApplication on the offscreen platform.
#include "test_isolation.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    // Before the application, which may already look for the session bus.
    testsupport::isolateTestsFromTheUser();
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
