// Runs every test inside one QApplication on the offscreen platform.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every test starts with a settings file of its own, empty: nothing a test saves (preferences, window
// geometry) reaches the user's settings or another test.
class IsolatedSettings : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override
    {
        mDirectory = std::make_unique<QTemporaryDir>();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, mDirectory->path());
    }

    std::unique_ptr<QTemporaryDir> mDirectory;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new IsolatedSettings);
    return RUN_ALL_TESTS();
}
