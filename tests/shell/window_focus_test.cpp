// Where the keyboard is when the program's window comes up and when its page changes.
#include "controller/maltrove_app_state.h"
#include "screens/home/app_toolbar.h"
#include "screens/home/session_home_view.h"
#include "screens/login_view.h"
#include "shell/maltrove_app.h"

#include "controller_backends.h"
#include "run_task.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace controllertest;
using testsupport::runUntil;

namespace {

TEST(WindowFocusTest, TheKeyboardStartsOnThePagesFirstControlNotOnAContainerAroundIt)
{
    qunsetenv("MALTROVE_ADMIN_KEY");
    ScriptedBackend backend;
    backend.putSession(sessionJson("a", "idle"));

    // As in the program: the root inside a view that the window gives the keyboard to before it shows.
    QWidget window;
    auto *windowLayout = new QVBoxLayout(&window);
    auto *view = new QWidget(&window);
    view->setFocusPolicy(Qt::StrongFocus);
    auto *viewLayout = new QVBoxLayout(view);
    windowLayout->addWidget(view);
    auto *app = new MaltroveApp(nullptr, view);
    viewLayout->addWidget(app);
    view->setFocus();
    window.resize(1000, 700);
    window.show();

    MaltroveAppState &state = *app->state();
    ASSERT_TRUE(runUntil([&] { return !state.connecting(); }));
    ASSERT_TRUE(runUntil([&] { return app->findChild<LoginView *>()->isVisible(); }));
    // The address is filled in (the default one): the key is what is left to type.
    const LoginView *login = app->findChild<LoginView *>();
    EXPECT_FALSE(login->baseUrlField()->text().isEmpty());
    EXPECT_EQ(window.focusWidget(), login->adminKeyField());

    backend.signIn(state);
    ASSERT_TRUE(runUntil([&] { return app->homeView()->isVisible(); }));
    // Once the sign-in's busy moment is over.
    EXPECT_TRUE(runUntil([&] { return window.focusWidget() == app->homeView()->toolbar()->createButton(); }));
    release(state);
}

} // namespace
