// Opening a session newest events first: the newest page shows at once, the older history follows in the
// background, against a scripted backend over real HTTP.
#include "controller_backends.h"
#include "controller_test_access.h"
#include "run_task.h"

#include "session/event_compaction.h"

#include <gtest/gtest.h>

using namespace controllertest;
using testsupport::Latch;
using testsupport::runFor;
using testsupport::runTask;
using testsupport::runUntil;

namespace {

using Seqs = std::vector<qint64>;

// Seqs run from 1 without gaps, so the event with seq n sits at index n - 1; the straddling-answer
// test below replaces seq 252 through events[251]. A last of 0 gives an empty list.
std::vector<Json> eventsUpTo(const std::string &sessionId, qint64 last)
{
    std::vector<Json> events;
    for (qint64 seq = 1; seq <= last; ++seq)
        events.push_back(eventJson(sessionId, seq));
    return events;
}

// Both ends are included: seqRange(251, 350) has 100 entries. A first beyond last gives an empty
// list.
Seqs seqRange(qint64 first, qint64 last)
{
    Seqs seqs;
    for (qint64 seq = first; seq <= last; ++seq)
        seqs.push_back(seq);
    return seqs;
}

// The first list is taken by value, so appending to it leaves the caller's list alone.
Seqs joined(Seqs a, const Seqs &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The fixed item_id makes all deltas built here parts of one answer, which is what lets the
// controller fold them into a single entry.
Json assistantDelta(const std::string &sessionId, qint64 seq, const std::string &text)
{
    Json event = eventJson(sessionId, seq, "assistant_message");
    event["payload"] = Json{{"method", "item/agentMessage/delta"}, {"item_id", "answer"}, {"text", text}};
    return event;
}

class OlderEventsTest : public testing::Test {
protected:
    void SetUp() override
    {
        state.setConnectionSettings(quickConnectionSettings());
        backend.signIn(state);
    }
    // A test that stopped early may leave a page held. The latches are opened before the state is
    // released, so that no answer is still waiting on one by then.
    void TearDown() override
    {
        for (const std::shared_ptr<Latch> &latch : latches)
            latch->open();
        release(state);
    }

    // A session of `count` events (seq 1 … count), idle unless `status` says otherwise.
    void putSession(const std::string &id, qint64 count, const std::string &status = "idle")
    {
        backend.putSession(sessionJson(id, status));
        backend.putEvents(id, eventsUpTo(id, count));
    }

    // Holds back the answer to the page that starts just behind seq `after`, so 0 means the page
    // beginning at seq 1. The latch is also kept in the fixture, where TearDown opens it even if
    // the test did not get that far.
    std::shared_ptr<Latch> holdPagesAfter(const std::string &id, qint64 after)
    {
        auto latch = std::make_shared<Latch>();
        latches.push_back(latch);
        backend.holdEventPagesAfter(id, after, latch);
        return latch;
    }

    std::optional<OlderSessionEvents> older(const char *id) const
    {
        return state.olderEventsForSession(QString::fromLatin1(id));
    }

    // An empty result means nothing is known to be missing, which is also the case after a
    // sign-out. It says something about a session's completeness only once that session has been
    // opened.
    bool whole(const char *id) const { return !older(id).has_value(); }

    ScriptedBackend backend;
    MaltroveAppState state;
    std::vector<std::shared_ptr<Latch>> latches;
};

TEST(OlderEventsText, ShowsProgressWithGroupedDigitsOrTheFailure)
{
    struct Case {
        OlderSessionEvents older;
        const char *text;
    };
    // The count shown is the newest page plus what has been read from the start: (50,000 - 49,900)
    // + 12,200 = 12,300, and (250 - 150) + 0 = 100. With a failure set, its text takes the place
    // of the numbers.
    const Case cases[] = {
        {{.before = 49'900, .newestSeq = 50'000, .readUpTo = 12'200}, "正在载入更早的事件 12,300 / 50,000"},
        {{.before = 150, .newestSeq = 250, .readUpTo = 0}, "正在载入更早的事件 100 / 250"},
        {{.before = 49'900, .newestSeq = 50'000, .failure = QStringLiteral("会话不存在")}, "载入更早的事件失败：会话不存在"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(olderSessionEventsText(c.older).toStdString(), c.text);
}

TEST_F(OlderEventsTest, TheNewestPageShowsFirstAndTheOlderHistoryFollowsWithItsProgress)
{
    // The newest page covers 251 to 350, which leaves 1 to 250 for the background. Two separate
    // latches make the progress between the first and second older page observable.
    putSession("s", 350);
    const auto firstOlderPage = holdPagesAfter("s", 0);
    const auto secondOlderPage = holdPagesAfter("s", 100);

    // The opening ends while the older pages are held: nothing is greyed out while the rest loads.
    runTask(state.openSession(QStringLiteral("s")));
    EXPECT_FALSE(state.busy());
    EXPECT_EQ(heldSeqs(state, QStringLiteral("s")), seqRange(251, 350));
    ASSERT_TRUE(older("s").has_value());
    EXPECT_TRUE(older("s")->reading);
    EXPECT_EQ(olderSessionEventsText(*older("s")).toStdString(), "正在载入更早的事件 100 / 350");

    firstOlderPage->open();
    // The first older page ends at seq 100, so the progress becomes 100 newest + 100 older = 200.
    ASSERT_TRUE(runUntil([&] { return older("s") && older("s")->readUpTo == 100; }));
    EXPECT_EQ(olderSessionEventsText(*older("s")).toStdString(), "正在载入更早的事件 200 / 350");
    EXPECT_EQ(heldSeqs(state, QStringLiteral("s")), seqRange(251, 350)); // nothing older shows half-read

    secondOlderPage->open();
    ASSERT_TRUE(runUntil([&] { return whole("s"); }));
    EXPECT_EQ(heldSeqs(state, QStringLiteral("s")), seqRange(1, 350));
    // The newest page is asked for from 350 - 100 = 250; the older ones then run upwards from the
    // start, and no page is asked for twice.
    EXPECT_EQ(backend.eventPageAfters("s"), (Seqs{250, 0, 100, 200}));
}

TEST_F(OlderEventsTest, ASmallSessionIsReadInOnePageWithNothingLeftBehind)
{
    // Exactly one full page: the newest page already starts behind seq 0, so no older page may be
    // requested.
    putSession("s", 100);
    runTask(state.openSession(QStringLiteral("s")));
    EXPECT_TRUE(whole("s"));
    EXPECT_EQ(heldSeqs(state, QStringLiteral("s")), seqRange(1, 100));
    EXPECT_EQ(backend.eventPageAfters("s"), Seqs{0});
}

TEST_F(OlderEventsTest, LiveEventsAndASecondOpeningDuringTheLoadLeaveEveryEventOnceInOrder)
{
    // An answer whose deltas straddle the newest page's start (252 | 253) becomes one entry again.
    std::vector<Json> events = eventsUpTo("r", 354);
    // The pages first serve 352 events, so the newest one starts at 352 - 100 + 1 = 253. That puts
    // "Hel" at the end of the older history and "lo" at the start of the newest page. Seqs 353 and
    // 354 come through the stream.
    events[251] = assistantDelta("r", 252, "Hel");
    events[252] = assistantDelta("r", 253, "lo");
    backend.putSession(sessionJson("r", "running"));
    backend.putEvents("r", std::vector<Json>(events.begin(), events.begin() + 352));
    backend.queueStream("r", streamOf({sseEvent(events[352]), sseEvent(events[353])}));
    const auto olderPages = holdPagesAfter("r", 0);

    runTask(state.openSession(QStringLiteral("r")));
    // The opening has already put in the newest page, so back() has an element to look at.
    ASSERT_TRUE(runUntil([&] { return heldSeqs(state, QStringLiteral("r")).back() == 354; }));
    // From here the pages serve the two streamed events as well, so a reading may meet events the
    // session already holds.
    backend.putEvents("r", events);
    // Opened again while the first reading waits: the first one's pages must not be put in as well.
    runTask(state.openSession(QStringLiteral("r")));
    olderPages->open();
    ASSERT_TRUE(runUntil([&] { return whole("r"); }));

    // The joined answer carries the seq of its later delta, so 252 is missing from the list and
    // 253 stands for both. With 251 entries before it, it sits at index 251.
    EXPECT_EQ(heldSeqs(state, QStringLiteral("r")), joined(seqRange(1, 251), seqRange(253, 354)));
    const SessionEventList &held = *state.eventsForSession(QStringLiteral("r"));
    EXPECT_EQ(payloadText(held[251]), "Hello");
    // Putting the older history in must not cost the running session its live stream.
    EXPECT_TRUE(arrange(state).runtimeFor(QStringLiteral("r")).subscription);
}

TEST_F(OlderEventsTest, SwitchingAwayOrSigningOutStopsTheLoad)
{
    for (const bool signOut : {false, true}) {
        SCOPED_TRACE(signOut ? "sign-out" : "switch");
        // A separate id for each round keeps the recorded page requests of the two rounds apart.
        const std::string id = signOut ? "a2" : "a1";
        putSession(id, 350);
        putSession("b", 3);
        const auto olderPages = holdPagesAfter(id, 0);
        runTask(state.openSession(QString::fromStdString(id)));
        // Waits until the first older page has been asked for, so that the stop meets a reading
        // with a request under way.
        ASSERT_TRUE(runUntil([&] { return backend.eventPageAfters(id).size() == 2; }));

        if (signOut)
            runTask(state.signOut());
        else
            runTask(state.openSession(QStringLiteral("b")));
        olderPages->open();
        ASSERT_TRUE(runUntil([&] { return olderPages->passed(); }));
        if (!signOut) {
            // The session keeps its newest events and knows what it misses; opening it again reads on.
            ASSERT_TRUE(runUntil([&] { return older(id.c_str()) && !older(id.c_str())->reading; }));
            // The page that arrived after the switch is dropped rather than put in, as seqs 101 to
            // 250 would be missing behind it.
            EXPECT_EQ(heldSeqs(state, QString::fromStdString(id)), seqRange(251, 350));
        } else {
            runFor(100ms); // a reading that went on would ask for the next page meanwhile
            EXPECT_FALSE(older(id.c_str()).has_value());
        }
        // The page behind seq 100 was not requested, which shows that the reading ended at the
        // held page.
        EXPECT_EQ(backend.eventPageAfters(id), (Seqs{250, 0}));

        if (signOut)
            backend.signIn(state);
        runTask(state.openSession(QString::fromStdString(id)));
        ASSERT_TRUE(runUntil([&] { return whole(id.c_str()); }));
        EXPECT_EQ(heldSeqs(state, QString::fromStdString(id)), seqRange(1, 350));
    }
}

TEST_F(OlderEventsTest, AFailingOlderPageIsAskedAgainOrShownWithARetryNeverLeftAsAHole)
{
    struct Case {
        const char *name;
        int failures;
        int status;
        bool shown;
    };
    const Case cases[] = {
        {"backend busy: asked again until it answers", 5, 503, false},
        {"refused: shown with a retry", 1, 404, true},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "f" + std::to_string(index++);
        putSession(id, 350);
        // The page behind seq 0 succeeds and the one behind 100 fails, so the failure comes in the
        // middle of the older history.
        backend.failEventPagesAfter(id, 100, c.failures, c.status, "session_unavailable", "会话暂不可读");

        runTask(state.openSession(QString::fromStdString(id)));
        // Either outcome ends the wait; the checks below decide whether it was the right one for
        // the case.
        ASSERT_TRUE(runUntil([&] { return whole(id.c_str()) || (older(id.c_str()) && older(id.c_str())->failure); }));
        if (c.shown) {
            EXPECT_FALSE(older(id.c_str())->reading);
            EXPECT_EQ(older(id.c_str())->failure, QStringLiteral("会话暂不可读"));
            // Seqs 1 to 100 were read before the failure but are not shown, since 101 to 250 would
            // be a hole.
            EXPECT_EQ(heldSeqs(state, QString::fromStdString(id)), seqRange(251, 350));
            // A failure count of zero lets the page be answered again, so the retry can get
            // through.
            backend.failEventPagesAfter(id, 100, 0, 0, "", "");
            state.retryOlderEvents(QString::fromStdString(id));
            // The retry clears the failure before it returns, while the older events are still
            // marked as missing; reading them takes further turns of the event loop.
            EXPECT_FALSE(older(id.c_str())->failure.has_value());
            ASSERT_TRUE(runUntil([&] { return whole(id.c_str()); }));
        }
        EXPECT_EQ(heldSeqs(state, QString::fromStdString(id)), seqRange(1, 350));
    }
}

} // namespace
