// The toolbar's backend menu in the program's window: back to the sign-in screen and on to another backend,
// the window title naming the backend once more than one is remembered.
#include "controller/maltrove_app_state.h"
#include "screens/busy_button.h"
#include "screens/home/app_toolbar.h"
#include "screens/home/backend_menu_button.h"
#include "screens/home/session_home_view.h"
#include "screens/home/toolbar_controls.h"
#include "screens/login_view.h"
#include "screens/remembered_backend_list.h"
#include "shell/maltrove_app.h"

#include "controller_backends.h"
#include "environment_guard.h"
#include "run_task.h"

#include "workspace/backend_address.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace controllertest;
using testsupport::runUntil;

namespace {

class BackendMenuTest : public testing::Test {
protected:
    BackendMenuTest()
    {
        app.resize(1280, 720);
        app.show();
    }
    ~BackendMenuTest() override { release(*app.state()); }

    LoginView *login() { return app.findChild<LoginView *>(); }
    BackendMenuButton *backendButton() { return app.homeView()->toolbar()->controls()->backendButton(); }

    // Types the backend's address and key into the sign-in screen and signs in.
    bool signInTo(Devserver &backend)
    {
        if (!runUntil([&] { return login()->isVisible(); }))
            return false;
        login()->baseUrlField()->selectAll();
        QTest::keyClicks(login()->baseUrlField(), backend.baseUrl());
        login()->adminKeyField()->selectAll();
        QTest::keyClicks(login()->adminKeyField(), backend.adminKey());
        login()->connectButton()->click();
        return runUntil([&] { return app.homeView()->isVisible(); });
    }

    static QString nameOf(Devserver &backend) { return backendDisplayName(QUrl(backend.baseUrl())); }

    EnvironmentGuard noBaseUrl{"MALTROVE_BASE_URL", std::nullopt};
    EnvironmentGuard noKey{"MALTROVE_ADMIN_KEY", std::nullopt};
    Devserver alpha;
    Devserver beta;
    MaltroveApp app{nullptr};
};

TEST_F(BackendMenuTest, SwitchingGoesThroughTheSignInScreenAndTheTitleNamesTheBackend)
{
    ASSERT_TRUE(signInTo(alpha));
    EXPECT_EQ(backendButton()->text(), nameOf(alpha));
    EXPECT_EQ(backendButton()->accessibleName(), QStringLiteral("后端 ") + nameOf(alpha));
    // One backend remembered: nothing to tell apart.
    EXPECT_EQ(app.windowTitle(), u"Maltrove");

    backendButton()->switchBackendAction()->trigger();
    ASSERT_TRUE(runUntil([&] { return login()->isVisible(); }));
    EXPECT_EQ(login()->baseUrlField()->text(), backendAddressText(QUrl(alpha.baseUrl())));
    EXPECT_TRUE(login()->adminKeyField()->text().isEmpty());
    EXPECT_EQ(login()->rememberedBackendList()->count(), 1);

    ASSERT_TRUE(signInTo(beta));
    EXPECT_EQ(backendButton()->text(), nameOf(beta));
    EXPECT_EQ(app.windowTitle(), QStringLiteral("Maltrove · ") + nameOf(beta));

    // Signing out leaves the two offered, the one just left first.
    backendButton()->signOutAction()->trigger();
    ASSERT_TRUE(runUntil([&] { return login()->isVisible(); }));
    ASSERT_EQ(login()->rememberedBackendList()->count(), 2);
    EXPECT_EQ(RememberedBackendList::addressOf(login()->rememberedBackendList()->item(0)), QUrl(beta.baseUrl() + QStringLiteral("/")));
    EXPECT_EQ(app.windowTitle(), u"Maltrove");
}

} // namespace
