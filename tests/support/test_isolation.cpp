#include "test_isolation.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

namespace {

class IsolatedSettings : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override
    {
        mDirectory = std::make_unique<QTemporaryDir>();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, mDirectory->path());
        // The same for the programs a test starts, and for the state folder (the log file) of both.
        qputenv("XDG_CONFIG_HOME", mDirectory->filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_STATE_HOME", mDirectory->filePath(QStringLiteral("state")).toUtf8());
    }

    std::unique_ptr<QTemporaryDir> mDirectory;
};

} // namespace

void isolateTestsFromTheUser()
{
    testing::UnitTest::GetInstance()->listeners().Append(new IsolatedSettings);
    // An address where no bus listens: connecting fails at once, and nothing falls back to finding the
    // desktop's bus by other means.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/maltrove-tests-have-no-session-bus");
}

} // namespace testsupport
