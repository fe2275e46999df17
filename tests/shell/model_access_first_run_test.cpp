// The first run against a backend without model access that holds a task: the application signs in from
// the environment, offers the model access dialog by itself, and once the channel is saved there it reads
// everything back and opens the task's session. The real root, controller and dialog, offscreen, against
// the development backend over HTTP.
#include "controller/maltrove_app_state.h"
#include "engine/binary_messenger.h"
#include "screens/busy_button.h"
#include "screens/model_access/manual_channel_tab.h"
#include "screens/model_access/model_access_dialog.h"
#include "shell/maltrove_app.h"
#include "widgets/snack_bar.h"
#include "widgets/switch_button.h"

#include "environment_guard.h"
#include "run_task.h"
#include "server.h"

#include <QLineEdit>
#include <QPointer>
#include <QTabBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using testsupport::runUntil;

TEST(ModelAccessFirstRun, SavingTheOfferedDialogStartsTheHeldTask)
{
    QTemporaryDir project;
    ASSERT_TRUE(project.isValid());
    devserver::Options options;
    options.port = 0;
    options.adminKey = "first-run-key";
    options.stepDelay = std::chrono::milliseconds(0);
    options.modelAccessConfigured = false;
    options.pendingLaunch = devserver::PendingLaunchOptions{project.path().toStdString(), "检查一下项目结构"};
    devserver::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const EnvironmentGuard baseUrl("MALTROVE_BASE_URL", QByteArray::fromStdString(server.baseUrl()));
    const EnvironmentGuard adminKey("MALTROVE_ADMIN_KEY", QByteArray::fromStdString(options.adminKey));

    engine::BinaryMessenger messenger;
    QWidget window;
    auto *view = new QVBoxLayout(&window);
    view->setContentsMargins(0, 0, 0, 0);
    auto *app = new MaltroveApp(&messenger, &window);
    view->addWidget(app);
    window.resize(1280, 720);
    window.show();
    MaltroveAppState *state = app->state();

    // Signed in from the environment; the task waits for model access, and the dialog opens by itself.
    QPointer<ModelAccessDialog> dialog;
    ASSERT_TRUE(runUntil([&] { return (dialog = app->findChild<ModelAccessDialog *>()); }));
    EXPECT_EQ(state->pendingLaunchUserActionMessage(),
              QStringLiteral("请先完成大模型接入配置；配置保存后将自动开始当前任务。"));
    EXPECT_EQ(state->pendingLaunchRefreshRequestId().has_value(), true);
    EXPECT_TRUE(state->providerDialogOpen());
    EXPECT_FALSE(state->activeSession().has_value());

    // The channel, typed into the OpenAI tab.
    dialog->tabBar()->setCurrentIndex(1);
    ASSERT_TRUE(runUntil([&] { return !dialog->state().loadingManualConfig; }));
    const ManualChannelTab *tab = dialog->manualTab();
    if (!tab->enabledSwitch()->isChecked())
        tab->enabledSwitch()->click();
    tab->urlField()->setText(QStringLiteral("https://llm.example.com/v1"));
    tab->modelField()->setText(QStringLiteral("gpt-5-codex"));
    tab->maxTokenField()->setText(QStringLiteral("128000"));
    tab->timeoutField()->setText(QStringLiteral("30"));
    tab->apiKeyField()->setText(QStringLiteral("sk-first-run"));
    dialog->saveButton()->click();
    ASSERT_TRUE(runUntil([&] { return dialog.isNull(); }));

    // Read back: the configuration, the providers and the bootstrap, which now has the task's session.
    ASSERT_TRUE(runUntil([&] { return !state->providerDialogOpen(); }));
    EXPECT_FALSE(state->errorMessage().has_value()) << state->errorMessage()->toStdString();
    ASSERT_TRUE(state->codexMainChannelConfig().has_value());
    EXPECT_TRUE(state->codexMainChannelConfig()->modelAccessConfigured);
    EXPECT_EQ(state->codexMainChannelConfig()->model, u"gpt-5-codex");
    EXPECT_TRUE(state->newApiConnection().has_value());
    EXPECT_TRUE(state->giteeAiSubscription().has_value());
    EXPECT_FALSE(state->bootstrapInfo()->pendingLaunch.has_value());
    EXPECT_FALSE(state->pendingLaunchUserActionMessage().has_value());
    EXPECT_FALSE(state->openingSessionMessage().has_value());
    ASSERT_TRUE(state->activeSession().has_value());
    EXPECT_EQ(state->activeSession()->projectPath, project.path());
    EXPECT_EQ(state->workspaceLayout().selectedSessionId(0), state->activeSession()->sessionId);
    // Its events arrive: the task's prompt is among them.
    ASSERT_TRUE(runUntil([&] {
        const SessionEventListPtr events = state->activeEvents();
        return std::any_of(events->begin(), events->end(), [](const SessionEventItem &event) {
            return event.kind == u"user_message" && event.payloadValue().value("text", "") == "检查一下项目结构";
        });
    }));
    ASSERT_TRUE(runUntil([&] { return !state->pendingLaunchRefreshRequestId(); }));

    const SnackBar *snackBar = app->findChild<SnackBar *>();
    ASSERT_TRUE(snackBar);
    EXPECT_TRUE(snackBar->isVisible());
    EXPECT_EQ(snackBar->text(), u"大模型接入配置已保存");

    // The controller closes its client before the backend stops.
    delete app;
    server.stop();
}

} // namespace
