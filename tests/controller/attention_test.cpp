// Attention states and desktop notifications of the controller against a scripted backend over real HTTP.
#include "controller_backends.h"
#include "controller_test_access.h"
#include "run_task.h"

#include <gtest/gtest.h>

using namespace controllertest;
using testsupport::runFor;
using testsupport::runTask;
using testsupport::runUntil;

namespace {

using State = SessionAttentionState;

struct Sent {
    QString sessionId;
    State state;
    // Lets EXPECT_EQ compare whole vectors, and so check number, order and content of the
    // notifications at once.
    bool operator==(const Sent &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Sent.
// The state is printed as its enum number.
void PrintTo(const Sent &sent, std::ostream *out)
{
    *out << sent.sessionId.toStdString() << ':' << static_cast<int>(sent.state);
}

class RecordingNotifier : public DesktopNotifier {
public:
    void notify(const SessionSummary &session, SessionAttentionState state) override
    {
        // Each call adds an entry, so a repeated notification shows up as a second one.
        sent.push_back({session.sessionId, state});
    }
    std::vector<Sent> sent;
};

Json terminalJson(const std::string &sessionId, qint64 seq, const std::string &status)
{
    // Starts from the common event and replaces its payload; the status in there is what tells a
    // completed run from a failed one.
    Json event = eventJson(sessionId, seq, "execution_terminal");
    event["payload"] = Json{{"status", status}, {"elapsed_seconds", 3}};
    return event;
}

class AttentionTest : public testing::Test {
protected:
    // Members are built in the order of their declaration, not of this list: notifier must stay
    // declared before state, or state would be handed a pointer not yet set.
    AttentionTest() : notifier(std::make_shared<RecordingNotifier>()), state(ControllerServices{.notifier = notifier})
    {
    }

    // Runs before the members are destroyed, so the backend and the latch still exist while the
    // state is released.
    void TearDown() override { release(state); }

    // Session "a" runs and is opened by the sign-in; its stream waits for `streamLatch` before it sends
    // `chunks`, after which the backend reports the session as `endStatus`.
    void signInWithRunningA(std::vector<std::string> chunks, const std::string &endStatus = "completed")
    {
        backend.putSession(sessionJson("a", "running"));
        backend.putSession(sessionJson("b", "idle"));
        backend.putEvents("a", {eventJson("a", 1)});
        testsupport::ScriptedResponse stream = streamOf(std::move(chunks));
        stream.latch = streamLatch;
        backend.queueStream("a", stream);
        backend.signIn(state);
        // The run must have been seen as running before its end can count as one. The new status
        // is therefore put into the backend only afterwards; put earlier, the first read of the
        // list could already show the session as ended.
        ASSERT_TRUE(runUntil([&] { return attention("a").state == State::running; }));
        backend.putSession(sessionJson("a", endStatus));
    }

    SessionAttention attention(const char *id) const { return state.attentionForSession(QString::fromLatin1(id)); }

    std::shared_ptr<testsupport::Latch> streamLatch = std::make_shared<testsupport::Latch>();
    std::shared_ptr<RecordingNotifier> notifier;
    // Declared before state and so destroyed after it: the state never outlives the backend it
    // talks to.
    ScriptedBackend backend;
    MaltroveAppState state;
};

} // namespace

TEST_F(AttentionTest, ARunEndingWhileShownInAnInactiveWindowIsUnseenUntilTheWindowIsActive)
{
    signInWithRunningA({sseEvent(terminalJson("a", 2, "completed"))});
    // Has to come before the latch opens, or the run could end while the window still counts as
    // active.
    state.setWindowActive(false);
    streamLatch->open();

    ASSERT_TRUE(runUntil([&] { return attention("a").state == State::finishedUnseen; }));
    EXPECT_EQ(state.sessionsNeedingAttention(), 1);
    EXPECT_EQ(notifier->sent, (std::vector<Sent>{{QStringLiteral("a"), State::finishedUnseen}}));

    state.setWindowActive(true);
    ASSERT_TRUE(runUntil([&] { return attention("a").state == State::idle; }));
    EXPECT_EQ(state.sessionsNeedingAttention(), 0);
    // Seen stays seen when the window goes inactive again.
    state.setWindowActive(false);
    // A change that must not happen cannot be waited for, so the event loop gets a fixed time in
    // which a wrong one would show.
    runFor(50ms);
    EXPECT_EQ(attention("a").state, State::idle);
}

TEST_F(AttentionTest, ARunEndingInFrontOfTheOperatorAsksNothing)
{
    signInWithRunningA({sseEvent(terminalJson("a", 2, "completed"))});
    state.setWindowActive(true);
    streamLatch->open();

    // Attention ends up idle either way here, so the end of the run is read from the session list
    // instead.
    ASSERT_TRUE(runUntil([&] { return !state.sessions()->front().hasRunningExecution(); }));
    runFor(50ms);
    EXPECT_EQ(attention("a"), (SessionAttention{State::idle, false}));
    EXPECT_TRUE(notifier->sent.empty());
}

TEST_F(AttentionTest, FailuresNotifyEvenWhileShownInAnInactiveWindow)
{
    struct Case {
        const char *name;
        std::string chunk;
        std::string endStatus;
    };
    const Case cases[] = {
        {"execution end reports a failure", sseEvent(terminalJson("a", 2, "failed")), "failed"},
        {"backend reports a stream error", sseError("agent_crashed", "代理进程退出"), "running"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Recorder, backend and state are made anew for each case, so that a notification from one
        // cannot satisfy the next.
        auto recorder = std::make_shared<RecordingNotifier>();
        ScriptedBackend caseBackend;
        MaltroveAppState caseState(ControllerServices{.notifier = recorder});
        caseBackend.putSession(sessionJson("a", "running"));
        caseBackend.putEvents("a", {eventJson("a", 1)});
        caseBackend.queueStream("a", streamOf({c.chunk}));
        caseBackend.signIn(caseState);
        // In the second case the list goes on saying "running", so the failed state can only come
        // from the error in the stream.
        caseBackend.putSession(sessionJson("a", c.endStatus));

        ASSERT_TRUE(
            runUntil([&] { return caseState.attentionForSession(QStringLiteral("a")).state == State::failed; }));
        EXPECT_TRUE(caseState.attentionForSession(QStringLiteral("a")).needsAttention);
        EXPECT_EQ(recorder->sent, (std::vector<Sent>{{QStringLiteral("a"), State::failed}}));
        // TearDown releases only the fixture's own state.
        release(caseState);
    }
}

TEST_F(AttentionTest, AQuietFollowedRunStallsAndNotifiesOnceForTheRun)
{
    state.setStallAfter(100ms);
    // No chunks, and the latch stays closed. The helper has already set the backend's status to
    // "completed", but the state does not learn of it before the list is read again below.
    signInWithRunningA({});
    // The stream stays open and silent; the one-second clock re-derives the states while sessions run.
    runFor(150ms);
    // Ticking by hand saves waiting for the real clock; the 150 ms that have passed exceed the 100
    // ms limit.
    arrange(state).tickClock();
    ASSERT_TRUE(runUntil([&] { return attention("a").state == State::stalled; }));
    EXPECT_EQ(notifier->sent, (std::vector<Sent>{{QStringLiteral("a"), State::stalled}}));

    // The run then ends, unseen: it asks for the operator, but the run had its notification.
    runTask(state.refreshSessions());
    ASSERT_TRUE(runUntil([&] { return attention("a").state == State::finishedUnseen; }));
    // The one entry is still the stall; the end of the same run adds none.
    EXPECT_EQ(notifier->sent.size(), 1u);
}

TEST_F(AttentionTest, AnEndOfASessionNotOnScreenNotifiesInAnActiveWindow)
{
    backend.putSession(sessionJson("a", "idle"));
    backend.putSession(sessionJson("b", "running"));
    backend.signIn(state);
    state.setWindowActive(true);
    // With no stream followed for "b", its end is found by comparing two reads of the list, so the
    // first must have shown it running.
    ASSERT_TRUE(runUntil([&] { return attention("b").state == State::running; }));

    // Not followed: its end shows with the next read of the list.
    backend.putSession(sessionJson("b", "completed"));
    runTask(state.refreshSessions());
    ASSERT_TRUE(runUntil([&] { return attention("b").state == State::finishedUnseen; }));
    EXPECT_EQ(notifier->sent, (std::vector<Sent>{{QStringLiteral("b"), State::finishedUnseen}}));
    EXPECT_EQ(state.sessionsNeedingAttention(), 1);
}

TEST_F(AttentionTest, TheBellTurnsNotificationsOffButNotTheStates)
{
    // Switched off before the run begins, so its end already meets the changed preference.
    runTask(state.toggleWorkspaceNotifications());
    EXPECT_FALSE(state.workspacePreferences().notificationsEnabled());
    signInWithRunningA({sseEvent(terminalJson("a", 2, "completed"))});
    streamLatch->open();

    ASSERT_TRUE(runUntil([&] { return attention("a").state == State::finishedUnseen; }));
    // Checked after the state has changed, which shows that the end was noticed and only the
    // notification was held back.
    EXPECT_TRUE(notifier->sent.empty());
}

TEST_F(AttentionTest, ShowingANotifiedSessionBringsItOnScreen)
{
    for (const std::string id : {"a", "b", "c", "d", "e"})
        backend.putSession(sessionJson(id, "idle"));
    backend.signIn(state);

    // Single layout: it becomes the active session.
    runTask(state.showSession(QStringLiteral("c")));
    EXPECT_TRUE(state.isActiveSession(QStringLiteral("c")));

    WorkspaceLayoutState &layout = arrange(state).workspaceLayout();
    layout.setMode(WorkspaceLayoutMode::fourGrid);
    // Puts "a" to "d" into tiles 0 to 3, so "d" sits in tile 3, behind tile 1 once that is
    // maximised.
    for (int tile = 0; tile < 4; ++tile)
        layout.setSelectedSessionId(tile, QString(QChar('a' + tile)));
    layout.toggleMaximizedTile(1);

    // In a tile hidden behind a maximised one: the tiles come back as they were.
    runTask(state.showSession(QStringLiteral("d")));
    EXPECT_FALSE(state.workspaceLayout().maximizedTileIndex.has_value());
    // Both tiles are checked: "d" must be shown where it already was and not be opened a second
    // time in place of "a".
    EXPECT_EQ(state.workspaceLayout().selectedSessionId(3), QStringLiteral("d"));
    EXPECT_EQ(state.workspaceLayout().selectedSessionId(0), QStringLiteral("a"));

    // In no tile: opened into the first.
    runTask(state.showSession(QStringLiteral("e")));
    EXPECT_EQ(state.workspaceLayout().selectedSessionId(0), QStringLiteral("e"));
}
