/*
 * Checks three widget helpers that share no state: a label that elides beyond its line limit, a
 * combo box that flattens entries to one line, and the lookup of the system's animation setting.
 * The last reads environment variables of the whole process, so its test points them at a
 * temporary folder and restores the desktop ones at the end.
 */
#include "widgets/elided_combo_box.h"
#include "widgets/elided_label.h"
#include "widgets/system_motion_setting.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ElidedLabel, CutsTextThatNeedsMoreThanItsLines)
{
    ElidedLabel label;
    label.setMaximumLines(2);
    label.setText(QStringLiteral("正在读取工具输出 · 12:34"));
    label.resize(2000, label.heightForWidth(2000));
    EXPECT_FALSE(label.isElided());
    // The short text takes one line at this width, which gives the unit for the two-line height
    // expected below.
    const int oneLine = label.heightForWidth(2000);

    label.setText(QString(QStringLiteral("很长的活动说明 long activity text ")).repeated(20));
    label.resize(200, label.heightForWidth(200));
    EXPECT_TRUE(label.isElided());
    EXPECT_EQ(label.heightForWidth(200), 2 * oneLine);
}

TEST(ElidedComboBox, EntriesWithLineBreaksStayOnOneLine)
{
    ElidedComboBox box;
    box.addOneLineItem(QStringLiteral("修复登录\n  then the tests\r\n\nand ship"), QStringLiteral("s1"));
    box.addOneLineItem(QStringLiteral("a&b"), QStringLiteral("s2"));
    // A run of line breaks and spaces collapses into one space, so "\r\n\n" leaves one and not
    // three.
    EXPECT_EQ(box.itemText(0), QStringLiteral("修复登录 then the tests and ship"));
    EXPECT_EQ(box.itemData(0).toString(), QStringLiteral("s1"));
    EXPECT_EQ(box.itemText(1), QStringLiteral("a&b"));
}

// The environment switch overrides whatever the desktop says; without one and without a known desktop
// there is no answer.
TEST(SystemMotionSetting, ReadsTheEnvironmentSwitchAndKdesSetting)
{
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    qputenv("XDG_CURRENT_DESKTOP", "KDE");

    qputenv("MALTROVE_REDUCE_MOTION", "1");
    EXPECT_EQ(systemAnimationsEnabled(), std::optional<bool>(false));
    qputenv("MALTROVE_REDUCE_MOTION", "0");
    EXPECT_EQ(systemAnimationsEnabled(), std::optional<bool>(true));
    qunsetenv("MALTROVE_REDUCE_MOTION");

    // The config folder is still empty here, so even a known desktop gives no answer.
    EXPECT_EQ(systemAnimationsEnabled(), std::nullopt);
    QFile globals(home.filePath(QStringLiteral("kdeglobals")));
    ASSERT_TRUE(globals.open(QIODevice::WriteOnly));
    globals.write("[KDE]\nAnimationDurationFactor=0\n");
    globals.close();
    EXPECT_EQ(systemAnimationsEnabled(), std::optional<bool>(false));

    qputenv("XDG_CURRENT_DESKTOP", "XFCE");
    EXPECT_EQ(systemAnimationsEnabled(), std::nullopt);

    // A null array means the variable was not set, as opposed to set but empty, so each case is
    // put back as it was.
    desktop.isNull() ? qunsetenv("XDG_CURRENT_DESKTOP") : qputenv("XDG_CURRENT_DESKTOP", desktop);
    config.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", config);
}

} // namespace
