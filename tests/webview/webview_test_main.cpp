// Runs every web-view test inside one QApplication created as the program creates it, on the offscreen
// platform, with Chromium kept off the networks it would call by itself (updates, sync, reporting) and
// given a fake camera and microphone, so that asking for them reaches the permission check.
#include "test_isolation.h"


#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                "--disable-background-networking --disable-component-update --disable-sync "
                "--disable-domain-reliability --no-first-run --use-fake-device-for-media-stream");
    }
    testing::InitGoogleTest(&argc, argv);
    // Before the application, which may already look for the session bus.
    testsupport::isolateTestsFromTheUser();
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
