// The live stream controller against a scripted backend over real HTTP.
#include "controller_backends.h"
#include "controller_test_access.h"
#include "run_task.h"

#include "api/session_event_stream.h"
#include "controller/session_stream_watchdog.h"

#include <gtest/gtest.h>

using namespace controllertest;
using testsupport::runFor;
using testsupport::runTask;
using testsupport::runUntil;

namespace {

using Seqs = std::vector<qint64>;

// Expected text for a stream that fails on the client. It is looked for in the session's own
// lastError and, for the active session, in the state's error message too.
const QString interrupted = QStringLiteral("SSE 连接中断，正在补拉会话事件");

// Parses the same JSON that the scripted backend sends, so an event put straight into a record
// equals one that came over HTTP.
SessionEventItem item(const std::string &sessionId, qint64 seq, const std::string &kind = "status")
{
    return SessionEventItem::fromJson(eventJson(sessionId, seq, kind));
}

// Sequences run from 1 to last inclusive without a hole; last = 3 gives 1, 2, 3, and 0 gives an
// empty list.
std::vector<Json> eventsUpTo(const std::string &sessionId, qint64 last)
{
    std::vector<Json> events;
    for (qint64 seq = 1; seq <= last; ++seq)
        events.push_back(eventJson(sessionId, seq));
    return events;
}

// Runs a signed-in state against the scripted backend. A test scripts sessions, listed events and
// stream answers, drives the state, then compares what was requested (the "after" values of page
// and stream reads) with what the state holds. The backend is declared before the state, so it is
// destroyed after it and is still there while the state goes away.
class StreamControllerTest : public testing::Test {
protected:
    void SetUp() override { backend.signIn(state); }
    void TearDown() override { release(state); }

    // The backend and the returned summary come from one JSON value, so a summary handed directly
    // to the state agrees with what the backend reports for that session.
    SessionSummary putSession(const std::string &id, const std::string &status)
    {
        const Json summary = sessionJson(id, status);
        backend.putSession(summary);
        return SessionSummary::fromJson(summary);
    }

    // Asks through runtimeFor, which also gives a record for an id not seen before. A test that
    // has to prove that no record exists must use runtimeStore().lookup instead.
    bool attached(const char *id)
    {
        return static_cast<bool>(arrange(state).runtimeFor(QString::fromLatin1(id)).subscription);
    }

    // Waits until the session's catch-ups have made `pages` event-page requests in all and ended, then a
    // little longer, so that a reopening that should not happen would have shown.
    void settle(const char *id, std::size_t pages)
    {
        // Both conditions are needed: repairInProgress is also false before a catch-up starts, and
        // the page count is already reached while the last answer is still being handled. A failed
        // assertion here leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(runUntil([&] {
            return backend.eventPageAfters(id).size() >= pages
                && !arrange(state).runtimeFor(QString::fromLatin1(id)).repairInProgress;
        }));
        runFor(150ms);
    }

    ScriptedBackend backend;
    MaltroveAppState state;
};

TEST(StreamRepaint, MergeResultsDecideBetweenBatchedAndImmediateRepaints)
{
    // rebuildsNow counts the rebuilds made before mergeStreamEvent returns; pendingAfter tells
    // whether a batched repaint is still waiting afterwards.
    struct Case {
        const char *name;
        bool repaintPending;
        qint64 seq;
        const char *kind;
        int rebuildsNow;
        bool pendingAfter;
    };
    // The record already holds sequence 1, so 2 is the next event, 3 leaves a hole at 2, and 1 is
    // a repeat. A hole flushes only a repaint that was already waiting: with one pending it costs
    // one rebuild, with none it costs zero.
    const Case cases[] = {
        {"next event waits for the batch", false, 2, "status", 0, true},
        {"execution end repaints at once", false, 2, "execution_terminal", 1, false},
        {"hole flushes a pending repaint", true, 3, "status", 1, false},
        {"hole with nothing pending", false, 3, "status", 0, false},
        {"repeated event changes nothing", true, 1, "status", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Not signed in: the catch-ups these results start do nothing, only the repaint shows.
        MaltroveAppState state;
        SessionRuntimeState &record = arrange(state).runtimeFor(QStringLiteral("s"));
        record.appendEvent(item("s", 1));
        if (c.repaintPending)
            state.scheduleStreamUiRefresh();
        // Read after the optional scheduling, so only the effect of the merge is counted.
        const int before = state.rebuildRequestCount();
        // The record's own generation is passed in every case, leaving sequence, kind and the
        // pending repaint as the only differences.
        state.mergeStreamEvent(QStringLiteral("s"), record.streamGeneration, item("s", c.seq, c.kind));
        EXPECT_EQ(state.rebuildRequestCount() - before, c.rebuildsNow);
        EXPECT_EQ(state.streamUiRefreshScheduled(), c.pendingAfter);
    }
}

TEST_F(StreamControllerTest, ABurstOfStreamedEventsGivesOneRebuild)
{
    putSession("h", "running");
    std::string burst;
    for (const Json &event : eventsUpTo("h", 100))
        burst += sseEvent(event);
    testsupport::ScriptedResponse stream = streamOf({burst});
    // The stream starts once the opening has finished.
    stream.latch = std::make_shared<testsupport::Latch>();
    // The latch is held by a shared pointer, so opening it through the local variable below also
    // releases the queued response.
    backend.queueStream("h", stream);
    runTask(state.openSession(QStringLiteral("h")));
    // The repaint waits for the test instead of 50 ms, however slowly the burst is taken in.
    QTimer &repaint = arrange(state).streamRepaintTimer();
    repaint.setInterval(1h);
    stream.latch->open();

    // No event loop has run since the latch was opened, so none of the burst has been merged at
    // this point.
    const int before = state.rebuildRequestCount();
    ASSERT_TRUE(runUntil([&] { return heldSeqs(state, QStringLiteral("h")).size() == 100; }));
    // All 100 events are held and still nothing was rebuilt: taking events in does not wait for
    // the repaint, and the repaint is left to the timer.
    EXPECT_EQ(state.rebuildRequestCount(), before);
    ASSERT_TRUE(repaint.isActive());
    // Restarting with 0 replaces the one-hour interval, so the waiting repaint fires on the next
    // turn of the event loop.
    repaint.start(0);
    ASSERT_TRUE(runUntil([&] { return !repaint.isActive(); }));
    EXPECT_EQ(state.rebuildRequestCount() - before, 1);
}

TEST_F(StreamControllerTest, OpeningReloadsFromTheStartAndAttachesOnlyWhileRunning)
{
    for (const std::string status : {"idle", "running"}) {
        SCOPED_TRACE(status);
        // A separate id for each status keeps the recorded requests of the two rounds apart, as
        // both share one backend and one state.
        const std::string id = "open-" + status;
        putSession(id, status);
        backend.putEvents(id, eventsUpTo(id, 3));
        // One event is held beforehand. An opening that merely continued would ask for the page
        // after 1; the request after 0 checked below shows a reload from the start.
        arrange(state).runtimeFor(QString::fromStdString(id)).appendEvent(item(id, 1));

        runTask(state.openSession(QString::fromStdString(id)));
        EXPECT_EQ(backend.eventPageAfters(id), Seqs{0});
        EXPECT_EQ(heldSeqs(state, QString::fromStdString(id)), (Seqs{1, 2, 3}));
        EXPECT_EQ(attached(id.c_str()), status == "running");
        // The stream request may reach the backend only after openSession has finished, so it is
        // waited for. An idle session makes none, and there is nothing to wait for.
        if (status == "running") {
            ASSERT_TRUE(runUntil([&] { return !backend.streamAfters(id).empty(); }));
        }
        // The stream continues after 3, the last event loaded, so nothing is skipped or sent twice
        // between the page and the stream.
        EXPECT_EQ(backend.streamAfters(id), status == "running" ? Seqs{3} : Seqs{});
    }
}

TEST_F(StreamControllerTest, AHoleIsFilledFromTheListAndTheStreamReopensAfterIt)
{
    putSession("s", "running");
    // The stream jumps from 1 to 3. Event 2 can come only from the list.
    backend.queueStream("s", streamOf({sseEvent(eventJson("s", 1)), sseEvent(eventJson("s", 3))}));
    runTask(state.openSession(QStringLiteral("s")));
    // The list is filled only after the opening, whose page read therefore finds nothing and lets
    // the first stream start after 0.
    backend.putEvents("s", eventsUpTo("s", 3));

    ASSERT_TRUE(runUntil([&] { return backend.streamAfters("s").size() == 2; }));
    // The opening reads after 0. The catch-up reads after 1, the last event before the hole, and
    // not after 3, which would leave 2 missing for good.
    EXPECT_EQ(backend.eventPageAfters("s"), (Seqs{0, 1}));
    // The second stream starts after 3, where the catch-up ended.
    EXPECT_EQ(backend.streamAfters("s"), (Seqs{0, 3}));
    EXPECT_EQ(heldSeqs(state, QStringLiteral("s")), (Seqs{1, 2, 3}));
    EXPECT_TRUE(attached("s"));
}

TEST_F(StreamControllerTest, AServerEndRunsOneCatchUpAndDoesNotReopen)
{
    struct Case {
        const char *id;
        std::string endMessage;
        std::optional<QString> shown;
    };
    // The clean end comes first, so no message of the failing case can be left over when the
    // absence of one is checked.
    const Case cases[] = {
        {"ended", sseEnd("ended", 2), std::nullopt},
        {"failed", sseError("lagged", "事件流落后太多"), QStringLiteral("事件流落后太多")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // Still running on the backend: only the end message keeps the stream closed.
        putSession(c.id, "running");
        backend.putEvents(c.id, eventsUpTo(c.id, 1));
        // Event 2 exists only in the stream, which puts the catch-up's page request after 2
        // instead of 1.
        backend.queueStream(c.id, endedStreamOf({sseEvent(eventJson(c.id, 2)), c.endMessage}));
        runTask(state.openSession(QString::fromLatin1(c.id)));

        // Two page requests in all: one by the opening and one by the catch-up that the end
        // message starts.
        settle(c.id, 2);
        EXPECT_EQ(backend.eventPageAfters(c.id), (Seqs{0, 2}));
        EXPECT_EQ(backend.streamAfters(c.id).size(), 1u);
        EXPECT_FALSE(attached(c.id));
        // A clean end shows nothing; an error end shows the backend's own message word for word.
        EXPECT_EQ(state.errorMessage(), c.shown);
    }
}

TEST_F(StreamControllerTest, AStreamFailureIsShownForTheActiveSessionOnlyAndTheStreamReopens)
{
    // A body that is not UTF-8 fails the stream on the client for certain; a cut connection would not do:
    // Qt now and then reports a cut chunked body as a clean end, which takes the ended-while-running path.
    const testsupport::ScriptedResponse failing = streamOf({": \xC0\xAF\n\n"}, true);
    putSession("active", "running");
    putSession("other", "running");
    // Two listed events let both streams of this session start after 2, also after a catch-up that
    // finds nothing new.
    backend.putEvents("other", eventsUpTo("other", 2));
    runTask(state.openSession(QStringLiteral("active")));

    // A tile's session, not the active one.
    backend.queueStream("other", failing);
    runTask(state.prepareWorkspaceSession(QStringLiteral("other")));
    ASSERT_TRUE(runUntil([&] { return backend.streamAfters("other").size() == 2; }));
    EXPECT_EQ(backend.streamAfters("other"), (Seqs{2, 2}));
    // The failure is kept in the session's record even though nothing is shown for the whole
    // application.
    EXPECT_EQ(arrange(state).runtimeFor(QStringLiteral("other")).lastError, interrupted);
    EXPECT_FALSE(state.errorMessage().has_value());
    EXPECT_FALSE(state.visibleErrorMessage().has_value());

    backend.queueStream("active", failing);
    // The active session already has a stream from its opening. It is closed first so that the
    // sync makes a new request, which takes the failing answer.
    runTask(state.closeSessionStream(QStringLiteral("active")));
    runTask(state.syncSessionStream(*state.activeSession()));
    // The three requests are the opening's stream, the failing one and the one reopened after the
    // catch-up.
    ASSERT_TRUE(runUntil([&] { return backend.streamAfters("active").size() == 3; }));
    EXPECT_EQ(state.errorMessage(), interrupted);
    EXPECT_TRUE(attached("active"));
}

TEST_F(StreamControllerTest, AnExecutionEndKeepsTheStreamClosedAfterTheCatchUp)
{
    putSession("t", "running"); // still reported running: the end event alone decides
    backend.putEvents("t", eventsUpTo("t", 1));
    // The response carries no end message, so the stream can be closed only on account of the
    // event's kind.
    backend.queueStream("t", streamOf({sseEvent(eventJson("t", 2, "execution_terminal"))}));
    runTask(state.openSession(QStringLiteral("t")));

    settle("t", 2);
    // The catch-up still runs once, after 2, to fetch what the list may hold beyond the end event.
    // Here it finds nothing.
    EXPECT_EQ(backend.eventPageAfters("t"), (Seqs{0, 2}));
    EXPECT_EQ(backend.streamAfters("t"), Seqs{1});
    EXPECT_EQ(heldSeqs(state, QStringLiteral("t")), (Seqs{1, 2}));
    EXPECT_FALSE(attached("t"));
}

TEST_F(StreamControllerTest, TriggersDuringACatchUpAreDropped)
{
    putSession("r", "idle");
    runTask(state.openSession(QStringLiteral("r")));
    const auto answer = std::make_shared<testsupport::Latch>();
    backend.queueEventsPage("r", {}, 0, answer);

    // The work starts with the call itself: its page request reaches the backend before the task
    // is awaited.
    auto first = state.recoverSessionFromRest(QStringLiteral("r"), true);
    // The first request was the opening's. Once the second is there, the catch-up is held at the
    // latch and surely in progress when the next two calls arrive.
    ASSERT_TRUE(runUntil([&] { return backend.eventPageAfters("r").size() == 2; }));
    // These calls have to finish while the first is still held. If they waited for it, the test
    // would hang, because the latch is opened only after them.
    runTask(state.recoverSessionFromRest(QStringLiteral("r"), true));
    runTask(state.recoverSessionFromRest(QStringLiteral("r"), false));
    answer->open();
    runTask(std::move(first));

    EXPECT_EQ(backend.eventPageAfters("r").size(), 2u);
    EXPECT_EQ(backend.sessionReads("r"), 2u); // the opening and the one catch-up
    EXPECT_FALSE(arrange(state).runtimeFor(QStringLiteral("r")).repairInProgress);
}

TEST_F(StreamControllerTest, AFailedCatchUpIsShownWithTheBackendMessageOrAFixedText)
{
    putSession("f", "idle");
    runTask(state.openSession(QStringLiteral("f")));
    struct Case {
        const char *name;
        std::function<void()> breakIt;
        QString shown;
    };
    // A refusal carries a message that can be shown. A cut connection brings no answer at all, so
    // a fixed text takes its place.
    const Case cases[] = {
        {"backend refusal", [&] { backend.failSession("f", 500, "internal", "后端出错了"); },
         QStringLiteral("后端出错了")},
        {"connection cut", [&] { backend.server.cutConnection("GET", "/api/v1/sessions/f"); },
         QStringLiteral("补拉会话事件失败")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt();
        // Cleared so that the text of the case before cannot pass for this one.
        arrange(state).setErrorMessage(std::nullopt);
        runTask(state.recoverSessionFromRest(QStringLiteral("f"), true));
        EXPECT_EQ(state.errorMessage(), c.shown);
        EXPECT_EQ(arrange(state).runtimeFor(QStringLiteral("f")).lastError, c.shown);
        // The flag must be lowered on failure as well; left set, it would make the state drop
        // every later catch-up of this session.
        EXPECT_FALSE(arrange(state).runtimeFor(QStringLiteral("f")).repairInProgress);
    }
}

TEST_F(StreamControllerTest, OverlappingOpensKeepOneConnection)
{
    const SessionSummary summary = putSession("o", "running");
    // Both calls are made before either is awaited, so the second finds the first unfinished.
    auto first = state.openSessionStream(summary);
    auto second = state.openSessionStream(summary);
    runTask(std::move(first));
    runTask(std::move(second));
    ASSERT_TRUE(runUntil([&] { return !backend.streamAfters("o").empty(); }));
    // Gives a second connection time to show up before the requests are counted.
    runFor(100ms);
    EXPECT_EQ(backend.streamAfters("o").size(), 1u);
    EXPECT_TRUE(attached("o"));
}

TEST_F(StreamControllerTest, AnAppendingLoadOverlappingTheStreamHoldsEachEventOnceAndNeverGoesBack)
{
    const SessionSummary summary = putSession("l", "running");
    backend.putEvents("l", eventsUpTo("l", 2));
    // Loads 1 and 2, so the appending load below asks for what comes after 2.
    runTask(state.loadEvents(QStringLiteral("l"), true));

    // The page read after 2 is answered late, with what the list held when it was asked: 3 and 4. The
    // stream meanwhile brings 3 to 6.
    const auto lateAnswer = std::make_shared<testsupport::Latch>();
    backend.queueEventsPage("l", {eventJson("l", 3), eventJson("l", 4)}, 4, lateAnswer);
    std::string streamed;
    for (qint64 seq = 3; seq <= 6; ++seq)
        streamed += sseEvent(eventJson("l", seq));
    backend.queueStream("l", streamOf({streamed}));
    runTask(state.openSessionStream(summary));
    auto load = state.loadEvents(QStringLiteral("l"), false);
    // The load is still held at the latch here, so 6 was reached through the stream alone.
    ASSERT_TRUE(runUntil([&] { return arrange(state).runtimeFor(QStringLiteral("l")).lastSeq() == 6; }));
    lateAnswer->open();
    runTask(std::move(load));

    // The late page repeats 3 and 4, which are skipped because they are held already, and the last
    // sequence stays at 6 instead of falling back to the page's 4.
    EXPECT_EQ(heldSeqs(state, QStringLiteral("l")), (Seqs{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(arrange(state).runtimeFor(QStringLiteral("l")).lastSeq(), 6);
}

TEST_F(StreamControllerTest, AReloadOvertakenByTheStreamReadsOnInsteadOfDroppingEvents)
{
    const SessionSummary summary = putSession("p", "running");
    backend.putEvents("p", eventsUpTo("p", 4));
    // The reload's first page, answered late, ends at 2; the stream meanwhile brings 1 to 4.
    const auto lateAnswer = std::make_shared<testsupport::Latch>();
    backend.queueEventsPage("p", {eventJson("p", 1), eventJson("p", 2)}, 2, lateAnswer);
    std::string streamed;
    for (qint64 seq = 1; seq <= 4; ++seq)
        streamed += sseEvent(eventJson("p", seq));
    backend.queueStream("p", streamOf({streamed}));
    runTask(state.openSessionStream(summary));
    // A reload from the start, whose first page waits at the latch while the stream fills the
    // record up to 4.
    auto load = state.loadEvents(QStringLiteral("p"), true);
    ASSERT_TRUE(runUntil([&] { return arrange(state).runtimeFor(QStringLiteral("p")).lastSeq() == 4; }));
    lateAnswer->open();
    runTask(std::move(load));

    // The second page is asked for after 2, where the first one ended, and not after 4, which the
    // stream had reached. Finishing with the first page would have left only 1 and 2 of the four
    // events.
    EXPECT_EQ(backend.eventPageAfters("p"), (Seqs{0, 2}));
    EXPECT_EQ(heldSeqs(state, QStringLiteral("p")), (Seqs{1, 2, 3, 4}));
}

TEST_F(StreamControllerTest, TeardownDetachesEveryStream)
{
    putSession("a", "running");
    putSession("b", "running");
    runTask(state.openSession(QStringLiteral("a")));
    runTask(state.prepareWorkspaceSession(QStringLiteral("b")));
    ASSERT_TRUE(attached("a") && attached("b"));

    // Both kinds of stream are covered: the active session's and the one opened for a workspace
    // session.
    state.teardown();
    for (const QString &id : {QStringLiteral("a"), QStringLiteral("b")}) {
        // The records themselves outlive the teardown; they only lose their subscription and their
        // stream.
        EXPECT_FALSE(state.runtimeStore().lookup(id)->subscription);
        EXPECT_FALSE(state.runtimeStore().lookup(id)->stream);
    }
}

TEST_F(StreamControllerTest, ReadingsForScreensCreateNothingAndKeepTheirMoment)
{
    // An unknown session gives a pointer to an empty list, not a null one, so a screen can read it
    // without a check.
    EXPECT_TRUE(state.eventsForSession(QStringLiteral("never"))->empty());
    EXPECT_EQ(state.runtimeStore().lookup(QStringLiteral("never")), nullptr);

    SessionSummary summary = SessionSummary::fromJson(sessionJson("m", "running"));
    const auto since = state.runningSinceForSession(summary);
    ASSERT_TRUE(since.has_value());
    runFor(20ms);
    // The moment is fixed at the first reading. A screen that asks again on each repaint gets the
    // same start, even 20 ms later.
    EXPECT_EQ(state.runningSinceForSession(summary), since);
    summary.currentExecutionStatus = QStringLiteral("completed");
    // This reading also makes the state forget the moment. The summary is local to the test, so
    // the state learns of the change only by being asked.
    EXPECT_FALSE(state.runningSinceForSession(summary).has_value());
    summary.currentExecutionStatus = QStringLiteral("running");
    runFor(20ms);
    // Running again counts from a new moment; the wait before it makes the later value strictly
    // greater.
    EXPECT_GT(*state.runningSinceForSession(summary), *since);
}

TEST_F(StreamControllerTest, ACatchUpOfAnUnlistedSessionPlacesItInAnEmptyTile)
{
    putSession("b", "idle");
    // The grid offers empty tiles while no session is shown, and this session is known to the
    // backend alone.
    arrange(state).workspaceLayout().setMode(WorkspaceLayoutMode::fourGrid);
    ASSERT_TRUE(state.visibleWorkspaceSessionIds().empty());

    runTask(state.recoverSessionFromRest(QStringLiteral("b"), false));

    EXPECT_EQ(state.visibleWorkspaceSessionIds(), std::vector<QString>{QStringLiteral("b")});
}

TEST_F(StreamControllerTest, OnlySessionsInUseOrOpenedLastKeepTheirEvents)
{
    // Four more than the eight that are kept for being opened last. Of s0 to s3, one runs and one
    // sits in a tile, which leaves two to be let go.
    const int opened = 12;
    for (int index = 0; index < opened; ++index) {
        const std::string id = "s" + std::to_string(index);
        putSession(id, index == 0 ? "running" : "idle");
        backend.putEvents(id, eventsUpTo(id, 3));
    }
    arrange(state).workspaceLayout().setMode(WorkspaceLayoutMode::twoColumns);
    // s1 gets its tile before the openings, so it is in use throughout and its age in the order of
    // openings does not matter.
    runTask(state.setWorkspaceTileSession(1, QStringLiteral("s1")));
    for (int index = 0; index < opened; ++index)
        runTask(state.openSession(QStringLiteral("s%1").arg(index)));

    // s0 runs, s1 is shown in a tile, s4 to s11 are the eight opened last; s2 and s3 are let go.
    for (int index = 0; index < opened; ++index) {
        const QString id = QStringLiteral("s%1").arg(index);
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(state.eventsForSession(id)->empty(), index == 2 || index == 3);
    }
    // Opening one again reads it from the start.
    runTask(state.openSession(QStringLiteral("s2")));
    EXPECT_EQ(heldSeqs(state, QStringLiteral("s2")), (Seqs{1, 2, 3}));
}

// The watchdog: a stream that brings nothing is checked against the backend, which tells a connection
// that died without a word (the session went on) from an agent that is thinking (it did not).
class StreamWatchdogTest : public StreamControllerTest {
protected:
    // The timings are set before the base class signs in. The silent stream is queued before a
    // test opens the session, so the opening's stream request receives it.
    void SetUp() override
    {
        ConnectionSettings settings = quickConnectionSettings();
        settings.watchdog.silence = 50ms;
        state.setConnectionSettings(settings);
        StreamControllerTest::SetUp();
        putSession("w", "running");
        backend.putEvents("w", eventsUpTo("w", 3));
        backend.queueStream("w", silentStream());
    }
};

TEST_F(StreamWatchdogTest, ASilentStreamWhileTheSessionWentOnIsRepaired)
{
    runTask(state.openSession(QStringLiteral("w")));
    // The list grows to 5 after the opening loaded 3, and the stream says nothing about it. Only a
    // check against the backend can notice.
    backend.putEvents("w", eventsUpTo("w", 5));
    ASSERT_TRUE(runUntil([&] { return backend.streamAfters("w").size() == 2; }));
    // The repair read 4 and 5 from the list, so the new stream starts after 5.
    EXPECT_EQ(backend.streamAfters("w"), (Seqs{3, 5}));
    EXPECT_EQ(heldSeqs(state, QStringLiteral("w")), (Seqs{1, 2, 3, 4, 5}));
    EXPECT_EQ(state.errorMessage(), QStringLiteral("SSE 连接没有响应，正在补拉会话事件"));
}

TEST_F(StreamWatchdogTest, ASilentStreamOfAThinkingAgentIsKept)
{
    runTask(state.openSession(QStringLiteral("w")));
    // Several silences, each answered by the backend with nothing new.
    ASSERT_TRUE(runUntil([&] { return backend.sessionReads("w") >= 4; }));
    // Asking about the session left the first stream in place, without a single reopening.
    EXPECT_EQ(backend.streamAfters("w"), Seqs{3});
    // The checks read the session and not its events; the one page request belongs to the opening.
    EXPECT_EQ(backend.eventPageAfters("w"), Seqs{0});
    EXPECT_TRUE(attached("w"));
    EXPECT_FALSE(state.errorMessage().has_value());
}

TEST_F(StreamWatchdogTest, ASilentStreamWhoseBackendDoesNotAnswerEitherIsRepairedOnceItDoes)
{
    runTask(state.openSession(QStringLiteral("w")));
    // The check and the first catch-up get no answer a gateway would pass on; then the backend is back.
    backend.server.respondOnce("GET", "/api/v1/sessions/w", testsupport::ScriptedResponse{.status = 502, .body = "{}"},
                               2);
    backend.putEvents("w", eventsUpTo("w", 4));
    // A second stream request needs a catch-up that succeeded, so it proves that the failed one
    // was tried again without any outside trigger.
    ASSERT_TRUE(runUntil([&] { return backend.streamAfters("w").size() == 2; }));
    EXPECT_EQ(backend.streamAfters("w"), (Seqs{3, 4}));
    EXPECT_EQ(heldSeqs(state, QStringLiteral("w")), (Seqs{1, 2, 3, 4}));
}

TEST(StreamWatchdogPacing, RepairsAfterFailuresInARowWaitLongerEachTimeUntilTheStreamProvesSound)
{
    const StreamWatchdogTimings timings{.firstRetryDelay = 1000ms, .longestRetryDelay = 5000ms};
    // The index is the number of failures in a row. None means no wait, then 1000 ms doubles to
    // 2000 and 4000; the next doubling would give 8000 and is cut to the longest delay of 5000.
    const std::chrono::milliseconds expected[] = {0ms, 1000ms, 2000ms, 4000ms, 5000ms, 5000ms};
    for (int failures = 0; failures < 6; ++failures)
        EXPECT_EQ(backOffDelay(timings, failures), expected[failures]) << failures << " failures";

    std::vector<std::pair<QString, bool>> due;
    // The first callback, the check of a silent stream, is ignored here; the second records each
    // repair that comes due.
    SessionStreamWatchdog watchdog([](const QString &, qint64) {},
                                   [&](const QString &id, bool reopen) { due.emplace_back(id, reopen); });
    watchdog.setTimings(StreamWatchdogTimings{.firstRetryDelay = 1ms, .longestRetryDelay = 4ms});
    // Two requests before the repair runs make one repair, reopening if either asked to.
    watchdog.scheduleRepair(QStringLiteral("s"), false);
    watchdog.scheduleRepair(QStringLiteral("s"), true);
    EXPECT_TRUE(due.empty()) << "never inside the caller";
    ASSERT_TRUE(runUntil([&] { return !due.empty(); }));
    // Leaves time for a second repair to show, had the two requests not been joined.
    runFor(20ms);
    EXPECT_EQ(due, (std::vector<std::pair<QString, bool>>{{QStringLiteral("s"), true}}));
    // By the doubling rule 2 ms belongs to two failures in a row: 1 ms, doubled once. The repair
    // having run does not reset the delay.
    EXPECT_EQ(watchdog.nextRepairDelay(QStringLiteral("s")), 2ms);
    watchdog.noteSound(QStringLiteral("s"));
    // Only a stream that proved sound brings the delay back to zero, which is also the answer for
    // an id never seen.
    EXPECT_EQ(watchdog.nextRepairDelay(QStringLiteral("s")), 0ms);
    EXPECT_EQ(watchdog.nextRepairDelay(QStringLiteral("never seen")), 0ms);
}

} // namespace
