#include "core/editable_text.h"
#include "screens/busy_button.h"
#include "screens/login_view.h"
#include "theme/maltrove_style.h"
#include "widgets/outlined_text_field.h"

#include <QApplication>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class LoginViewTest : public testing::Test {
protected:
    EditableText baseUrl{QStringLiteral("http://127.0.0.1:8888/")};
    EditableText adminKey;
    int connects = 0;
    LoginView view{&baseUrl, &adminKey, [this] { ++connects; }};
};

TEST_F(LoginViewTest, ShowsTheLabelledFieldsBoundToTheControllerText)
{
    QStringList texts;
    for (const QLabel *label : view.findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(u"Maltrove"));
    QStringList fieldLabels;
    for (const OutlinedTextField *field : view.findChildren<OutlinedTextField *>())
        fieldLabels << field->labelText();
    EXPECT_EQ(fieldLabels, QStringList({QStringLiteral("后端地址"), QStringLiteral("admin key")}));
    EXPECT_EQ(view.connectButton()->text(), u"登录");

    EXPECT_EQ(view.baseUrlField()->text(), u"http://127.0.0.1:8888/");
    QTest::keyClicks(view.adminKeyField(), QStringLiteral("abc"));
    EXPECT_EQ(adminKey.text(), u"abc");
    baseUrl.setText(QStringLiteral("http://other/"));
    EXPECT_EQ(view.baseUrlField()->text(), u"http://other/");
}

TEST_F(LoginViewTest, HidesTheKeyBehindBullets)
{
    EXPECT_EQ(view.adminKeyField()->echoMode(), QLineEdit::Password);
    view.adminKeyField()->setText(QStringLiteral("abc"));
    EXPECT_EQ(view.adminKeyField()->displayText(), QStringLiteral("•••"));
}

TEST_F(LoginViewTest, EnterInTheKeyFieldSignsInUnlessBusy)
{
    view.render(std::nullopt, false);
    QTest::keyClick(view.adminKeyField(), Qt::Key_Return);
    EXPECT_EQ(connects, 1);
    view.render(std::nullopt, true);
    QTest::keyClick(view.adminKeyField(), Qt::Key_Return);
    EXPECT_EQ(connects, 1);
}

TEST_F(LoginViewTest, ShowsTheErrorAndTheBusyRing)
{
    view.render(std::nullopt, false);
    EXPECT_TRUE(view.errorLabel()->isHidden());
    EXPECT_TRUE(view.connectButton()->isEnabled());

    view.render(QStringLiteral("请输入 admin key"), true);
    EXPECT_FALSE(view.errorLabel()->isHidden());
    EXPECT_EQ(view.errorLabel()->text(), u"请输入 admin key");
    for (const bool dark : {false, true}) {
        const MaltroveTheme theme = themeForWorkspacePreferences(WorkspacePreferences::defaults().copyWith(
            {.colorMode = dark ? WorkspaceColorMode::dark : WorkspaceColorMode::light}));
        applyTheme(*qApp, theme);
        view.errorLabel()->ensurePolished();
        EXPECT_EQ(view.errorLabel()->palette().color(QPalette::WindowText), qcolor(theme.colorScheme.error));
    }
    EXPECT_FALSE(view.connectButton()->isEnabled());
    EXPECT_TRUE(view.connectButton()->isBusy());

    view.render(std::nullopt, false);
    EXPECT_FALSE(view.connectButton()->isBusy());
    EXPECT_TRUE(view.connectButton()->isEnabled());
    QTest::mouseClick(view.connectButton(), Qt::LeftButton);
    EXPECT_EQ(connects, 1);
}

} // namespace
