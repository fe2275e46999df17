// Following a launch that the backend holds until model access is ready: the banner or overlay, the pace of
// the polls, and every way the following ends.
#include "controller/maltrove_app_state.h"
#include "controller_test_access.h"

#include "model_access_fixture.h"
#include "run_task.h"

#include <gtest/gtest.h>

using namespace modelaccesstest;
using testsupport::runFor;
using testsupport::runTask;
using testsupport::runUntil;
using Failure = ModelAccessBackend::Failure;

namespace {

const QString topUpBanner = QStringLiteral("NewAPI 已接入，请点击上方“余额”进行充值；充值到账后将自动开始当前任务。");
const QString setUpBanner = QStringLiteral("请先完成大模型接入配置；配置保存后将自动开始当前任务。");
const QString startingOverlay = QStringLiteral("已检测到余额，正在启动任务...");
const QString openingOverlay = QStringLiteral("正在打开会话...");

// A wait that never ends within a test, and one that ends at once.
constexpr std::chrono::milliseconds never = 1h;
constexpr std::chrono::milliseconds quick = 1ms;

class PendingLaunchTest : public testing::Test {
protected:
    PendingLaunchTest() { backend.setPendingLaunch("launch-1"); }

    std::size_t bootstrapReads() const { return backend.requestsTo(ModelAccessBackend::bootstrapPath); }
    // Polls go on: two more bootstrap reads arrive.
    bool polling()
    {
        const std::size_t before = bootstrapReads();
        return runUntil([&] { return bootstrapReads() >= before + 2; }, 5s);
    }
    // No poll arrives while the event loop runs a little (the pace is a wait that never ends).
    bool quiet()
    {
        runFor(30ms);
        const std::size_t before = bootstrapReads();
        runFor(60ms);
        return bootstrapReads() == before;
    }
    // The launch starts: the bootstrap reports its session instead.
    void startLaunch()
    {
        backend.setBootstrapSessions({controllertest::sessionJson("launched")});
        backend.setPendingLaunch(std::nullopt);
    }

    ModelAccessBackend backend;
    MaltroveAppState state;
};

TEST_F(PendingLaunchTest, WhatTheOperatorSeesAndThePaceOfThePolls)
{
    const struct {
        const char *name;
        bool modelAccessConfigured;
        bool newApiMainChannel;
        double balance;
        std::optional<QString> banner;
        std::optional<QString> overlay;
        bool quietNewApiRefresh;
    } cases[] = {
        {"NewAPI without balance", true, true, 0, topUpBanner, std::nullopt, true},
        {"not configured", false, false, 0, setUpBanner, std::nullopt, false},
        {"NewAPI with balance", true, true, 5, std::nullopt, startingOverlay, false},
        {"configured by hand", true, false, 0, std::nullopt, openingOverlay, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        backend.setModelAccessConfigured(c.modelAccessConfigured);
        backend.setNewApi(c.newApiMainChannel, c.balance);
        const bool operatorMustAct = c.banner.has_value();
        for (const bool expectedPace : {true, false}) {
            SCOPED_TRACE(expectedPace ? "the pace of this state" : "the other pace");
            // Only the interval of the state's own pace ends in time.
            const bool quickWhileActing = operatorMustAct == expectedPace;
            MaltroveAppState fresh;
            fresh.setPendingLaunchPollIntervals({quickWhileActing ? quick : never, quickWhileActing ? never : quick});
            backend.signIn(fresh);
            EXPECT_EQ(fresh.pendingLaunchUserActionMessage(), c.banner);
            EXPECT_EQ(fresh.openingSessionMessage(), c.overlay);
            EXPECT_EQ(fresh.pendingLaunchRefreshRequestId(), QStringLiteral("launch-1"));
            const std::size_t newApiReads = backend.requestsTo(ModelAccessBackend::newApiPath);
            if (expectedPace) {
                EXPECT_TRUE(polling());
                EXPECT_EQ(backend.requestsTo(ModelAccessBackend::newApiPath) > newApiReads, c.quietNewApiRefresh);
            } else {
                EXPECT_TRUE(quiet());
            }
            fresh.teardown();
        }
    }
}

TEST_F(PendingLaunchTest, AToppedUpBalanceTurnsTheBannerIntoTheOverlayAndSpeedsUpThePolls)
{
    backend.setNewApi(true, 0);
    state.setPendingLaunchPollIntervals({quick, never});
    backend.signIn(state);
    EXPECT_EQ(state.pendingLaunchUserActionMessage(), topUpBanner);
    ASSERT_TRUE(polling());
    // The NewAPI state is read, quietly, before each bootstrap read.
    std::vector<std::string> polls;
    for (const std::string &path : backend.requestedPaths()) {
        if (path == ModelAccessBackend::newApiPath || path == ModelAccessBackend::bootstrapPath)
            polls.push_back(path);
    }
    // Sign-in: bootstrap, then the NewAPI state; then each poll: NewAPI state, bootstrap.
    ASSERT_GE(polls.size(), 6u);
    for (std::size_t i = 2; i + 1 < polls.size(); i += 2) {
        EXPECT_EQ(polls[i], ModelAccessBackend::newApiPath);
        EXPECT_EQ(polls[i + 1], ModelAccessBackend::bootstrapPath);
    }

    backend.setNewApi(true, 5);
    ASSERT_TRUE(runUntil([&] { return state.openingSessionMessage() == startingOverlay; }));
    EXPECT_FALSE(state.pendingLaunchUserActionMessage().has_value());
    // The overlay's pace is the one that never ends here.
    EXPECT_TRUE(quiet());
    EXPECT_FALSE(state.errorMessage().has_value());
}

TEST_F(PendingLaunchTest, TheFollowingEndsWhenTheLaunchStartsOrChanges)
{
    for (const bool starts : {true, false}) {
        SCOPED_TRACE(starts ? "started" : "replaced by another launch");
        backend.setBootstrapSessions({});
        backend.setPendingLaunch("launch-1");
        MaltroveAppState fresh;
        fresh.setPendingLaunchPollIntervals({quick, quick});
        backend.signIn(fresh);
        ASSERT_TRUE(polling());

        if (starts)
            startLaunch();
        else
            backend.setPendingLaunch("launch-2");
        ASSERT_TRUE(runUntil([&] { return !fresh.pendingLaunchRefreshRequestId(); }));
        EXPECT_TRUE(quiet());
        if (starts) {
            // The launched session is the active one, and loaded.
            ASSERT_TRUE(fresh.activeSession().has_value());
            EXPECT_EQ(fresh.activeSession()->sessionId, u"launched");
            EXPECT_FALSE(fresh.openingSessionMessage().has_value());
        } else {
            EXPECT_EQ(fresh.bootstrapInfo()->pendingLaunch->launchRequestId, u"launch-2");
        }
        EXPECT_FALSE(fresh.errorMessage().has_value());
    }
}

TEST_F(PendingLaunchTest, ASignInAgainFollowsTheSameLaunchWithTheNewClient)
{
    // Long enough that the earlier loop usually sleeps through the new sign-in and only then sees that its
    // client has gone; a loop cut short in a request instead leaves the launch to the sign-in itself.
    state.setPendingLaunchPollIntervals({300ms, 300ms});
    backend.signIn(state);
    ASSERT_TRUE(polling());
    backend.signIn(state);
    EXPECT_EQ(state.pendingLaunchRefreshRequestId(), QStringLiteral("launch-1"));
    ASSERT_TRUE(polling());

    startLaunch();
    ASSERT_TRUE(runUntil([&] { return state.activeSession().has_value(); }));
    EXPECT_EQ(state.activeSession()->sessionId, u"launched");
    ASSERT_TRUE(runUntil([&] { return !state.pendingLaunchRefreshRequestId(); }));
    EXPECT_FALSE(state.errorMessage().has_value());
}

TEST_F(PendingLaunchTest, TeardownEndsTheFollowing)
{
    state.setPendingLaunchPollIntervals({quick, quick});
    backend.signIn(state);
    ASSERT_TRUE(polling());
    state.teardown();
    EXPECT_TRUE(quiet());
}

TEST_F(PendingLaunchTest, TheFollowingLetsGoOfItsClientWithTheStateNotAPauseLater)
{
    std::weak_ptr<MaltroveApiClient> client;
    {
        MaltroveAppState waiting;
        waiting.setPendingLaunchPollIntervals({never, never});
        backend.signIn(waiting);
        ASSERT_TRUE(waiting.pendingLaunchRefreshRequestId().has_value());
        client = waiting.client();
    }
    // No event-loop turn in between: the paused poll ended with the state.
    EXPECT_TRUE(client.expired());
}

TEST_F(PendingLaunchTest, AFailureEndsTheFollowingUntilTheOperatorRefreshes)
{
    const struct {
        Failure failure;
        QString shown;
    } cases[] = {
        {Failure::refused, QStringLiteral("上游不可用")},
        {Failure::garbled, QStringLiteral("启动会话状态刷新失败")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        backend.setBootstrapSessions({});
        backend.setPendingLaunch("launch-1");
        MaltroveAppState fresh;
        fresh.setPendingLaunchPollIntervals({quick, quick});
        backend.signIn(fresh);
        ASSERT_TRUE(polling());

        backend.fail(ModelAccessBackend::bootstrapPath, c.failure);
        ASSERT_TRUE(runUntil([&] { return !fresh.pendingLaunchRefreshRequestId(); }));
        EXPECT_EQ(fresh.errorMessage(), c.shown);
        EXPECT_TRUE(quiet());
        // The launch is still reported as it was; "刷新" follows it again, up to its start.
        EXPECT_EQ(fresh.openingSessionMessage(), openingOverlay);
        backend.fail(ModelAccessBackend::bootstrapPath, std::nullopt);
        runTask(fresh.refreshSessions());
        EXPECT_EQ(fresh.pendingLaunchRefreshRequestId(), QStringLiteral("launch-1"));
        startLaunch();
        ASSERT_TRUE(runUntil([&] { return !fresh.pendingLaunchRefreshRequestId(); }));
        ASSERT_TRUE(fresh.activeSession().has_value());
        EXPECT_EQ(fresh.activeSession()->sessionId, u"launched");
    }
}

} // namespace
