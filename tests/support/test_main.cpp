// Runs every test inside one QApplication on the offscreen platform.
#include "isolated_settings.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testsupport::isolateSettingsPerTest();
    return RUN_ALL_TESTS();
}
