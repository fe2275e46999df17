/*
 * Checks that SessionEventList behaves as a value while its copies share storage. A copy can be
 * appended to or have its last entry replaced without the other lists noticing, and entries keep
 * their address as a list grows. The tests compare contents through seqs() and sharing through
 * addresses, then cover iteration and equality.
 */
#include "session/session_event_list.h"

#include "session_event_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Puts seq into the payload too, so that entries differ in content as well as in number.
SessionEventItem call(qint64 seq)
{
    return makeEvent(seq, QStringLiteral("tool_call"), Json{{"n", seq}});
}

TEST(SessionEventList, CopiesShareEntriesAndLeaveTheOriginalAlone)
{
    SessionEventList original;
    for (int seq = 1; seq <= 5; ++seq)
        original.push_back(call(seq));

    SessionEventList appended = original;
    appended.push_back(call(6));
    SessionEventList replaced = original;
    replaced.replaceLast(call(50));

    EXPECT_EQ(seqs(original), (std::vector<qint64>{1, 2, 3, 4, 5}));
    EXPECT_EQ(seqs(appended), (std::vector<qint64>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(seqs(replaced), (std::vector<qint64>{1, 2, 3, 4, 50}));
    // Entries before the last are the same objects, not copies.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(&appended[i], &original[i]);
        EXPECT_EQ(&replaced[i], &original[i]);
    }
    // For the last entry only the payload has to be shared, so the list is free to hold a copy of
    // the event itself there.
    EXPECT_EQ(appended[4].payload, original[4].payload);
}

// By the time second and base grow, first has already put 3 after the common 1 and 2. Their new
// entries must therefore go elsewhere: writing 30 or 300 into that shared place would change
// first.
TEST(SessionEventList, AnOlderListCanBeExtendedAgainWithoutDisturbingTheNewerOne)
{
    SessionEventList base{call(1), call(2)};
    SessionEventList first = base;
    first.push_back(call(3));
    first.push_back(call(4));
    SessionEventList second = base;
    second.push_back(call(30));
    second.push_back(call(40));
    base.push_back(call(300));

    EXPECT_EQ(seqs(first), (std::vector<qint64>{1, 2, 3, 4}));
    EXPECT_EQ(seqs(second), (std::vector<qint64>{1, 2, 30, 40}));
    EXPECT_EQ(seqs(base), (std::vector<qint64>{1, 2, 300}));
}

// Appends 4997 entries through the copy while holding a reference taken from the older list.
// Storage that moves its elements when it grows, as std::vector does, would leave that reference
// dangling.
TEST(SessionEventList, ReferencesFromAnOlderListSurviveGrowth)
{
    SessionEventList older{call(1), call(2)};
    const SessionEventItem &firstEntry = older[0];
    SessionEventList newer = older;
    for (int seq = 3; seq < 5000; ++seq)
        newer.push_back(call(seq));
    EXPECT_EQ(firstEntry.seq, 1);
    EXPECT_EQ(&newer[0], &firstEntry);
    EXPECT_EQ(newer.size(), 4999u);
}

TEST(SessionEventList, IteratesLikeASequence)
{
    const SessionEventList list{call(1), call(2), call(3)};
    EXPECT_EQ(list.end() - list.begin(), 3);
    EXPECT_EQ(std::find_if(list.begin(), list.end(), [](const auto &e) { return e.seq == 2; }) - list.begin(), 1);
    EXPECT_TRUE(SessionEventList().empty());
    EXPECT_TRUE(emptySessionEventList()->empty());
    // Compares the returned pointers: both calls must give the same shared empty list.
    EXPECT_EQ(emptySessionEventList(), emptySessionEventList());
}

// a and b hold separately allocated payloads, so they are equal only if the JSON values are
// compared and not the pointers. d has the same payload but no execution id, which shows that the
// other fields count too.
TEST(SessionEventList, EqualityComparesPayloadValues)
{
    const SessionEventList a{makeEvent(1, QStringLiteral("k"), Json{{"x", 1}})};
    const SessionEventList b{makeEvent(1, QStringLiteral("k"), Json{{"x", 1}})};
    const SessionEventList c{makeEvent(1, QStringLiteral("k"), Json{{"x", 2}})};
    const SessionEventList d{makeEvent(1, QStringLiteral("k"), Json{{"x", 1}}, std::nullopt)};
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(a == d);
    EXPECT_FALSE(a == SessionEventList());
}

} // namespace
