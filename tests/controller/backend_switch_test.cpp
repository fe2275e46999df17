// Leaving a backend for another and coming back: each keeps its own sessions, tiles, last folder and
// unsent input, and nothing written for one ever reaches the other.
#include "controller/maltrove_app_state.h"
#include "controller_test_access.h"

#include "controller_backends.h"
#include "fake_keyring.h"
#include "run_task.h"

#include "workspace/backend_address.h"

#include <gtest/gtest.h>

using testsupport::runTask;
using testsupport::runUntil;

namespace {

using namespace controllertest;

devserver::Options optionsWithKey(const char *key)
{
    devserver::Options options = Devserver::defaultOptions();
    options.adminKey = key;
    return options;
}

bool listed(const MaltroveAppState &state, const QString &sessionId)
{
    return std::any_of(state.sessions()->begin(), state.sessions()->end(),
                       [&](const SessionSummary &session) { return session.sessionId == sessionId; });
}

// A session created on the signed-in backend, on a new folder of it; its id.
QString createSessionOn(MaltroveAppState &state, Devserver &backend, const QString &folder)
{
    runTask(state.createSession(backend.makeProject(folder)));
    EXPECT_FALSE(state.errorMessage().has_value()) << state.errorMessage().value_or(QString()).toStdString();
    return state.activeSession() ? state.activeSession()->sessionId : QString();
}

TEST(BackendSwitch, EachBackendKeepsItsOwnSessionsTilesFolderAndDrafts)
{
    Devserver alpha(optionsWithKey("alpha-key"));
    Devserver beta(optionsWithKey("beta-key"));
    MaltroveAppState state(ControllerServices{.keyring = std::make_shared<FakeKeyring>()});

    alpha.signIn(state);
    const QString alphaFirst = createSessionOn(state, alpha, QStringLiteral("alpha-one"));
    const QString alphaSecond = createSessionOn(state, alpha, QStringLiteral("alpha-two"));
    runTask(state.setWorkspaceLayoutMode(WorkspaceLayoutMode::twoColumns));
    runTask(state.setWorkspaceTileSession(1, alphaFirst));
    const auto alphaTiles = state.workspaceLayout().tileSessionIds;
    ASSERT_EQ(alphaTiles[0], alphaSecond);
    ASSERT_EQ(alphaTiles[1], alphaFirst);
    const std::optional<QString> alphaFolder = state.workspacePreferences().lastSuccessfulProjectPath();
    ASSERT_TRUE(alphaFolder && alphaFolder->endsWith(u"alpha-two"));
    state.promptControllerForSession(alphaFirst)->setText(QStringLiteral("写给 alpha 的草稿"));

    runTask(state.switchBackend());
    ASSERT_FALSE(state.bootstrapInfo().has_value());
    EXPECT_FALSE(state.client());
    EXPECT_EQ(state.baseUrlController()->text(), backendAddressText(QUrl(alpha.baseUrl())));

    beta.signIn(state);
    EXPECT_FALSE(listed(state, alphaFirst));
    EXPECT_EQ(state.workspaceLayout().tileSessionIds, decltype(alphaTiles){});
    EXPECT_EQ(state.initialCreateProjectPath(), std::nullopt);
    EXPECT_EQ(state.runtimeStore().lookup(alphaFirst), nullptr);
    const QString betaSession = createSessionOn(state, beta, QStringLiteral("beta-one"));
    state.promptControllerForSession(betaSession)->setText(QStringLiteral("写给 beta 的草稿"));
    const auto betaTiles = state.workspaceLayout().tileSessionIds;

    runTask(state.switchBackend());
    alpha.signIn(state);
    EXPECT_TRUE(listed(state, alphaFirst));
    EXPECT_FALSE(listed(state, betaSession));
    EXPECT_EQ(state.workspaceLayout().tileSessionIds, alphaTiles);
    EXPECT_EQ(state.workspacePreferences().lastSuccessfulProjectPath(), alphaFolder);
    EXPECT_EQ(state.promptControllerForSession(alphaFirst)->text(), u"写给 alpha 的草稿");
    EXPECT_EQ(state.runtimeStore().lookup(betaSession), nullptr);

    runTask(state.switchBackend());
    beta.signIn(state);
    EXPECT_EQ(state.workspaceLayout().tileSessionIds, betaTiles);
    EXPECT_EQ(state.promptControllerForSession(betaSession)->text(), u"写给 beta 的草稿");
    EXPECT_TRUE(state.initialCreateProjectPath()->endsWith(u"beta-one"));
    release(state);

    // The next run finds each backend's tiles and folder again; the layout mode is the operator's.
    MaltroveAppState nextRun;
    runTask(nextRun.loadWorkspacePreferences());
    EXPECT_EQ(nextRun.workspaceLayout().mode, WorkspaceLayoutMode::twoColumns);
    alpha.signIn(nextRun);
    EXPECT_EQ(nextRun.workspaceLayout().tileSessionIds, alphaTiles);
    EXPECT_EQ(nextRun.workspacePreferences().lastSuccessfulProjectPath(), alphaFolder);
    release(nextRun);
}

TEST(BackendSwitch, PromptsStillQueuedGoBackToTheirBackendsDraftAndNeverReachAnother)
{
    // Both backends have a session "s": the same id on two machines is still two sessions.
    ScriptedBackend alpha;
    ScriptedBackend beta;
    for (ScriptedBackend *backend : {&alpha, &beta})
        backend->putSession(sessionJson("s"));
    // Alpha takes the first prompt and never answers it, so the second waits in the queue.
    const auto neverAnswered = std::make_shared<testsupport::Latch>();
    alpha.server.respond("POST", "/api/v1/sessions/s/executions",
                         testsupport::ScriptedResponse{.body = "{}", .latch = neverAnswered});
    MaltroveAppState state;
    const QString session = QStringLiteral("s");

    alpha.signIn(state);
    state.promptControllerForSession(session)->setText(QStringLiteral("第一条"));
    runTask(state.sendPromptForSession(session));
    ASSERT_TRUE(runUntil([&] { return !alpha.server.requestsTo("/api/v1/sessions/s/executions").empty(); }));
    state.promptControllerForSession(session)->setText(QStringLiteral("第二条"));
    runTask(state.sendPromptForSession(session));
    state.promptControllerForSession(session)->setText(QStringLiteral("还没发的"));

    runTask(state.switchBackend());
    // Once alpha's queue has ended, whatever it would have sent anywhere is on the wire.
    ASSERT_TRUE(runUntil([&] { return !state.isSendingPrompt(session) && !state.promptQueue(session); }));
    beta.signIn(state);
    EXPECT_EQ(state.promptControllerForSession(session)->text(), QString());
    EXPECT_FALSE(state.errorMessage().has_value());

    runTask(state.switchBackend());
    alpha.signIn(state);
    // The prompt that reached alpha stays sent; the one still waiting comes back ahead of the draft.
    EXPECT_EQ(state.promptControllerForSession(session)->text(), u"第二条\n\n还没发的");
    EXPECT_TRUE(beta.server.requestsTo("/api/v1/sessions/s/executions").empty());
    EXPECT_TRUE(beta.server.requestsTo("/api/v1/sessions/s/steers").empty());
    EXPECT_EQ(alpha.server.requestsTo("/api/v1/sessions/s/executions").size(), 1u);
    neverAnswered->open();
    release(state);
}

} // namespace
