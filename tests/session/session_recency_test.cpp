/*
 * Pins the order of recent sessions and the functions built on that order. One table checks the
 * sign of the comparison directly; the other tests reach it through inserting a summary into a
 * list and sorting a copy, and also cover lookup by identifier. Sessions are built from an
 * identifier and two times, and results are mostly reduced to identifiers before they are
 * compared.
 */
#include "session/session_recency.h"

#include <gtest/gtest.h>

namespace {

SessionSummary session(const char *id, qint64 lastActive, qint64 updated = 0)
{
    SessionSummary summary;
    summary.sessionId = QString::fromUtf8(id);
    summary.lastActiveAtUnix = lastActive;
    summary.updatedAtUnix = updated;
    return summary;
}

std::vector<QString> idsOf(const SessionSummaryList &list)
{
    std::vector<QString> ids;
    for (const SessionSummary &entry : list)
        ids.push_back(entry.sessionId);
    return ids;
}

TEST(SessionRecency, OrdersByActivityThenUpdateThenIdentifier)
{
    struct Case {
        const char *name;
        SessionSummary a, b;
        // Negative when a belongs before b, zero when neither goes first.
        int sign;
    };
    // The surrogate case would come out the other way if UTF-8 bytes were compared, since 0xF0 is
    // greater than 0xEF.
    const Case cases[] = {
        {"more recently active first", session("a", 20), session("b", 10), -1},
        {"less recently active last", session("a", 10), session("b", 20), 1},
        {"equal activity: later update first", session("z", 10, 5), session("a", 10, 9), 1},
        {"equal times: smaller identifier first", session("a", 10, 5), session("b", 10, 5), -1},
        // UTF-16 code units: "Z" (0x5A) before "a" (0x61), and a surrogate pair (0xD83D) before U+FF21.
        {"code-unit order, case", session("a", 1), session("Z", 1), 1},
        {"code-unit order, surrogates", session("\xF0\x9F\x98\x80", 1), session("\xEF\xBC\xA1", 1), -1},
        {"same session", session("a", 1, 1), session("a", 1, 1), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int result = compareSessionRecency(c.a, c.b);
        // Just the sign matters to a sort, so any negative or positive result is reduced to -1 or
        // 1.
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
}

TEST(SessionRecency, UpsertReplacesTheOldCopySortsAndKeepsTwenty)
{
    SessionSummary fresher = session("b", 50);
    fresher.projectPath = QStringLiteral("/new");
    // The b at 10 gives way to the b at 50, which then sorts ahead of 30 and 20.
    const auto merged = upsertSessionSummary({session("a", 30), session("b", 10), session("c", 20)}, fresher);
    EXPECT_EQ(idsOf(*merged), (std::vector<QString>{"b", "a", "c"}));
    EXPECT_EQ(merged->front().projectPath, u"/new");

    // Times run from 100 to 119. Adding one entry makes 21, and the cut comes after sorting: an
    // entry at 1000 pushes out the one at 100, while an entry at 1 is last itself and is dropped.
    SessionSummaryList twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back(session(QByteArray::number(i).constData(), 100 + i));
    const auto withNewest = upsertSessionSummary(twenty, session("new", 1000));
    ASSERT_EQ(withNewest->size(), 20u);
    EXPECT_EQ(withNewest->front().sessionId, u"new");
    EXPECT_EQ(withNewest->back().sessionId, u"1"); // "0", the least recent, fell off

    const auto withOldest = upsertSessionSummary(twenty, session("old", 1));
    ASSERT_EQ(withOldest->size(), 20u);
    EXPECT_FALSE(sessionById(*withOldest, QStringLiteral("old")).has_value());
}

TEST(SessionRecency, SortedCopyHasNoLimitAndLookupNeedsAnId)
{
    SessionSummaryList many;
    for (int i = 0; i < 25; ++i)
        many.push_back(session(QByteArray::number(i).constData(), i));
    const SessionSummaryList sorted = sortedRecentSessions(many);
    ASSERT_EQ(sorted.size(), 25u);
    EXPECT_EQ(sorted.front().sessionId, u"24");
    EXPECT_EQ(sorted.back().sessionId, u"0");

    EXPECT_FALSE(sessionById(many, std::nullopt).has_value());
    EXPECT_FALSE(sessionById(many, QStringLiteral("x")).has_value());
    EXPECT_EQ(sessionById(many, QStringLiteral("7"))->lastActiveAtUnix, 7);
}

} // namespace
