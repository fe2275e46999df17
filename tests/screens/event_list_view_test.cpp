/*
 * Drives an event list with real mouse, key, menu, scroll bar and accessibility calls and checks
 * what it selects, copies, draws and lays out. The fixture shows the events scrolled to their end,
 * and the tests then act on the list or hand it a longer list of events. Mouse events go to the
 * viewport and keys to the list itself. The layout tests compare differences of a counter shared
 * by all entries, so they read it before the step they measure. Scrolling and painting can be put
 * off, so a test settles the list or runs events before it checks them.
 */
#include "screens/conversation/event_list_view.h"

#include "conversation_fixtures.h"
#include "conversation_test_support.h"
#include "session/session_event_texts.h"
#include "theme/maltrove_style.h"

#include <QAccessible>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace fixtures = conversationfixtures;
using conversationtest::ScopedTheme;
using conversationtest::settle;
using conversationtest::topEntry;
using conversationtest::wheel;

namespace {

class EventListViewTest : public testing::Test {
protected:
    // The size is set before the events, so entries are first laid out at their final width. The
    // jump to the end is scheduled once the list is shown and carried out while settling, so tests
    // begin at the tail, not at the first entry.
    void show(const SessionEventListPtr &events, QSize size = QSize(520, 360))
    {
        list.resize(size);
        list.setEvents(events);
        list.show();
        list.scheduleTailScroll();
        settle(list);
    }

    // A point inside an entry's first line of text, `x` pixels into the viewport.
    QPoint inEntry(std::size_t row, int x) const
    {
        // Takes half the height of a low entry but never more than 16 pixels: an entry 20 high
        // gives 10, one 200 high gives 16. This keeps the point near the first line of a long
        // entry.
        const QRect rect = list.rowRect(row);
        return QPoint(x, rect.top() + std::min(rect.height() / 2, 16));
    }

    EventListView list;
};

TEST_F(EventListViewTest, SelectsAcrossEntriesAndCopiesThemSeparatedByABlankLine)
{
    show(fixtures::listOf({fixtures::userMessage(1, "第一条消息 first entry"),
                           fixtures::event(2, QStringLiteral("status"), Json{{"code", "execution_started"}}),
                           fixtures::assistantDelta(3, "Second entry text"),
                           fixtures::event(4, QStringLiteral("tool_call"), Json{{"text", "ls -1"}})}));
    // Rows are indices into the events, hidden ones included, so tests take them from here and do
    // not count 0, 1, 2 themselves.
    const auto rows = list.visibleRows();
    ASSERT_EQ(rows.size(), 3u) << "the hidden status is no entry";

    // From before the first entry's text to past the end of the second's.
    QTest::mousePress(list.viewport(), Qt::LeftButton, Qt::NoModifier, inEntry(rows[0].row, 1));
    // The drag ends two pixels from the right edge, past the end of the text, which must select
    // through to the last character.
    QTest::mouseMove(list.viewport(), inEntry(rows[1].row, list.viewport()->width() - 2));
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, Qt::NoModifier,
                        inEntry(rows[1].row, list.viewport()->width() - 2));
    EXPECT_EQ(list.selectedText(), QStringLiteral("第一条消息 first entry\n\nSecond entry text"));

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("第一条消息 first entry\n\nSecond entry text"));

    // Select all takes every entry's text (headers are not part of it).
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list.selectedText(), QStringLiteral("第一条消息 first entry\n\nSecond entry text\n\nls -1"));
}

TEST_F(EventListViewTest, DoubleClickSelectsAWordAndTheMenuCopies)
{
    show(fixtures::listOf({fixtures::assistantDelta(1, "alpha bravo charlie")}));
    const QRect rect = list.rowRect(list.visibleRows().front().row);
    const QFontMetrics metrics(EventListStyle::fromTheme(currentTheme(), 0).body);
    // Text starts after the side padding, the rule and its indent.
    const int textLeft = rect.left() + 3 + 10;
    // The width of "alpha br" puts the point inside the word "bravo", clear of the spaces on both
    // sides that would make the chosen word uncertain.
    const QPoint onBravo(textLeft + metrics.horizontalAdvance(QStringLiteral("alpha br")), rect.top() + 12);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, onBravo);
    EXPECT_EQ(list.selectedText(), QStringLiteral("bravo"));

    QGuiApplication::clipboard()->clear();
    QString offered;
    // Set before the request is sent, because the menu holds sendEvent() until it closes. The
    // assertion inside ends this function alone; the checks after sendEvent() still run.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        offered = menu->actions().front()->text();
        menu->actions().front()->trigger();
        menu->close();
    });
    // The request falls on the selected word, and the selection has to survive it for the copy
    // action to have something to copy.
    QContextMenuEvent request(QContextMenuEvent::Mouse, onBravo, list.viewport()->mapToGlobal(onBravo));
    QApplication::sendEvent(list.viewport(), &request);
    EXPECT_EQ(offered, QStringLiteral("复制"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("bravo"));
}

TEST_F(EventListViewTest, PageKeysHomeAndEndScrollTheFocusedList)
{
    show(fixtures::realisticEvents(400));
    list.setFocus();
    EXPECT_EQ(list.distanceBelowView(), 0);

    QTest::keyClick(&list, Qt::Key_PageUp);
    const int afterPageUp = list.distanceBelowView(10000);
    // A page may keep some overlap or stop at a convenient place, so a range is checked: with a
    // viewport 360 high, more than 180 and less than 424 pixels.
    EXPECT_GT(afterPageUp, list.viewport()->height() / 2);
    EXPECT_LT(afterPageUp, list.viewport()->height() + 64);
    // Moving away from the end stops the list from following new events; reaching the end again,
    // by key or by scroll bar, turns that back on.
    EXPECT_FALSE(list.followTail());

    QTest::keyClick(&list, Qt::Key_Home);
    EXPECT_EQ(topEntry(list).first, list.rows().firstRow());
    QTest::keyClick(&list, Qt::Key_PageDown);
    EXPECT_NE(topEntry(list).first, list.rows().firstRow());

    QTest::keyClick(&list, Qt::Key_End);
    EXPECT_EQ(list.distanceBelowView(), 0);
    EXPECT_TRUE(list.followTail());

    // The scroll bar's ends are the list's ends, and its middle is in between.
    QScrollBar *bar = list.verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    // Setting the bar's value scrolls the list at once, so the top entry is read without settling.
    bar->setValue(0);
    EXPECT_EQ(topEntry(list).first, list.rows().firstRow());
    EXPECT_FALSE(list.followTail());
    bar->setValue(bar->maximum() / 2);
    const std::size_t middle = topEntry(list).first;
    // Entries differ in height, so half of the bar need not be half of the events. The middle
    // third is accepted: with 400 events, an index from 134 to 265.
    EXPECT_GT(middle, list.rows().eventCount() / 3);
    EXPECT_LT(middle, list.rows().eventCount() * 2 / 3);
    // The bar must stay within a hundredth of where it was put, and not jump once the list has
    // placed its entries.
    EXPECT_NEAR(bar->value(), bar->maximum() / 2, bar->maximum() / 100);
    bar->setValue(bar->maximum());
    EXPECT_EQ(list.distanceBelowView(), 0);
    EXPECT_TRUE(list.followTail());
}

TEST_F(EventListViewTest, NewEventsLayOutOnlyWhatIsNewOrReplaced)
{
    SessionEventListPtr events = fixtures::realisticEvents(2000);
    show(events);
    // Read after the first showing, so the layouts that needed are not counted.
    const long long before = EventListItem::layoutCount();

    // A hidden bookkeeping event, then one new entry, then text merged into it.
    events = fixtures::appended(events,
                                fixtures::event(events->back().seq + 1, QStringLiteral("status"),
                                                Json{{"code", "codex_app_server_notification"}}));
    list.setEvents(events);
    settle(list);
    EXPECT_EQ(EventListItem::layoutCount(), before);

    events = fixtures::appended(events, fixtures::nextLiveEvent(*events, true));
    // The jump is scheduled before the events are set here and after them further down. Either
    // order must cost a single layout.
    list.scheduleTailScroll();
    list.setEvents(events);
    settle(list);
    EXPECT_EQ(EventListItem::layoutCount(), before + 1);

    events = fixtures::appended(events, fixtures::nextLiveEvent(*events, true));
    list.setEvents(events);
    list.scheduleTailScroll();
    settle(list);
    // Merging replaces the last event, so its entry is laid out once more: one for the new entry
    // and one for the merge, two in total.
    EXPECT_EQ(EventListItem::layoutCount(), before + 2);
    EXPECT_EQ(list.distanceBelowView(), 0);
}

// One entry's text, with the name that ends up in the test's full name.
struct LargeEntryCase {
    const char *name;
    std::string text;
};

// Adds a parameter to the list fixture, so show() and the list are used as in the plain tests.
class LargeEntryTest : public EventListViewTest, public testing::WithParamInterface<LargeEntryCase> { };

// Only what is on screen is laid out, however large the entry: the window never waits for the whole text.
TEST_P(LargeEntryTest, LaysOutOnlyWhatIsOnScreen)
{
    const std::string &text = GetParam().text;
    const long long before = EventListItem::layoutCount();
    show(fixtures::listOf({fixtures::assistantDelta(1, text)}));
    // The same small limit holds for both texts, so the work cannot grow with their size. The
    // limit of ten further down counts from the same start and so includes these.
    EXPECT_LE(EventListItem::layoutCount() - before, 4);
    EXPECT_EQ(list.distanceBelowView(), 0);

    QTest::keyClick(&list, Qt::Key_Home);
    QTest::keyClick(&list, Qt::Key_PageDown);
    EXPECT_LE(EventListItem::layoutCount() - before, 10);
    EXPECT_FALSE(list.visibleRows().empty());

    // The answer is shown as Markdown: its last line break ends the paragraph.
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    // Sizes are compared as QString lengths, not bytes, since the Chinese characters take several
    // bytes each in the std::string. Trimming removes just the final line break of the many lines
    // and nothing from the single long one. A failure prints two numbers instead of a megabyte of
    // text.
    EXPECT_EQ(list.selectedText().size(), QString::fromStdString(text).trimmed().size());
}

INSTANTIATE_TEST_SUITE_P(Entries, LargeEntryTest,
                         testing::Values(LargeEntryCase{"OneMegabyte", std::string(1 << 20, 'x')},
                                         LargeEntryCase{"TwentyThousandLines",
                                                        [] {
                                                            // The lines are joined into one text and sent as one
                                                            // event, so they make a single entry with 20000
                                                            // lines, not 20000 entries.
                                                            std::string lines;
                                                            for (int i = 0; i < 20000; ++i)
                                                                lines += "第 " + std::to_string(i) + " 行 line\n";
                                                            return lines;
                                                        }()}),
                         [](const testing::TestParamInfo<LargeEntryCase> &info) {
                             // GoogleTest accepts letters, digits and underscores here. The first
                             // test becomes
                             // Entries/LargeEntryTest.LaysOutOnlyWhatIsOnScreen/OneMegabyte.
                             return std::string(info.param.name);
                         });

TEST_F(EventListViewTest, LaysEntriesOutAgainForANewFontScale)
{
    show(fixtures::listOf({fixtures::userMessage(1, "请修复登录页"), fixtures::assistantDelta(2, "好的")}));
    const int before = list.rowRect(list.visibleRows().back().row).height();
    const ScopedTheme larger(WorkspacePreferences::defaults().copyWith({.fontScale = 1.3}));
    // Nothing settles the list between the theme change and this call, so rowRect() must already
    // answer for the new scale.
    EXPECT_GT(list.rowRect(list.visibleRows().back().row).height(), before);
}

TEST_F(EventListViewTest, ShowsAFocusRingWhileTheKeyboardHoldsTheFocus)
{
    show(fixtures::listOf({fixtures::userMessage(1, "请修复登录页"), fixtures::assistantDelta(2, "好的")}));
    list.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    for (const WorkspaceColorMode mode : {WorkspaceColorMode::light, WorkspaceColorMode::dark}) {
        SCOPED_TRACE(mode == WorkspaceColorMode::light ? "light" : "dark");
        const ScopedTheme theme(WorkspacePreferences::defaults().copyWith({.colorMode = mode}));
        const QColor ring = qcolor(currentTheme().colorScheme.secondary);
        // Grabs the viewport anew on each call, so it shows the state at that moment. The pixel
        // lies on the left side of the ring, at mid-height.
        const auto leftEdge = [&] {
            return list.viewport()->grab().toImage().pixelColor(1, list.viewport()->height() / 2);
        };

        // Qt sends no focus event to a widget that already has the focus, so it is taken away
        // first for the new reason to arrive.
        list.clearFocus();
        list.setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(list.focusIndicatorShown());
        EXPECT_EQ(leftEdge(), ring);

        // A click into the text takes the focus without the ring; leaving takes the ring away.
        QTest::mousePress(list.viewport(), Qt::LeftButton, Qt::NoModifier, inEntry(list.visibleRows()[0].row, 20));
        // The list already had the focus from the keyboard, so the click has to hide the ring
        // without any change of focus.
        QTest::mouseRelease(list.viewport(), Qt::LeftButton, Qt::NoModifier, inEntry(list.visibleRows()[0].row, 20));
        EXPECT_FALSE(list.focusIndicatorShown());
        EXPECT_NE(leftEdge(), ring);
        list.clearFocus();
        list.setFocus(Qt::ShortcutFocusReason);
        EXPECT_TRUE(list.focusIndicatorShown());
        list.clearFocus();
        EXPECT_FALSE(list.focusIndicatorShown());
    }
}

TEST_F(EventListViewTest, ExposesTheEntriesOnScreenToAssistiveTools)
{
    show(fixtures::listOf({fixtures::userMessage(1, "请修复登录页"),
                           fixtures::event(2, QStringLiteral("tool_call"), Json{{"text", "rg -n login"}})}));
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(list.viewport());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->role(), QAccessible::List);
    EXPECT_EQ(view->text(QAccessible::Name), QStringLiteral("会话事件"));
    ASSERT_EQ(view->childCount(), 2);
    EXPECT_EQ(view->child(0)->role(), QAccessible::ListItem);
    EXPECT_EQ(view->child(0)->text(QAccessible::Name), QStringLiteral("请修复登录页"));
    // A tool call's name starts with its header, the sequence number and the kind, then the text
    // on a new line. The user message above is named by its text alone.
    EXPECT_EQ(view->child(1)->text(QAccessible::Name), QStringLiteral("2  tool_call\nrg -n login"));
    EXPECT_EQ(view->indexOfChild(view->child(1)), 1);
    EXPECT_EQ(view->child(1)->parent(), view);
    EXPECT_FALSE(view->child(0)->rect().isEmpty());
}

} // namespace

TEST_F(EventListViewTest, AStreamIsShownOncePerFrameAtItsEndAndNeverUnderASelectingHand)
{
    SessionEventListPtr events = fixtures::realisticEvents(300);
    show(events);
    ASSERT_EQ(list.distanceBelowView(), 0);

    // Two lists within one frame interval: the newer one is shown, once, at the end, without a second
    // frame for the jump.
    for (int i = 0; i < 2; ++i) {
        events = fixtures::appended(events, fixtures::nextLiveEvent(*events, false));
        // followEvents() puts the list off to the next frame, where setEvents() takes it at once.
        // The second call replaces the list still waiting, so the first one is never shown.
        list.followEvents(events);
    }
    EXPECT_TRUE(list.eventsPending());
    EXPECT_NE(list.rows().events(), events);
    testsupport::runUntil([&] { return !list.eventsPending(); });
    // Compared as pointers: the rows must hold the very list passed in last, not an equal copy.
    EXPECT_EQ(list.rows().events(), events);
    EXPECT_EQ(list.distanceBelowView(), 0);
    // No jump is left over, so the new events and the scroll to the end came in the same step.
    EXPECT_FALSE(list.tailScrollScheduled());

    // While text is being selected the entries stay put; the jump follows the release.
    const auto before = topEntry(list);
    const QPoint inside(20, list.viewport()->height() / 2);
    // Pressed without a release, which keeps the selection going while the next events arrive.
    QTest::mousePress(list.viewport(), Qt::LeftButton, Qt::NoModifier, inside);
    events = fixtures::appended(events, fixtures::nextLiveEvent(*events, false));
    list.followEvents(events);
    // The events are still taken over while the button is held; what waits for the release is the
    // scrolling.
    testsupport::runUntil([&] { return !list.eventsPending(); });
    EXPECT_EQ(topEntry(list), before);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, Qt::NoModifier, inside);
    settle(list);
    EXPECT_EQ(list.distanceBelowView(), 0);
}
