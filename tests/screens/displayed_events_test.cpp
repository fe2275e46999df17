#include "screens/conversation/displayed_events.h"

#include "conversation_fixtures.h"
#include "session/event_compaction.h"
#include "session/session_event_texts.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace fixtures = conversationfixtures;

namespace {

// The rows walked forwards, as entries.
std::vector<SessionEventItem> rowsForwards(const DisplayedEvents &rows)
{
    std::vector<SessionEventItem> entries;
    for (std::size_t row = rows.firstRow(); row != DisplayedEvents::none; row = rows.nextRow(row))
        entries.push_back(rows.entry(row));
    return entries;
}

void expectSameAsDisplaySessionEvents(const DisplayedEvents &rows)
{
    const SessionEventList expected = displaySessionEvents(*rows.events());
    const std::vector<SessionEventItem> actual = rowsForwards(rows);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_TRUE(sameSessionEvent(actual[i], expected[i])) << "entry " << i;
    EXPECT_EQ(rows.empty(), expected.empty());

    // Walking backwards and finding the row of any event agree with walking forwards.
    std::vector<std::size_t> starts;
    for (std::size_t row = rows.firstRow(); row != DisplayedEvents::none; row = rows.nextRow(row))
        starts.push_back(row);
    std::vector<std::size_t> backwards;
    for (std::size_t row = rows.lastRow(); row != DisplayedEvents::none; row = rows.previousRow(row))
        backwards.insert(backwards.begin(), row);
    EXPECT_EQ(backwards, starts);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : rows.eventCount();
        EXPECT_EQ(rows.rowEnd(starts[i]), end);
        for (std::size_t index = starts[i]; index < end; ++index)
            EXPECT_EQ(rows.rowContaining(index), starts[i]);
    }
}

// Raw events a session streams: deltas and chunks of a few items, bookkeeping statuses (hidden), other
// statuses, user messages and execution ends, in two executions.
SessionEventItem randomEvent(std::mt19937 &random, qint64 seq)
{
    const std::string item = "i" + std::to_string(random() % 2);
    const QString execution = random() % 5 == 0 ? QStringLiteral("e2") : QStringLiteral("e1");
    switch (random() % 9) {
    case 0:
        return fixtures::event(seq, QStringLiteral("user_message"), Json{{"text", "hi"}});
    case 1:
        return fixtures::event(seq, QStringLiteral("status"), Json{{"code", "execution_started"}});
    case 2:
        return fixtures::event(seq, QStringLiteral("status"), Json{{"code", "turn_failed"}});
    case 3:
        return fixtures::event(seq, QStringLiteral("execution_terminal"), Json{{"status", "completed"}});
    case 4:
    case 5:
        return fixtures::event(seq, QStringLiteral("tool_output"),
                               Json{{"item_id", item}, {"text", random() % 2 ? "a\n" : "b"}}, QStringLiteral("s1"),
                               execution);
    default:
        return fixtures::event(seq, QStringLiteral("assistant_message"),
                               Json{{"method", "item/agentMessage/delta"}, {"item_id", item}, {"text", "x"}},
                               QStringLiteral("s1"), execution);
    }
}

// Lists as the runtime store hands them over (each derived from the previous one, now and then read again
// from the start), taken by one DisplayedEvents in turn: every state equals the whole-list derivation.
TEST(DisplayedEvents, FollowsAGrowingListLikeTheWholeListDerivation)
{
    std::mt19937 random(7);
    for (int session = 0; session < 40; ++session) {
        DisplayedEvents rows;
        SessionEventListPtr events = emptySessionEventList();
        for (qint64 seq = 1; seq <= 60; ++seq) {
            events = fixtures::appended(events, randomEvent(random, seq));
            if (random() % 25 == 0) {
                // Read again from the start: new objects, nothing shared.
                std::vector<SessionEventItem> copy;
                for (const SessionEventItem &event : *events)
                    copy.push_back(SessionEventItem{event.sessionId, event.seq, event.executionId, event.kind,
                                                    std::make_shared<const Json>(event.payloadValue())});
                events = std::make_shared<SessionEventList>(compactSessionEvents(copy));
            }
            rows.setEvents(events);
            SCOPED_TRACE(testing::Message() << "session " << session << ", seq " << seq);
            expectSameAsDisplaySessionEvents(rows);
            if (testing::Test::HasFailure())
                return;
        }
    }
}

TEST(DisplayedEvents, TellsHowManyEventsANewListShares)
{
    DisplayedEvents rows;
    const SessionEventListPtr first = fixtures::realisticEvents(300);
    EXPECT_EQ(rows.setEvents(first), 0u);
    const SessionEventListPtr appended = fixtures::appended(first, fixtures::nextLiveEvent(*first, false));
    EXPECT_EQ(rows.setEvents(appended), first->size());
    const SessionEventListPtr merged = fixtures::appended(appended, fixtures::nextLiveEvent(*appended, true));
    const SessionEventListPtr mergedAgain = fixtures::appended(merged, fixtures::nextLiveEvent(*merged, true));
    rows.setEvents(merged);
    // The last event was replaced by a merge: all but it are shared.
    EXPECT_EQ(rows.setEvents(mergedAgain), merged->size() - 1);
    EXPECT_EQ(rows.setEvents(fixtures::realisticEvents(300, QStringLiteral("s2"))), 0u);
}

} // namespace
