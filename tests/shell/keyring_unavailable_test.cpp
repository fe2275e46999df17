// Signing in where the system has no keyring to offer: the tests of this executable have no Secret
// Service (a bus of their own without one; see desktop_notification_test), as on a desktop without it.
#include "controller/maltrove_app_state.h"
#include "screens/busy_button.h"
#include "screens/home/session_home_view.h"
#include "screens/login_view.h"
#include "shell/maltrove_app.h"

#include "controller_backends.h"
#include "environment_guard.h"
#include "run_task.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace controllertest;
using testsupport::runUntil;

namespace {

TEST(WithoutAKeyring, TheCheckBoxSaysWhyAndSignInWorksAsBefore)
{
    const EnvironmentGuard noBaseUrl("MALTROVE_BASE_URL", std::nullopt);
    const EnvironmentGuard noKey("MALTROVE_ADMIN_KEY", std::nullopt);
    Devserver backend;
    MaltroveApp app(nullptr);
    app.resize(1280, 720);
    app.show();
    LoginView *login = app.findChild<LoginView *>();

    ASSERT_TRUE(runUntil([&] { return login->isVisible() && login->keyringUnavailableNote()->isVisible(); }));
    EXPECT_FALSE(login->rememberKeyBox()->isEnabled());
    EXPECT_FALSE(login->rememberKeyBox()->isChecked());
    EXPECT_EQ(login->keyringUnavailableNote()->text(), u"系统密钥环不可用，密钥不会被记住");

    login->baseUrlField()->selectAll();
    QTest::keyClicks(login->baseUrlField(), backend.baseUrl());
    QTest::keyClicks(login->adminKeyField(), backend.adminKey());
    QTest::keyClick(login->adminKeyField(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return app.homeView()->isVisible(); }))
        << app.state()->errorMessage().value_or(QString()).toStdString();
    // The address is remembered all the same; the key is not.
    ASSERT_EQ(app.state()->rememberedBackends().size(), 1u);
    EXPECT_FALSE(app.state()->rememberedBackends().entries().front().keyInKeyring);
    release(*app.state());
}

} // namespace
