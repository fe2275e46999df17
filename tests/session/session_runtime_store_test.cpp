/*
 * Exercises the store that keeps one runtime record per session, with its events, last sequence
 * number, attached stream, last error and repair state. Events enter a record one by one through a
 * stream merge or as a whole list; both ways compact them, and the last test demands that both
 * give the same list. Stream callbacks carry the generation they belong to, and attaching or
 * detaching a stream raises the record's counter, so a late callback is refused as stale. Tests
 * that attach nothing pass generation 0, the value of a new record.
 */
#include "session/session_runtime_store.h"

#include "api/session_event_stream.h"
#include "session/event_compaction.h"
#include "session_event_fixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

const QString s1 = QStringLiteral("s1");

// Compaction leaves neighbouring events of this form apart, so five of them stay five entries and
// the tests can count them.
SessionEventItem status(qint64 seq, const QString &sessionId = QStringLiteral("s1"))
{
    return makeEvent(seq, QStringLiteral("status"), Json{{"code", "x"}}, QStringLiteral("e1"), sessionId);
}

std::vector<SessionEventItem> statuses(qint64 first, qint64 last)
{
    std::vector<SessionEventItem> events;
    for (qint64 seq = first; seq <= last; ++seq)
        events.push_back(status(seq));
    return events;
}

// A second owner of what the record holds, so a test can still compare the pointers after a detach
// has emptied the record.
struct Attached {
    std::shared_ptr<SessionEventStream> stream;
    std::shared_ptr<SessionStreamSubscription> subscription;
};

// What the stream controller does when it attaches a stream.
Attached attach(SessionRuntimeState &state, const QString &sessionId)
{
    // The last number is read at this moment, so a test that needs earlier events must set them
    // before it attaches.
    Attached handles{std::make_shared<SessionEventStream>(nullptr, state.lastSeq(), sessionId),
                     std::make_shared<SessionStreamSubscription>(nullptr)};
    state.stream = handles.stream;
    state.subscription = handles.subscription;
    state.streamEndedByServer = false;
    // Goes from 0 to 1 on a fresh record. Callbacks that still hold an earlier number no longer
    // match.
    ++state.streamGeneration;
    return handles;
}

TEST(SessionRuntimeStore, NewRecordHasTheDefaults)
{
    SessionRuntimeStore store;
    const SessionRuntimeState &state = store.ensure(s1);
    EXPECT_TRUE(state.events()->empty());
    EXPECT_EQ(state.lastSeq(), 0);
    EXPECT_EQ(state.draftPrompt, QString());
    EXPECT_FALSE(state.stream);
    EXPECT_FALSE(state.subscription);
    EXPECT_FALSE(state.streamEndedByServer);
    EXPECT_FALSE(state.repairInProgress);
    EXPECT_EQ(state.lastError, std::nullopt);
    EXPECT_FALSE(state.runningSince.isValid());
    EXPECT_EQ(state.streamGeneration, 0);
    // A second ensure returns the same record, while lookup never creates one and gives null for
    // an unknown session.
    EXPECT_EQ(&store.ensure(s1), &state);
    EXPECT_EQ(store.lookup(s1), &state);
    EXPECT_EQ(store.lookup(QStringLiteral("s2")), nullptr);
}

TEST(SessionRuntimeStore, KeepsInsertionOrderUntilCleared)
{
    SessionRuntimeStore store;
    // The repeated a must neither add a record nor move the existing one to the end.
    for (const char *id : {"c", "a", "b", "a"})
        store.ensure(QString::fromLatin1(id));
    EXPECT_EQ(store.sessionIds(), (std::vector<QString>{"c", "a", "b"}));
    store.clear();
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(store.lookup(QStringLiteral("a")), nullptr);
}

struct MergeCase {
    const char *name;
    SessionEventItem event;
    qint64 generationOffset; // added to the record's current generation
    SessionRuntimeMergeResult result;
};

class MergeStreamEventTest : public testing::TestWithParam<MergeCase> { };

TEST_P(MergeStreamEventTest, AcceptsOnlyTheNextEventOfTheAttachedStream)
{
    const MergeCase &c = GetParam();
    SessionRuntimeStore store;
    SessionRuntimeState &state = store.ensure(s1);
    state.setEvents(statuses(1, 5));
    attach(state, s1);
    // Keeps the old list alive, so the checks below can tell a replaced list from one that was
    // changed in place.
    const SessionEventListPtr before = state.events();

    EXPECT_EQ(store.mergeStreamEvent(c.event, state.streamGeneration + c.generationOffset, s1), c.result);
    // An accepted event produces a new list object, and whoever holds the old one still sees its
    // five entries. A refused event leaves even the pointer as it was.
    if (c.result == SessionRuntimeMergeResult::appended) {
        EXPECT_NE(state.events(), before);
        EXPECT_EQ(state.events()->size(), 6u);
        EXPECT_EQ(state.lastSeq(), 6);
        EXPECT_EQ(before->size(), 5u);
    } else {
        EXPECT_EQ(state.events(), before);
        EXPECT_EQ(state.lastSeq(), 5);
    }
}

// The record ends at 5, so 6 is next, 5 and 3 are old, and 8 would skip 6 and 7. The mixed cases
// fix the order of the checks: generation first, then session, then number. An old event of
// another session is therefore wrongSession, not duplicateOrOld, and with an old generation as
// well it is staleStream.
INSTANTIATE_TEST_SUITE_P(
    Results, MergeStreamEventTest,
    testing::Values(
        MergeCase{"Next", status(6), 0, SessionRuntimeMergeResult::appended},
        MergeCase{"Repeat", status(5), 0, SessionRuntimeMergeResult::duplicateOrOld},
        MergeCase{"Old", status(3), 0, SessionRuntimeMergeResult::duplicateOrOld},
        MergeCase{"Hole", status(8), 0, SessionRuntimeMergeResult::gap},
        MergeCase{"ForeignNext", status(6, QStringLiteral("s2")), 0, SessionRuntimeMergeResult::wrongSession},
        MergeCase{"ForeignOld", status(2, QStringLiteral("s2")), 0, SessionRuntimeMergeResult::wrongSession},
        MergeCase{"OldGeneration", status(6), -1, SessionRuntimeMergeResult::staleStream},
        MergeCase{"OldGenerationForeign", status(6, QStringLiteral("s2")), -1, SessionRuntimeMergeResult::staleStream}),
    [](const testing::TestParamInfo<MergeCase> &info) { return std::string(info.param.name); });

TEST(SessionRuntimeStore, MergedStreamEventsAreCompacted)
{
    SessionRuntimeStore store;
    SessionRuntimeState &state = store.ensure(s1);
    // No stream is attached, so the counter is still 0 and matches. The last number is 0 too,
    // which makes 1 the next event.
    ASSERT_EQ(store.mergeStreamEvent(assistantDelta(1, "Hel"), 0, s1), SessionRuntimeMergeResult::appended);
    const SessionEventListPtr first = state.events();
    ASSERT_EQ(store.mergeStreamEvent(assistantDelta(2, "lo"), 0, s1), SessionRuntimeMergeResult::appended);
    EXPECT_NE(state.events(), first);
    ASSERT_EQ(state.events()->size(), 1u);
    EXPECT_EQ(state.events()->back().payloadValue()["text"], "Hello");
    EXPECT_EQ(state.lastSeq(), 2);
    // The merge builds its joined entry in a new list; the text in the list handed out earlier
    // must not grow with it.
    EXPECT_EQ(first->back().payloadValue()["text"], "Hel");
}

TEST(SessionRuntimeStore, EveryCallbackOfADetachedStreamIsStale)
{
    SessionRuntimeStore store;
    SessionRuntimeState &state = store.ensure(s1);
    const Attached handles = attach(state, s1);
    const qint64 generation = state.streamGeneration;

    // The handles pass to the caller and the record drops them. The same call raises the
    // generation, so callbacks already under way are refused.
    const DetachedSessionStream detached = store.detachStream(s1);
    EXPECT_EQ(detached.stream, handles.stream);
    EXPECT_EQ(detached.subscription, handles.subscription);
    EXPECT_FALSE(state.stream);
    EXPECT_FALSE(state.subscription);
    EXPECT_EQ(state.streamGeneration, generation + 1);

    EXPECT_EQ(store.mergeStreamEvent(status(1), generation, s1), SessionRuntimeMergeResult::staleStream);
    EXPECT_EQ(store.recordStreamError(true, QStringLiteral("boom"), generation, s1),
              SessionRuntimeControlResult::staleStream);
    EXPECT_EQ(store.markStreamEndedByServer(s1, generation, s1), SessionRuntimeControlResult::staleStream);
    EXPECT_EQ(store.markStreamDone(generation, s1), SessionRuntimeStreamDoneResult::staleStream);
    // Besides returning stale, the four calls must not have touched the record: no event, error or
    // end flag may appear.
    EXPECT_EQ(state.lastSeq(), 0);
    EXPECT_EQ(state.lastError, std::nullopt);
    EXPECT_FALSE(state.streamEndedByServer);
}

TEST(SessionRuntimeStore, CallbacksForAnUnknownSessionCreateNothing)
{
    SessionRuntimeStore store;
    // 0 is the generation a new record would have, so the refusal comes from the missing record
    // and not from a wrong number.
    EXPECT_EQ(store.mergeStreamEvent(status(1), 0, s1), SessionRuntimeMergeResult::staleStream);
    EXPECT_EQ(store.recordStreamError(false, QStringLiteral("x"), 0, s1), SessionRuntimeControlResult::staleStream);
    EXPECT_EQ(store.markStreamEndedByServer(s1, 0, s1), SessionRuntimeControlResult::staleStream);
    EXPECT_EQ(store.markStreamDone(0, s1), SessionRuntimeStreamDoneResult::staleStream);
    const DetachedSessionStream detached = store.detachStream(s1);
    EXPECT_FALSE(detached.stream);
    EXPECT_FALSE(detached.subscription);
    EXPECT_TRUE(store.detachAllStreams().empty());
    EXPECT_EQ(store.size(), 0u);
}

TEST(SessionRuntimeStore, StreamEndThenDoneEndsOnceThenNeedsRecovery)
{
    SessionRuntimeStore store;
    SessionRuntimeState &state = store.ensure(s1);
    attach(state, s1);
    const qint64 generation = state.streamGeneration;

    // The first argument is the session named in the end notice, the last one the session whose
    // record is addressed. If they differ, the flag stays unset.
    EXPECT_EQ(store.markStreamEndedByServer(QStringLiteral("s2"), generation, s1),
              SessionRuntimeControlResult::wrongSession);
    EXPECT_FALSE(state.streamEndedByServer);
    EXPECT_EQ(store.markStreamEndedByServer(s1, generation, s1), SessionRuntimeControlResult::accepted);
    EXPECT_TRUE(state.streamEndedByServer);

    // Finishing drops the handles and uses up the end flag but keeps the generation. The second
    // call with the same number is therefore not stale: it finds no flag and reports that recovery
    // is needed.
    EXPECT_EQ(store.markStreamDone(generation, s1), SessionRuntimeStreamDoneResult::serverEnded);
    EXPECT_FALSE(state.stream);
    EXPECT_FALSE(state.subscription);
    EXPECT_FALSE(state.streamEndedByServer);
    EXPECT_EQ(state.streamGeneration, generation);
    EXPECT_EQ(store.markStreamDone(generation, s1), SessionRuntimeStreamDoneResult::needsRecovery);
}

TEST(SessionRuntimeStore, RecordStreamErrorSetsTheEndFlagOnlyWhenTheServerEndedIt)
{
    // Both starting values are tried because passing false must leave the flag as it is, not clear
    // it. An end already noted by the server has to survive a later plain error.
    for (const bool endedBefore : {false, true}) {
        SCOPED_TRACE(endedBefore);
        SessionRuntimeStore store;
        SessionRuntimeState &state = store.ensure(s1);
        state.streamEndedByServer = endedBefore;
        EXPECT_EQ(store.recordStreamError(false, QStringLiteral("lost"), 0, s1), SessionRuntimeControlResult::accepted);
        EXPECT_EQ(state.lastError, QStringLiteral("lost"));
        EXPECT_EQ(state.streamEndedByServer, endedBefore);
        EXPECT_EQ(store.recordStreamError(true, QStringLiteral("ended"), 0, s1), SessionRuntimeControlResult::accepted);
        EXPECT_EQ(state.lastError, QStringLiteral("ended"));
        EXPECT_TRUE(state.streamEndedByServer);
    }
}

TEST(SessionRuntimeStore, OneRepairLeaseAtATime)
{
    SessionRuntimeStore store;
    // Creates the record if the session has none. While the lease is open, a second request gives
    // null.
    const auto first = store.beginStreamRepair(s1);
    ASSERT_TRUE(first);
    ASSERT_NE(store.lookup(s1), nullptr);
    EXPECT_TRUE(store.lookup(s1)->repairInProgress);
    EXPECT_FALSE(store.beginStreamRepair(s1));

    store.finishStreamRepair(first);
    EXPECT_TRUE(first->finished);
    EXPECT_FALSE(store.lookup(s1)->repairInProgress);

    const auto second = store.beginStreamRepair(s1);
    ASSERT_TRUE(second);
    // Finishing the first lease again must not release the second one. The store has to recognise
    // a lease that is already finished and may not simply clear the flag.
    store.finishStreamRepair(first);
    EXPECT_TRUE(store.lookup(s1)->repairInProgress);
    store.finishStreamRepair(second);
    EXPECT_FALSE(store.lookup(s1)->repairInProgress);
}

TEST(SessionRuntimeStore, ALeaseOutlivesAClearedStore)
{
    SessionRuntimeStore store;
    const auto lease = store.beginStreamRepair(s1);
    store.clear();
    // The record is gone, so this marks the lease itself as finished and must not bring the record
    // back.
    store.finishStreamRepair(lease);
    EXPECT_TRUE(lease->finished);
    EXPECT_EQ(store.lookup(s1), nullptr);
    EXPECT_TRUE(store.beginStreamRepair(s1));
}

TEST(SessionRuntimeStore, DetachAllStreamsReturnsOneEntryPerRecordInOrder)
{
    SessionRuntimeStore store;
    store.ensure(QStringLiteral("a"));
    const Attached b = attach(store.ensure(QStringLiteral("b")), QStringLiteral("b"));
    store.ensure(QStringLiteral("c"));

    const std::vector<DetachedSessionStream> detached = store.detachAllStreams();
    // Records without a stream give empty entries, so positions follow insertion order: b is at
    // index 1, with a and c empty around it.
    ASSERT_EQ(detached.size(), 3u);
    EXPECT_FALSE(detached[0].stream);
    EXPECT_EQ(detached[1].stream, b.stream);
    EXPECT_EQ(detached[1].subscription, b.subscription);
    EXPECT_FALSE(detached[2].subscription);
    for (const char *id : {"a", "b", "c"})
        EXPECT_FALSE(store.lookup(QString::fromLatin1(id))->subscription);
    // One step from attaching and one from detaching.
    EXPECT_EQ(store.lookup(QStringLiteral("b"))->streamGeneration, 2);
}

TEST(SessionRuntimeStore, AssigningEventsCompactsAndTakesTheLastRawNumber)
{
    SessionRuntimeStore store;
    SessionRuntimeState &state = store.ensure(s1);
    // An assigned list may have holes, unlike a stream: 4 and 9 are both taken and merge into one
    // entry. The last number comes from the raw list and is 9.
    const std::vector<SessionEventItem> raw{assistantDelta(4, "a"), assistantDelta(9, "b")};
    state.setEvents(raw);
    ASSERT_EQ(state.events()->size(), 1u);
    EXPECT_EQ(state.lastSeq(), 9);

    // Its own list, which the assignment replaces, can be given back.
    state.setEvents(*state.events());
    ASSERT_EQ(state.events()->size(), 1u);
    // Compacting a list that is already compact changes nothing, so the text stays ab.
    EXPECT_EQ(state.events()->back().payloadValue()["text"], "ab");
    EXPECT_EQ(state.lastSeq(), 9);

    const SessionEventListPtr before = state.events();
    // An empty list also resets the last number to 0, so the next stream event accepted would be
    // 1.
    state.setEvents(std::vector<SessionEventItem>());
    EXPECT_TRUE(state.events()->empty());
    EXPECT_NE(state.events(), before);
    EXPECT_EQ(state.lastSeq(), 0);
}

// Raw events of every kind the compaction looks at, drawn so that merges, cuts and non-merges all occur.
SessionEventItem randomEvent(std::mt19937 &random, qint64 seq)
{
    // The C++ standard fixes the output of std::mt19937 but not that of its distributions, so the
    // plain remainder keeps a seed's events the same with every standard library. The generator is
    // held by reference, so each draw advances the caller's sequence. n must be above zero.
    auto pick = [&random](int n) { return static_cast<int>(random() % n); };
    // Covers empty text, line breaks at the end, at the start and inside, CRLF and long runs. The
    // one that starts with a four-byte character is 2051 bytes, 2049 UTF-16 units or 2048
    // characters long, so counting in different units gives different lengths.
    static const std::vector<std::string> texts{"",
                                                "a",
                                                "b\n",
                                                "\n  ",
                                                "x\r\ny",
                                                std::string(2100, 'w'),
                                                "\xF0\x9F\x98\x80" + std::string(2047, 'q'),
                                                "line\n\nlast "};
    static const std::vector<std::string> items{"i1", "i2", ""};
    // One event in five has no execution, and a quarter of the rest belong to e2. That makes one
    // fifth none, one fifth e2 and three fifths e1, so neighbours often share an execution but not
    // always.
    const std::optional<QString> execution = pick(5) == 0
        ? std::nullopt
        : std::optional<QString>(pick(4) == 0 ? QStringLiteral("e2") : QStringLiteral("e1"));
    const std::string &text = texts[pick(texts.size())];
    const std::string &item = items[pick(items.size())];
    switch (pick(6)) {
    case 0:
        return assistantDelta(seq, text, item, execution);
    case 1:
        return makeEvent(seq, QStringLiteral("assistant_message"),
                         Json{{"method", "item/completed"}, {"item_id", item}, {"text", text}}, execution);
    // Two of the six draws give tool output, which makes neighbouring pieces that could merge more
    // frequent.
    case 2:
    case 3: {
        Json payload{{"item_id", item}, {"text", text}};
        if (pick(4) == 0)
            payload["phase"] = "completed";
        // A missing item_id and an empty one are different inputs, so both are drawn.
        if (pick(6) == 0)
            payload.erase("item_id");
        return makeEvent(seq, QStringLiteral("tool_output"), std::move(payload), execution);
    }
    case 4:
        return makeEvent(seq, QStringLiteral("status"), Json{{"code", "execution_started"}}, execution);
    default:
        return makeEvent(seq, QStringLiteral("user_message"), Json{{"text", text}}, execution);
    }
}

TEST(SessionRuntimeStore, StreamingEventByEventEqualsAssigningTheWholeList)
{
    // The seed alone determines the events and the extra calls, and the trace prints it, so a
    // failing run can be repeated.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::vector<SessionEventItem> raw;
        for (qint64 seq = 1; seq <= 40; ++seq)
            raw.push_back(randomEvent(random, seq));

        SessionRuntimeStore store;
        // This reference is still used after the second ensure below adds a record, so records
        // must not move when the store grows.
        SessionRuntimeState &streamed = store.ensure(s1);
        for (const SessionEventItem &event : raw) {
            // Repeats and events after a hole are refused and must leave no trace.
            if (event.seq > 1 && random() % 4 == 0) {
                // At event 5 the record ends at 4 and the index is 0 to 3, so the event drawn is
                // one of 1 to 4. Event 1 is left out because the remainder would divide by zero.
                ASSERT_EQ(store.mergeStreamEvent(raw[random() % (event.seq - 1)], 0, s1),
                          SessionRuntimeMergeResult::duplicateOrOld);
            }
            if (random() % 4 == 0 && event.seq < static_cast<qint64>(raw.size())) {
                // The last raw event is 40, which leaves a hole as long as the next one is 39 or
                // lower. At 40 itself it would be the next event and be accepted, hence the size
                // check.
                ASSERT_EQ(store.mergeStreamEvent(raw.back(), 0, s1), SessionRuntimeMergeResult::gap);
            }
            ASSERT_EQ(store.mergeStreamEvent(event, 0, s1), SessionRuntimeMergeResult::appended);
            // Merged or appended, the last entry has to carry the newest number after each step.
            ASSERT_EQ(streamed.events()->back().seq, streamed.lastSeq());
        }

        SessionRuntimeState &assigned = store.ensure(QStringLiteral("whole"));
        assigned.setEvents(raw);
        // Compares the entries by value, so the number of merges, their texts and their sequence
        // numbers all have to agree.
        EXPECT_EQ(*streamed.events(), *assigned.events());
        EXPECT_EQ(streamed.lastSeq(), assigned.lastSeq());
        // Compacting the result again must change nothing. Otherwise giving a record its own list
        // back could alter what is shown.
        EXPECT_EQ(compactSessionEvents(*assigned.events()), *assigned.events());
    }
}

} // namespace
