// The controller's screens over a real root widget, offscreen: the next frame, the snack bar, and the
// provider dialogs opened over the root.
#include "api/maltrove_api_client.h"
#include "core/detached_task.h"
#include "screens/model_access/model_access_dialog.h"
#include "screens/model_access/new_api_tab.h"
#include "screens/top_up/recharge_dialogs.h"
#include "shell/shell_screens.h"
#include "widgets/snack_bar.h"

#include "run_task.h"
#include "scripted_server.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedLayout>
#include <QTabBar>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testsupport::runUntil;

// Given to each ShellScreens here; the model access case compares the dialog's address field with
// it.
const NewApiDefaults defaults{QStringLiteral("https://gateway.example.com"), QStringLiteral("ab12")};

// Makes a task with a result into one that startDetached can run. The slot stays empty while the
// dialog is open and holds false after a rejection, so "not finished" and "declined" stay apart.
// Both parameters are taken by value and live in the coroutine's frame, past the caller's
// statement.
QCoro::Task<> keepResult(QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> result)
{
    *result = co_await task;
}

class ShellScreensTest : public testing::Test {
protected:
    // The member initialisers have already run: screens gets the root before it has a layout, a
    // size or pages.
    ShellScreensTest()
    {
        root.resize(1000, 700);
        // Two pages stacked as the application's root stacks its screens.
        auto *pages = new QStackedLayout(&root);
        // The first page added is the current one, until a test switches to index 1.
        pages->addWidget(new QLabel(QStringLiteral("first"), &root));
        pages->addWidget(new QLabel(QStringLiteral("second"), &root));
        root.show();
    }

    QWidget root;
    // Declared after root and so destroyed before it; the last test covers the opposite order.
    std::shared_ptr<ShellScreens> screens = std::make_shared<ShellScreens>(&root, defaults);
};

TEST_F(ShellScreensTest, TheNextFrameComesAfterTheRebuildAlreadyAskedFor)
{
    std::vector<std::string> order;
    // Queued, so it waits in the event loop. The frame callback is asked for second and must run
    // second, and neither may run before the loop does.
    QMetaObject::invokeMethod(
        &root, [&] { order.push_back("rebuild"); }, Qt::QueuedConnection);
    screens->afterNextFrame([&] { order.push_back("frame"); });
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(runUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"rebuild", "frame"}));
}

TEST_F(ShellScreensTest, ATransientMessageIsASnackBarAtTheFootThatGoesByItself)
{
    screens->showTransientMessage(QStringLiteral("大模型接入配置已保存"), 200ms);
    auto *snackBar = root.findChild<SnackBar *>();
    ASSERT_TRUE(snackBar);
    EXPECT_TRUE(snackBar->isVisible());
    EXPECT_EQ(snackBar->text(), u"大模型接入配置已保存");
    // Compared in the root's coordinates. At 1000 by 700 the top edge must lie below 350 and the
    // centre within one pixel of x = 499.
    const QRect area = snackBar->geometry();
    EXPECT_TRUE(root.rect().contains(area));
    EXPECT_GT(area.top(), root.height() / 2);
    EXPECT_NEAR(area.center().x(), root.rect().center().x(), 1);

    // Above the screens, also after they change.
    static_cast<QStackedLayout *>(root.layout())->setCurrentIndex(1);
    // childAt gives the deepest widget at that point, which may be a child of the snack bar.
    const QWidget *atMessage = root.childAt(area.center());
    EXPECT_TRUE(atMessage == snackBar || snackBar->isAncestorOf(atMessage));
    // It follows the window.
    root.resize(600, 500);
    ASSERT_TRUE(runUntil([&] { return snackBar->geometry().bottom() < 500; }));

    ASSERT_TRUE(runUntil([&] { return !snackBar->isVisible(); }));
}

TEST_F(ShellScreensTest, DialogsOpenWindowModalOverTheRoot)
{
    testsupport::ScriptedServer server;
    // Both top-up pages get an error as their answer: the cases look only at how the dialogs open
    // and close.
    server.respondError("GET", "/api/v1/giteeai/recharge-frame", 503, "unavailable", "稍后再试");
    server.respondError("GET", "/api/v1/newapi/recharge-frame", 503, "unavailable", "稍后再试");
    const auto client = std::make_shared<MaltroveApiClient>(server.baseUrl(), QStringLiteral("k"));
    // Each case pairs the call that opens a dialog with a search for its exact type, so the loop
    // can treat them all as QDialog.
    const struct {
        const char *name;
        std::function<QCoro::Task<bool>()> run;
        std::function<QDialog *()> find;
    } cases[] = {
        {"model access", [&] { return screens->runModelAccessDialog(client, ModelAccessInitialTab::manual); },
         [&]() -> QDialog * { return root.findChild<ModelAccessDialog *>(); }},
        {"GiteeAI top-up", [&] { return screens->runGiteeAiRechargeDialog(client); },
         [&]() -> QDialog * { return root.findChild<GiteeAiRechargeDialog *>(); }},
        {"NewAPI top-up", [&] { return screens->runNewApiRechargeDialog(client); },
         [&]() -> QDialog * { return root.findChild<NewApiRechargeDialog *>(); }},
    };
    ASSERT_TRUE(screens->canOpenDialogs());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto result = std::make_shared<std::optional<bool>>();
        startDetached(keepResult(c.run(), result));
        // Looked up without running the event loop: the task starts at once and must have opened
        // the dialog before it first suspends. The QPointer turns null when the dialog is deleted.
        QPointer<QDialog> dialog = c.find();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(dialog->isVisible());
        // Null for the two top-up dialogs, so these checks apply to the first case alone.
        if (auto *modelAccess = qobject_cast<ModelAccessDialog *>(dialog.data())) {
            // With the tab and the NewAPI defaults handed over here.
            EXPECT_EQ(modelAccess->tabBar()->currentIndex(), 1);
            EXPECT_EQ(modelAccess->newApiTab()->baseUrlField()->text(), defaults.gatewayUrl);
        }
        dialog->reject();
        // Waits for the result and for the deletion, so the next case begins without this dialog.
        ASSERT_TRUE(runUntil([&] { return result->has_value() && dialog.isNull(); }));
        EXPECT_EQ(*result, false);
    }
}

TEST_F(ShellScreensTest, WithoutItsRootNothingOpens)
{
    auto orphanRoot = std::make_unique<QWidget>();
    ShellScreens orphan(orphanRoot.get(), defaults);
    // The root goes while its ShellScreens lives on; every call below has to notice that.
    orphanRoot.reset();
    EXPECT_FALSE(orphan.canOpenDialogs());
    // No client is needed, as the task must end with false before a dialog is made.
    EXPECT_FALSE(testsupport::runTask(orphan.runNewApiRechargeDialog(nullptr)));
    bool ran = false;
    orphan.afterNextFrame([&] { ran = true; });
    orphan.showTransientMessage(QStringLiteral("x"), 1s);
    // Something that must not happen can't be waited for, so the loop simply runs long enough for
    // a queued callback to show up.
    testsupport::runFor(20ms);
    EXPECT_FALSE(ran);
}

} // namespace
