// Finding a text in a conversation: the search over the shown entries, and the find bar of the panel.
#include "screens/conversation/conversation_find_bar.h"
#include "screens/conversation/event_list_view.h"
#include "screens/conversation/event_search.h"
#include "screens/conversation/session_conversation_panel.h"

#include "conversation_fixtures.h"
#include "conversation_test_support.h"
#include "core/editable_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace fixtures = conversationfixtures;
using conversationtest::settle;

namespace {

using Found = std::vector<std::pair<std::size_t, qsizetype>>; // row, start

// Reduces the matches to row and start in the order the search holds them, so comparing with an
// expected list checks their order as well as their places.
Found found(const EventSearch &search)
{
    Found result;
    for (const EventSearch::Match &match : search.matches())
        result.emplace_back(match.row, match.start);
    return result;
}

// Rows 0..4: a user message, an answer merged from two deltas around a hidden status event, a tool output,
// an execution end.
SessionEventListPtr conversation()
{
    // The tests expect the tool output at row 4 and the execution end at row 5, which are their
    // places among these six events counted from zero. Adding or removing an event here shifts
    // those expectations.
    return fixtures::listOf({
        fixtures::userMessage(1, "请修复 Login 页面的登录按钮"),
        fixtures::assistantDelta(2, "登录按钮 now works; "),
        fixtures::event(3, QStringLiteral("status"), Json{{"code", "codex_turn_started"}}),
        fixtures::assistantDelta(4, "LOGIN 也已检查。"),
        fixtures::toolOutput(5, "login ok\n"),
        fixtures::executionEnd(6, "completed", 5),
    });
}

DisplayedEvents shown(const SessionEventListPtr &events)
{
    DisplayedEvents rows;
    rows.setEvents(events);
    return rows;
}

} // namespace

// Starts are counted in QString characters, not UTF-8 bytes: "login" in the user message starts at
// 4, after three Chinese characters and a space, where a byte count would give 10.
TEST(EventSearch, FindsAcrossEntriesLatinFoldedChineseAsWritten)
{
    const DisplayedEvents rows = shown(conversation());
    struct Case {
        const char *needle;
        Found expected;
    };
    // In the answer "LOGIN" starts at 16 because the first delta is 16 characters long: 4 Chinese
    // ones and the 12 of " now works; ". The "É" case has to stay empty although "completed" holds
    // a plain e: case is folded, accents are not dropped.
    const Case cases[] = {
        // The two deltas kept apart by a hidden event are one entry: offsets count in its merged text.
        {"login", {{0, 4}, {1, 16}, {4, 0}}},
        {"登录按钮", {{0, 13}, {1, 0}}},
        {"completed", {{5, 0}}},
        {"nothing like this", {}},
        {"É", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.needle);
        EventSearch search;
        search.setNeedle(QString::fromUtf8(c.needle), rows);
        EXPECT_EQ(found(search), c.expected);
        // Setting a needle selects a match by itself when there is one; otherwise current() is
        // empty and must not be dereferenced.
        EXPECT_EQ(search.current().has_value(), !c.expected.empty());
    }

    // Beyond ASCII, Latin letters fold too.
    EventSearch accents;
    const DisplayedEvents accented =
        shown(fixtures::listOf({fixtures::userMessage(1, "Café CAFÉ"), fixtures::userMessage(2, "ÉTÉ")}));
    accents.setNeedle(QStringLiteral("café"), accented);
    EXPECT_EQ(found(accents), (Found{{0, 0}, {0, 5}}));
}

TEST(EventSearch, StepsInOrderWrappingAroundAndStartsFromTheEntryInView)
{
    const DisplayedEvents rows = shown(conversation());
    EventSearch search;
    // The search for "login" has matches in rows 0, 1 and 4. Starting from row 1 passes over the
    // first, so index 1 becomes current.
    search.setNeedle(QStringLiteral("login"), rows, /*fromRow=*/1);
    EXPECT_EQ(search.current(), 1u);
    std::vector<std::size_t> visited;
    for (int step = 0; step < 4; ++step) {
        search.next();
        visited.push_back(*search.current());
    }
    // From index 1 the steps go to 2, wrap to 0, then reach 1 and 2. The three steps back that
    // follow go to 1, 0 and, wrapping the other way, 2.
    EXPECT_EQ(visited, (std::vector<std::size_t>{2, 0, 1, 2}));
    search.previous();
    search.previous();
    search.previous();
    EXPECT_EQ(search.current(), 2u);

    // Past the last entry with a match: the last match.
    search.setNeedle(QStringLiteral("登录"), rows, /*fromRow=*/4);
    // "登录" is found only in rows 0 and 1, so nothing lies at or after row 4. The choice falls back
    // to the last match, index 1, and does not wrap to index 0.
    EXPECT_EQ(search.current(), 1u);
}

TEST(EventSearch, FollowsNewEventsAndKeepsTheCurrentMatch)
{
    DisplayedEvents rows;
    SessionEventListPtr events = conversation();
    rows.setEvents(events);
    EventSearch search;
    search.setNeedle(QStringLiteral("login"), rows);
    search.next(); // on the answer
    ASSERT_EQ(search.current(), 1u);

    struct Step {
        const char *name;
        SessionEventItem event;
        Found expected;
    };
    // The steps build on one another and can't be reordered: "re" and "login\n" share the id
    // tool-2, so they grow into "relogin\n" in row 6, where the match starts at 2.
    const Step steps[] = {
        {"new entry without a match", fixtures::toolOutput(7, "re", "tool-2"), {{0, 4}, {1, 16}, {4, 0}}},
        // Output streamed into the last entry: a match in the grown entry.
        {"grown entry", fixtures::toolOutput(8, "login\n", "tool-2"), {{0, 4}, {1, 16}, {4, 0}, {6, 2}}},
        // The user writes again: the execution end is no longer shown, a new entry is.
        {"new entry", fixtures::userMessage(9, "Login 再看一次"), {{0, 4}, {1, 16}, {4, 0}, {6, 2}, {7, 0}}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const SessionEventListPtr next = fixtures::appended(events, step.event);
        // The result of setEvents tells the search what changed, so each new list has to be
        // reported this way before the matches are read again.
        search.eventsChanged(rows, rows.setEvents(next));
        events = next;
        EXPECT_EQ(found(search), step.expected);
        // New matches are added after the current one, so its index stays 1 while the total grows
        // from 3 to 5.
        EXPECT_EQ(search.current(), 1u);
    }

    // Another session: everything is searched anew, from its first match.
    search.eventsChanged(
        rows, rows.setEvents(fixtures::listOf({fixtures::userMessage(1, "no LOGIN here", QStringLiteral("s2"))})));
    EXPECT_EQ(found(search), (Found{{0, 3}}));
    EXPECT_EQ(search.current(), 0u);
}

TEST(EventSearch, AHiddenExecutionEndLosesItsMatches)
{
    DisplayedEvents rows;
    const SessionEventListPtr events = conversation();
    rows.setEvents(events);
    EventSearch search;
    search.setNeedle(QStringLiteral("completed"), rows);
    ASSERT_EQ(found(search), (Found{{5, 0}}));
    // The new user message hides the execution end, which held the only match. The search has to
    // drop that match and its current position, or it would point at a row no longer shown.
    search.eventsChanged(rows, rows.setEvents(fixtures::appended(events, fixtures::userMessage(7, "继续"))));
    EXPECT_TRUE(search.matches().empty());
    EXPECT_FALSE(search.current().has_value());
}

namespace {

// Shows a panel with 400 or more entries, far more than fit its height, so that stepping to a
// match has to scroll. The list gets the focus because the tests send Ctrl+F to it.
class FindBarTest : public testing::Test {
protected:
    FindBarTest()
    {
        panel.resize(700, 500);
        panel.setInputs(SessionConversationInputs{
            .summary = fixtures::idleSummary(), .events = fixtures::realisticEvents(400), .promptController = &prompt});
        panel.show();
        settle(*panel.eventList());
        panel.eventList()->setFocus();
    }

    QLabel *count() const { return panel.findBar()->countLabel(); }

    // Declared before the panel, which is given its address: members are destroyed in reverse
    // order, so the prompt outlives the panel.
    EditableText prompt;
    SessionConversationPanel panel;
};

} // namespace

TEST_F(FindBarTest, CtrlFOpensEnterStepsEscCloses)
{
    QTest::keyClick(panel.eventList(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(panel.findBar()->isVisible());
    QLineEdit *field = panel.findBar()->field();
    EXPECT_TRUE(field->hasFocus());

    conversationtest::type(field, QStringLiteral("ctest"));
    const EventSearch &search = panel.eventList()->search();
    // With only two matches, one step forward and one step back would land on the same match, and
    // the checks below could not tell them apart.
    ASSERT_GT(search.matches().size(), 2u);
    const std::size_t total = search.matches().size();
    const std::size_t first = *search.current();
    EXPECT_EQ(count()->text(), QStringLiteral("%1/%2").arg(first + 1).arg(total));
    // The current match is on screen.
    EXPECT_FALSE(panel.eventList()->rowRect(search.matches()[first].row).isEmpty());

    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(*search.current(), (first + 1) % total);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    // One step forward and two back end one before the start. Adding the total first keeps the
    // unsigned value from going below zero: with 3 matches and first at 0, the result is 2.
    EXPECT_EQ(*search.current(), (first + total - 1) % total);
    EXPECT_FALSE(panel.eventList()->rowRect(search.matches()[*search.current()].row).isEmpty());

    field->setText(QStringLiteral("没有这样的文字"));
    EXPECT_EQ(count()->text(), QStringLiteral("无结果"));

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(panel.findBar()->isVisible());
    EXPECT_FALSE(search.active());
    EXPECT_TRUE(panel.eventList()->hasFocus());

    // Opened again, the last text is searched again.
    QTest::keyClick(panel.eventList(), Qt::Key_F, Qt::ControlModifier);
    // A search counts as active while it has a needle, even one without a match, as here.
    EXPECT_TRUE(search.active());
    EXPECT_EQ(field->selectedText(), QStringLiteral("没有这样的文字"));
}

TEST_F(FindBarTest, TheCountFollowsNewEvents)
{
    panel.openFind();
    // None of the fixture's prompts, answers, commands or outputs contains this text. The event
    // added below is a tool call with "git status --short", which brings exactly one match.
    panel.findBar()->field()->setText(QStringLiteral("git status"));
    const std::size_t before = panel.eventList()->search().matches().size();
    SessionEventListPtr events = panel.eventList()->rows().events();
    const SessionEventListPtr more = fixtures::appended(events, fixtures::nextLiveEvent(*events, false));
    panel.setInputs(
        SessionConversationInputs{.summary = fixtures::idleSummary(), .events = more, .promptController = &prompt});
    // A streamed list is shown with the next frame.
    settle(*panel.eventList());
    EXPECT_EQ(panel.eventList()->search().matches().size(), before + 1);
    EXPECT_TRUE(count()->text().endsWith(QStringLiteral("/%1").arg(before + 1)));
}
