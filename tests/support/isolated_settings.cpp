/*
 * Before each test, a Google Test listener points user-scope INI settings at a new temporary
 * folder.
 */
#include "isolated_settings.h"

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
    }

    // Held until the next test replaces it, which deletes the earlier folder.
    std::unique_ptr<QTemporaryDir> mDirectory;
};

} // namespace

void isolateSettingsPerTest()
{
    // The listener list takes ownership.
    testing::UnitTest::GetInstance()->listeners().Append(new IsolatedSettings);
}

} // namespace testsupport
