// The providers' refreshes, the dialogs the controller opens (one at a time) and what it refreshes after
// them, and the model access dialog offered after a sign-in.
#include "controller/maltrove_app_state.h"
#include "controller_test_access.h"
#include "model_access/model_access_labels.h"

#include "model_access_fixture.h"
#include "run_task.h"

#include <gtest/gtest.h>

using namespace modelaccesstest;
using testsupport::runFor;
using testsupport::runTask;
using testsupport::runUntil;
using Failure = ModelAccessBackend::Failure;

namespace {

// Gives each test its own recording screens, scripted backend and state. The state is declared
// last and so destroyed first, while the backend it talks to and the screens it shares are still
// there. The backend starts with model access configured and both providers disconnected, so a
// plain sign-in offers no dialog and reads no subscription.
class ModelAccessOperationsTest : public testing::Test {
protected:
    // A dialog a test leaves open is closed once the state is gone, so the operation waiting on it ends.
    ~ModelAccessOperationsTest() override
    {
        state.teardown();
        if (screens->dialogOpen())
            screens->closeDialog(false);
    }

    void signIn() { backend.signIn(state); }

    // Starts `operation`, which opens a dialog, and closes that dialog with `result`; the rest of the
    // operation is left to run.
    QCoro::Task<> closedWith(QCoro::Task<> operation, bool result)
    {
        // A task starts running when it is called, so the operation passed in has already reached
        // its dialog by now.
        EXPECT_TRUE(screens->dialogOpen());
        screens->closeDialog(result);
        // Handed back unfinished: the caller runs it to its end, and an exception from the later
        // steps surfaces there.
        return operation;
    }

    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    ModelAccessBackend backend;
    MaltroveAppState state{ControllerServices{.screens = screens}};
};

TEST_F(ModelAccessOperationsTest, SignInReadsTheGiteeAiSubscriptionOnlyWhileConnected)
{
    signIn();
    EXPECT_EQ(backend.requestsTo(ModelAccessBackend::subscriptionPath), 0u);
    EXPECT_FALSE(state.giteeAiSubscription().has_value());

    // The same state signs in again, now with GiteeAI connected.
    backend.setGiteeAiConnected(true);
    signIn();
    // The subscription may arrive after the sign-in has returned, so it is waited for.
    ASSERT_TRUE(runUntil([&] { return state.giteeAiSubscription().has_value(); }));
    EXPECT_EQ(state.giteeAiSubscription()->usageExpiredAt, subscriptionExpiry);
    // The expected label uses the same formatter, so the test does not depend on how a date is
    // written.
    EXPECT_EQ(giteeAiRenewalButtonLabel(state.giteeAiSubscription()),
              QStringLiteral("续期 (%1)").arg(*formatGiteeAiExpiry(subscriptionExpiry)));
}

TEST_F(ModelAccessOperationsTest, AnUnconfiguredSignInOffersTheDialogOnceAfterTheNextFrame)
{
    signIn();
    EXPECT_FALSE(state.modelAccessPromptScheduled());
    EXPECT_EQ(screens->framesAwaited(), 0u);

    backend.setModelAccessConfigured(false);
    signIn();
    EXPECT_TRUE(state.modelAccessPromptScheduled());
    ASSERT_EQ(screens->framesAwaited(), 1u);
    // Scheduling alone opens nothing; the dialog waits for the frame drawn below.
    EXPECT_TRUE(screens->opened.empty());
    // Asked again in the same sign-in: nothing more.
    state.scheduleModelAccessPrompt(state.client());
    EXPECT_EQ(screens->framesAwaited(), 1u);

    screens->drawFrame();
    EXPECT_EQ(screens->opened, std::vector<std::string>{"model access"});
    EXPECT_EQ(screens->modelAccessTabs, std::vector<ModelAccessInitialTab>{ModelAccessInitialTab::newApi});
    EXPECT_TRUE(state.providerDialogOpen());

    // Closed without saving: nothing is read again and nothing is said.
    const std::size_t mainChannelReads = backend.requestsTo(ModelAccessBackend::mainChannelPath);
    screens->closeDialog(false);
    EXPECT_FALSE(state.providerDialogOpen());
    // An unwanted read has no event to wait for, so the loop runs for a while to let one show up.
    runFor(50ms);
    EXPECT_EQ(backend.requestsTo(ModelAccessBackend::mainChannelPath), mainChannelReads);
    EXPECT_TRUE(screens->messages.empty());

    // A new sign-in offers it again.
    signIn();
    // One and not two, because drawing the frame took the first action off the queue.
    EXPECT_EQ(screens->framesAwaited(), 1u);
}

TEST_F(ModelAccessOperationsTest, AnOfferForAnEarlierSignInOpensNothing)
{
    backend.setModelAccessConfigured(false);
    signIn();
    signIn();
    // Each sign-in queues its own action and a single frame runs both in order. The first belongs
    // to a sign-in that has since been replaced, so one dialog is the expected total.
    ASSERT_EQ(screens->framesAwaited(), 2u);
    screens->drawFrame();
    EXPECT_EQ(screens->opened.size(), 1u);
}

TEST_F(ModelAccessOperationsTest, WithoutAWindowNoDialogOpens)
{
    backend.setModelAccessConfigured(false);
    // Built without any screens. The offer is still marked as scheduled, but the dialog calls must
    // finish on their own, or runTask would wait for a dialog nobody can close.
    MaltroveAppState headless;
    backend.signIn(headless);
    EXPECT_TRUE(headless.modelAccessPromptScheduled());
    runTask(headless.showModelAccessDialog());
    runTask(headless.showNewApiRechargeDialog());
    EXPECT_FALSE(headless.providerDialogOpen());

    // The second case has screens, but they refuse dialogs. The refusal has to hold for the offer
    // after a frame as well as for a direct call.
    screens->canOpen = false;
    signIn();
    screens->drawFrame();
    runTask(state.showGiteeAiRechargeDialog());
    EXPECT_TRUE(screens->opened.empty());
    EXPECT_FALSE(state.providerDialogOpen());
}

TEST_F(ModelAccessOperationsTest, SavingReadsEverythingBackAndConfirms)
{
    for (const bool pendingLaunch : {false, true}) {
        SCOPED_TRACE(pendingLaunch ? "with a pending launch" : "without a pending launch");
        // Backend and screens are shared by both rounds, so everything the previous round changed
        // is set back first.
        backend.setModelAccessConfigured(false);
        backend.setBootstrapSessions({});
        backend.setPendingLaunch(pendingLaunch ? std::optional<std::string>("launch-1") : std::nullopt);
        screens->messages.clear();
        MaltroveAppState fresh{ControllerServices{.screens = screens}};
        // The launch is followed only through what the save reads here.
        fresh.setPendingLaunchPollIntervals({1h, 1h});
        // This sign-in also queues an offer, but no frame is drawn, so the dialog slot is free for
        // the explicit call below.
        backend.signIn(fresh);

        QCoro::Task<> operation = fresh.showModelAccessDialog(ModelAccessInitialTab::manual);
        EXPECT_EQ(screens->modelAccessTabs.back(), ModelAccessInitialTab::manual);
        // The backend now has model access, and starts the launch into a new session.
        backend.setModelAccessConfigured(true);
        // The operation is paused at its open dialog, so these changes are seen only by the reads
        // that follow the save.
        backend.setPendingLaunch(std::nullopt);
        backend.setBootstrapSessions({controllertest::sessionJson("launched")});
        // Drops the sign-in's own reads, so the recorded paths begin with those of the save.
        backend.sessions.server.clearRequests();
        runTask(closedWith(std::move(operation), true));

        std::vector<std::string> expected{ModelAccessBackend::mainChannelPath, ModelAccessBackend::giteeAiPath,
                                          ModelAccessBackend::newApiPath};
        // The bootstrap is read again only if a launch was waiting, and it comes after the three
        // model-access reads.
        if (pendingLaunch)
            expected.push_back(ModelAccessBackend::bootstrapPath);
        const std::vector<std::string> paths = backend.requestedPaths();
        ASSERT_GE(paths.size(), expected.size());
        // Compares only the beginning: opening the launched session sends further requests after
        // these.
        EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + expected.size()), expected);
        EXPECT_TRUE(fresh.codexMainChannelConfig()->modelAccessConfigured);
        EXPECT_FALSE(fresh.pendingLaunchUserActionMessage().has_value());
        // The launched session is in the bootstrap in both rounds, but only the round with a
        // pending launch reads it and so gets an active session.
        EXPECT_EQ(fresh.activeSession().has_value(), pendingLaunch);
        EXPECT_FALSE(fresh.providerDialogOpen());
        ASSERT_EQ(screens->messages.size(), 1u);
        EXPECT_EQ(screens->messages[0].first, QStringLiteral("大模型接入配置已保存"));
        EXPECT_EQ(screens->messages[0].second, 4s);
    }
}

TEST_F(ModelAccessOperationsTest, AFailedReadAfterSavingGoesToTheCallerAndFreesTheDialogSlot)
{
    signIn();
    QCoro::Task<> operation = state.showModelAccessDialog();
    // Set after the sign-in, whose own read of this path has to succeed.
    backend.fail(ModelAccessBackend::mainChannelPath, Failure::refused);
    EXPECT_THROW(runTask(closedWith(std::move(operation), true)), MaltroveApiException);
    EXPECT_FALSE(state.providerDialogOpen());
    // The failure reaches the caller as an exception only; it is not put into the state's error
    // message as well, and no confirmation is shown.
    EXPECT_FALSE(state.errorMessage().has_value());
    EXPECT_TRUE(screens->messages.empty());
}

TEST_F(ModelAccessOperationsTest, OneProviderDialogAtATime)
{
    signIn();
    QCoro::Task<> first = state.showGiteeAiRechargeDialog();
    EXPECT_TRUE(state.providerDialogOpen());
    // All three must return at once, including a second request for the dialog already open. One
    // that opened or queued a dialog would keep runTask waiting.
    runTask(state.showModelAccessDialog());
    runTask(state.showNewApiRechargeDialog());
    runTask(state.showGiteeAiRechargeDialog());
    EXPECT_EQ(screens->opened, std::vector<std::string>{"GiteeAI top-up"});
    runTask(closedWith(std::move(first), false));
    EXPECT_FALSE(state.providerDialogOpen());
}

TEST_F(ModelAccessOperationsTest, TopUpDialogsRefreshTheirProviderWhenTheyClose)
{
    // GiteeAI is read again only after a renewal, and then its subscription too. NewAPI is read
    // again however its dialog closes.
    const struct {
        const char *name;
        QCoro::Task<> (MaltroveAppState::*show)();
        bool result;
        std::vector<std::string> refreshed;
    } cases[] = {
        {"GiteeAI closed", &MaltroveAppState::showGiteeAiRechargeDialog, false, {}},
        {"GiteeAI renewed",
         &MaltroveAppState::showGiteeAiRechargeDialog,
         true,
         {ModelAccessBackend::giteeAiPath, ModelAccessBackend::subscriptionPath}},
        {"NewAPI closed", &MaltroveAppState::showNewApiRechargeDialog, false, {ModelAccessBackend::newApiPath}},
        {"NewAPI paid", &MaltroveAppState::showNewApiRechargeDialog, true, {ModelAccessBackend::newApiPath}},
    };
    backend.setGiteeAiConnected(true);
    signIn();
    // Without this wait, the sign-in's subscription read could arrive late and be counted in the
    // first case.
    ASSERT_TRUE(runUntil([&] { return state.giteeAiSubscription().has_value(); }));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        backend.sessions.server.clearRequests();
        runTask(closedWith((state.*c.show)(), c.result));
        // The whole list is compared, so a refresh of the other provider would fail the case, as
        // would any read after a GiteeAI dialog closed without a renewal.
        EXPECT_EQ(backend.requestedPaths(), c.refreshed);
        EXPECT_FALSE(state.providerDialogOpen());
    }
}

TEST_F(ModelAccessOperationsTest, TheBalanceButtonDoesNothingWhileTheRefreshAfterItsDialogRuns)
{
    signIn();
    // Holds the refresh halfway, so the time between the dialog closing and the answer arriving
    // can be observed.
    const auto latch = std::make_shared<testsupport::Latch>();
    backend.holdNewApiAnswers(latch);
    backend.setNewApi(true, 8.5);
    QCoro::Task<> operation = closedWith(state.showNewApiRechargeDialog(), false);
    // The first request came from the sign-in, so the second is the refresh, now held by the
    // latch.
    ASSERT_TRUE(runUntil([&] { return backend.requestsTo(ModelAccessBackend::newApiPath) == 2; }));
    // The dialog itself is closed, yet the slot stays taken until the refresh ends.
    EXPECT_TRUE(state.providerDialogOpen());
    EXPECT_TRUE(state.refreshingNewApiConnection());

    // Returns without opening anything, although no dialog is on screen.
    runTask(state.showNewApiRechargeDialog());
    EXPECT_EQ(screens->opened.size(), 1u);

    latch->open();
    runTask(std::move(operation));
    EXPECT_FALSE(state.providerDialogOpen());
    EXPECT_FALSE(state.refreshingNewApiConnection());
    EXPECT_EQ(newApiBalanceButtonLabel(state.newApiConnection()), QStringLiteral("余额 8.5"));
}

TEST_F(ModelAccessOperationsTest, NewApiRefreshFailuresShowOnlyInTheForeground)
{
    // In the foreground a refusal shows the backend's own message, while an unreadable answer has
    // none to give and shows a general one. In the background both stay silent.
    const struct {
        bool background;
        Failure failure;
        std::optional<QString> shown;
    } cases[] = {
        {true, Failure::refused, std::nullopt},
        {true, Failure::garbled, std::nullopt},
        {false, Failure::refused, QStringLiteral("上游不可用")},
        {false, Failure::garbled, QStringLiteral("NewAPI 接入状态刷新失败")},
    };
    backend.setNewApi(true, 3);
    signIn();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.background ? "background " : "foreground ")
                     + (c.failure == Failure::refused ? "refused" : "garbled"));
        // Cleared in each round, so a message left from an earlier case cannot pass for this
        // one's.
        arrange(state).setErrorMessage(std::nullopt);
        backend.fail(ModelAccessBackend::newApiPath, c.failure);
        runTask(state.refreshNewApiConnectionState(c.background));
        EXPECT_EQ(state.errorMessage(), c.shown);
        ASSERT_TRUE(state.newApiConnection().has_value());
        // A failed refresh keeps the last balance read, here the 3 from the sign-in, instead of
        // dropping it.
        EXPECT_EQ(state.newApiConnection()->balance, 3.0);
        EXPECT_FALSE(state.refreshingNewApiConnection());
    }
}

TEST_F(ModelAccessOperationsTest, BackgroundRefreshesFollowOnlyAConnectedAccount)
{
    signIn();
    runTask(state.refreshNewApiConnectionState(true));
    // Still only the sign-in's read: with no connected account, a background refresh sends no
    // request.
    EXPECT_EQ(backend.requestsTo(ModelAccessBackend::newApiPath), 1u);

    backend.setNewApi(true, 0);
    // A foreground refresh asks even while disconnected, which is how the new connection becomes
    // known.
    runTask(state.refreshNewApiConnectionState());
    // Zero is a balance and gets a label of its own, unlike an account without one.
    EXPECT_EQ(newApiBalanceButtonLabel(state.newApiConnection()), QStringLiteral("余额 0"));

    // The thirty-second tick, sped up: a top-up made elsewhere shows.
    backend.setNewApi(true, 12.5);
    arrange(state).startNewApiRefreshTimer(5ms);
    // Background ticks work from here on because the refresh above recorded a connected account.
    ASSERT_TRUE(runUntil([&] { return newApiBalanceButtonLabel(state.newApiConnection()) == u"余额 12.5"; }));
}

TEST_F(ModelAccessOperationsTest, GiteeAiRefresh)
{
    // Only an answer that says "not connected" clears the subscription. In the "garbled" case the
    // backend is disconnected too, but the answer cannot be read, so the old subscription stays. A
    // subscription that cannot be read is kept without a message.
    const struct {
        const char *name;
        bool connected;
        std::optional<Failure> failure;
        std::optional<Failure> subscriptionFailure;
        bool subscriptionKept;
        std::optional<QString> shown;
    } cases[] = {
        {"connected", true, std::nullopt, std::nullopt, true, std::nullopt},
        {"no longer connected", false, std::nullopt, std::nullopt, false, std::nullopt},
        {"subscription unreadable", true, std::nullopt, Failure::refused, true, std::nullopt},
        {"refused", true, Failure::refused, std::nullopt, true, QStringLiteral("上游不可用")},
        {"garbled", false, Failure::garbled, std::nullopt, true, QStringLiteral("GiteeAI 接入状态刷新失败")},
    };
    backend.setGiteeAiConnected(true);
    signIn();
    // A late subscription from the sign-in would otherwise overwrite the marker set in the first
    // round.
    ASSERT_TRUE(runUntil([&] { return state.giteeAiSubscription().has_value(); }));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        arrange(state).setErrorMessage(std::nullopt);
        // An expiry of 7 is a marker that the backend never sends, so it tells a kept subscription
        // from one read again.
        arrange(state).setGiteeAiSubscription(GiteeAiSubscriptionInfo{.usageExpiredAt = 7});
        backend.setGiteeAiConnected(c.connected);
        backend.fail(ModelAccessBackend::giteeAiPath, c.failure);
        backend.fail(ModelAccessBackend::subscriptionPath, c.subscriptionFailure);
        runTask(state.refreshGiteeAiConnectionState());
        EXPECT_EQ(state.errorMessage(), c.shown);
        EXPECT_EQ(state.giteeAiSubscription().has_value(), c.subscriptionKept);
        // A failed read brings no new connection status, so there is nothing to compare.
        if (!c.failure) {
            EXPECT_EQ(state.giteeAiConnection()->connected, c.connected);
        }
        // All three conditions are needed for a new expiry. For "subscription unreadable" the
        // connection is read but the subscription is refused, so this is false and the marker 7 is
        // expected; for "connected" it is true and the backend's expiry replaces the 7.
        const bool freshlyRead = c.connected && !c.failure && !c.subscriptionFailure;
        if (c.subscriptionKept) {
            EXPECT_EQ(state.giteeAiSubscription()->usageExpiredAt, freshlyRead ? subscriptionExpiry : 7);
        }
    }
}

} // namespace
