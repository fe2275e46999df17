/*
 * Checks the controller's own bookkeeping: the busy flag, the error line, coalesced rebuilds, the
 * clock and the values derived from the active session. Most tests need no backend; they put a
 * fresh state into position through arrange(), which reaches setters the tests use directly, and
 * then read the public getters. Small coroutines stand in for real operations and end by failing,
 * by succeeding or when the test tells them to. Work that finishes later needs the event loop,
 * which runTask, runUntil and runFor keep turning.
 */
#include "api/api_failures.h"
#include "controller/maltrove_app_state.h"
#include "controller_test_access.h"

#include "controller_backends.h"
#include "core/callback_awaiter.h"
#include "core/detached_task.h"
#include "run_task.h"
#include "scripted_server.h"

#include <QCoroTimer>

#include <gtest/gtest.h>

using testsupport::runFor;
using testsupport::runTask;
using testsupport::runUntil;

namespace {

// The short sleep makes the failure arrive after the coroutine has suspended, not during the call
// that starts it. The exception is taken by value, so the coroutine keeps it alive across the
// wait.
QCoro::Task<> failWith(std::exception_ptr failure)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    std::rethrow_exception(failure);
}

QCoro::Task<> succeed(bool *ran)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    *ran = true;
}

// An operation that ends when the test says so.
class HeldOperation {
public:
    // The stored callback captures `this`, so the object has to outlive the operation.
    QCoro::Task<> run()
    {
        auto release = awaitCallback<bool>([this](auto done) { mRelease = std::move(done); });
        co_await release;
    }
    // Valid only once run() has stored its callback; calling an empty std::function throws. The
    // caller checks the busy flag straight after this without turning the event loop, so the
    // waiting operation has to resume within the call.
    void finish() { mRelease(true); }

private:
    std::function<void(bool)> mRelease;
};

// Two operations overlap and the first to start ends first. A plain flag cleared at each end would
// already read false after first.finish(), while the second is still running.
TEST(RunBusy, StaysBusyUntilTheLastOfOverlappingOperationsEnds)
{
    MaltroveAppState state;
    HeldOperation first;
    HeldOperation second;
    // The factories are named locals, not temporaries, so they live as long as the detached
    // operations started from them.
    MaltroveAppState::TaskFactory runFirst = [&] { return first.run(); };
    MaltroveAppState::TaskFactory runSecond = [&] { return second.run(); };
    startDetached(state.runBusy(runFirst));
    startDetached(state.runBusy(runSecond));
    EXPECT_TRUE(state.busy());

    first.finish();
    EXPECT_TRUE(state.busy());
    second.finish();
    EXPECT_FALSE(state.busy());
}

TEST(RunBusy, MapsFailuresToTheErrorLineAndAlwaysClearsTheFlags)
{
    struct Case {
        const char *name;
        std::exception_ptr failure;
        std::optional<QString> expected;
    };
    // Only the API exception's own message reaches the user. The texts "refused" and "x" are
    // replaced by the general one.
    const Case cases[] = {
        {"api exception",
         std::make_exception_ptr(MaltroveApiException(404, QStringLiteral("not_found"), QStringLiteral("会话不存在"))),
         QStringLiteral("会话不存在")},
        {"transport", std::make_exception_ptr(TransportFailure(QStringLiteral("refused"))), QStringLiteral("操作失败")},
        {"anything else", std::make_exception_ptr(std::runtime_error("x")), QStringLiteral("操作失败")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MaltroveAppState state;
        // An old error is put in place so that the check inside the factory can tell whether
        // runBusy clears it before the operation starts.
        arrange(state).setErrorMessage(QStringLiteral("old"));
        bool busyWhileRunning = false;
        // This body runs when runBusy calls the factory, before the failing coroutine exists, so
        // it sees the flags as the operation is about to find them.
        runTask(state.runBusy([&] {
            busyWhileRunning = state.busy() && !state.errorMessage();
            return failWith(c.failure);
        }));
        EXPECT_TRUE(busyWhileRunning);
        EXPECT_EQ(state.errorMessage(), c.expected);
        EXPECT_FALSE(state.busy());
        EXPECT_FALSE(state.connecting());
    }

    // The success path: the operation runs to its end and leaves no error behind.
    MaltroveAppState state;
    bool ran = false;
    runTask(state.runBusy([&] { return succeed(&ran); }));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(state.errorMessage().has_value());
    EXPECT_FALSE(state.busy());
}

TEST(UserActions, AFailureTheActionLeftUnhandledIsShown)
{
    struct Case {
        const char *name;
        std::exception_ptr failure;
        QString expected;
    };
    const Case cases[] = {
        {"api exception",
         std::make_exception_ptr(MaltroveApiException(409, QStringLiteral("conflict"), QStringLiteral("冲突"))),
         QStringLiteral("冲突")},
        {"anything else", std::make_exception_ptr(std::runtime_error("x")), QStringLiteral("操作失败")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MaltroveAppState state;
        // Nothing awaits this task, so its failure has no caller to go to and has to surface in
        // the error line. The loop is turned until it does.
        state.startUserAction(failWith(c.failure));
        ASSERT_TRUE(runUntil([&] { return state.errorMessage().has_value(); }));
        EXPECT_EQ(state.errorMessage(), c.expected);
    }
}

// A backend that stops answering ends the operation on its time-out: the busy flag goes, the error says why.
TEST(RunBusy, ABackendThatStopsAnsweringLeavesNothingBusy)
{
    testsupport::ScriptedServer server;
    // Nobody keeps the latch, so the answer is never let go and only the client's time-out can end
    // the request.
    server.respond("GET", "/api/v1/sessions/s1",
                   testsupport::ScriptedResponse{.body = testsupport::okEnvelope(controllertest::sessionJson("s1")),
                                                 .latch = std::make_shared<testsupport::Latch>()});
    MaltroveAppState state;
    auto client = std::make_shared<MaltroveApiClient>(server.baseUrl(), QStringLiteral("key"));
    // The limit shows up in the expected text: 100 ms here gives "100 毫秒" there, so the two must
    // change together.
    client->setLimits(ApiClientLimits{.transferTimeout = std::chrono::milliseconds(100)});
    arrange(state).setClient(client);

    runTask(state.openSession(QStringLiteral("s1")));
    EXPECT_FALSE(state.busy());
    EXPECT_EQ(state.errorMessage(), QStringLiteral("Maltrove 后端 100 毫秒内没有响应，请求已取消"));
    state.teardown();
}

TEST(ControllerState, ManyUpdatesInOneTurnGiveOneRebuild)
{
    MaltroveAppState state;
    int rebuilds = 0;
    QObject::connect(&state, &MaltroveAppState::changed, [&] { ++rebuilds; });
    // Taken as a baseline, so requests made before the loop do not count.
    const int before = state.rebuildRequestCount();
    // Each pass flips the flag, so all ten calls are real changes and none repeats the current
    // value.
    for (int i = 0; i < 10; ++i)
        arrange(state).setBusy(!state.busy());
    EXPECT_EQ(state.rebuildRequestCount() - before, 10);
    EXPECT_EQ(rebuilds, 0); // coalesced to the next event-loop turn
    runUntil([&] { return rebuilds > 0; });
    // The first rebuild ends the wait above; these extra 20 ms give a wrongly queued second one
    // time to arrive and be counted.
    runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(rebuilds, 1);
}

TEST(ControllerState, NothingChangesOnceTornDown)
{
    MaltroveAppState state;
    state.teardown();
    // A late update, as from an operation that outlives the controller, has to leave the flag as
    // it was.
    arrange(state).setBusy(true);
    EXPECT_FALSE(state.busy());
    state.teardown(); // idempotent
}

// Calls the tick directly instead of waiting for a timer. An idle session must cause neither a new
// time nor a rebuild.
TEST(ControllerState, TheClockTicksOnlyWhileAListedSessionRuns)
{
    for (const bool running : {false, true}) {
        MaltroveAppState state;
        SessionSummary session;
        session.sessionId = QStringLiteral("s");
        session.currentExecutionStatus = running ? QStringLiteral("running") : QStringLiteral("completed");
        arrange(state).setSessions(SessionSummaryList{session});
        // The epoch can't be mistaken for the present, so any tick that sets the time shows as a
        // difference.
        const QDateTime longAgo = QDateTime::fromSecsSinceEpoch(0);
        arrange(state).setNow(longAgo);
        // Read after the setters above, which may ask for rebuilds themselves.
        const int before = state.rebuildRequestCount();
        arrange(state).tickClock();
        EXPECT_EQ(state.now() != longAgo, running);
        EXPECT_EQ(state.rebuildRequestCount() > before, running);
    }
}

TEST(ControllerState, DerivedValuesFollowTheActiveSessionWithoutCreatingRecords)
{
    MaltroveAppState state;
    EXPECT_EQ(state.activeRuntime(), nullptr);
    EXPECT_TRUE(state.activeEvents()->empty());
    EXPECT_FALSE(state.activeRunningSince().has_value());
    EXPECT_FALSE(state.initialCreateProjectPath().has_value());

    SessionSummary session;
    session.sessionId = QStringLiteral("s");
    session.projectPath = QStringLiteral("/listed");
    session.currentExecutionStatus = QStringLiteral("running");
    arrange(state).setSessions(SessionSummaryList{session});
    arrange(state).setActiveSession(session);
    // Reading must not create: even with an active session there is no runtime record until
    // runtimeFor() makes one further down.
    EXPECT_EQ(state.activeRuntime(), nullptr);
    EXPECT_EQ(state.runtimeStore().size(), 0u);
    // With no remembered folder the listed session's project path is offered; once "/made" is
    // stored at the end of the test, it takes precedence.
    EXPECT_EQ(state.initialCreateProjectPath(), QStringLiteral("/listed"));

    // The session's own error shows while the controller has none of its own.
    arrange(state).runtimeFor(QStringLiteral("s")).lastError = QStringLiteral("会话出错");
    EXPECT_EQ(state.visibleErrorMessage(), QStringLiteral("会话出错"));
    // The controller's own error now covers the session's, which stays in its record.
    arrange(state).setErrorMessage(QStringLiteral("操作失败"));
    EXPECT_EQ(state.visibleErrorMessage(), QStringLiteral("操作失败"));
    EXPECT_EQ(state.activeRuntime(), state.runtimeStore().lookup(QStringLiteral("s")));
    EXPECT_TRUE(state.activeRunningSince().has_value());

    arrange(state).setWorkspacePreferences(
        state.workspacePreferences().copyWith({.lastSuccessfulProjectPath = QStringLiteral("/made")}));
    EXPECT_EQ(state.initialCreateProjectPath(), QStringLiteral("/made"));
}

} // namespace
