// The event list's links, copy buttons and fold actions reached without a pointer: Tab and Shift+Tab
// through them and out of the list, acting with Enter or Space, Esc, the menu key, and the same targets
// as assistive tools see and press them.
#include "screens/conversation/event_list_view.h"

#include "conversation_fixtures.h"
#include "conversation_test_support.h"
#include "theme/maltrove_style.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace fixtures = conversationfixtures;
using conversationtest::ScopedTheme;
using conversationtest::settle;
using TargetKind = EventListItem::Target::Kind;

namespace {

// A tool output cut to its last line (so it can be shown whole), then an answer with two links and a
// code block: four targets, in this order.
SessionEventListPtr targetEvents()
{
    // The row and target order made here fixes the indices the tests use: 0 folds or shows the
    // tool output, 1 is the link to docs, 2 the link to guide, 3 copies the code. Adding a target
    // in front shifts them all, so the tests first check that there are four.
    return fixtures::listOf({
        fixtures::event(1, QStringLiteral("tool_output"),
                        Json{{"item_id", "tool-1"}, {"text", "src/main.cpp"}, {"text_truncated", true},
                             {"omitted_prefix_chars", 120}}),
        fixtures::assistantDelta(2, "见 [文档](https://example.com/docs) 和 [指南](https://example.com/guide)。\n\n"
                                    "```bash\nmake test\n```\n"),
    });
}

// What a target is called in these tests: the link's text, or the button's.
QString nameOf(EventListView &list, const EventListView::RowTarget &at)
{
    // A link is named by its slice of the row's text, from start up to but not including end. The
    // output action gets the same name whether the output is folded or shown, so a test that needs
    // to tell these states apart has to ask toolOutputShown().
    switch (at.target.kind) {
    case TargetKind::link:
        return list.rowText(at.row).mid(at.target.text.start, at.target.text.end - at.target.text.start);
    case TargetKind::copyCode:
        return QStringLiteral("复制");
    case TargetKind::toggleOutput:
        return QStringLiteral("展开");
    default:
        return QStringLiteral("?");
    }
}

// The list between two buttons, in an active window, so that Tab has somewhere to go either way.
class EventListKeyboardTest : public testing::Test {
protected:
    // The window owns the layout and the three widgets through Qt's parent links, so nothing is
    // deleted by hand. Tab order follows the order in which they are created: Shift+Tab out of the
    // list reaches `before`, and Tab reaches `after`.
    EventListKeyboardTest()
    {
        auto *layout = new QVBoxLayout(&window);
        before = new QPushButton(QStringLiteral("前"), &window);
        list = new EventListView(&window);
        after = new QPushButton(QStringLiteral("后"), &window);
        layout->addWidget(before);
        layout->addWidget(list, 1);
        layout->addWidget(after);
    }

    // Puts the window on screen with the list at its start and the focus on the list itself, not
    // on a target. The assertion inside ends this helper but not the test that called it.
    void show(const SessionEventListPtr &events, QSize size = QSize(520, 420))
    {
        window.resize(size);
        list->setEvents(events);
        window.show();
        window.activateWindow();
        // Widgets report hasFocus() only in the active window, so focusName() would return "?"
        // without this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // targets() looks at visible rows alone, so the list has to stand at its start and be
        // settled before a test collects them.
        list->scrollToStart();
        settle(*list);
        list->setFocus(Qt::TabFocusReason);
    }

    // Gathers the targets of the rows on screen, top to bottom and in each row's own order, which
    // is the order Tab is expected to follow. A row counts as visible even when a target further
    // down in it is scrolled out of view.
    std::vector<EventListView::RowTarget> targets()
    {
        std::vector<EventListView::RowTarget> all;
        for (const EventListView::VisibleRow &visible : list->visibleRows()) {
            for (const EventListItem::Target &target : list->targetsOf(visible.row))
                all.push_back({visible.row, target});
        }
        return all;
    }

    // Where the keyboard is: a target's name, "列表" on the list itself, or the button holding the focus.
    QString focusName()
    {
        if (before->hasFocus() || after->hasFocus())
            return static_cast<QPushButton *>(QApplication::focusWidget())->text();
        // The question mark equals no expected name, so a focus that went somewhere else fails the
        // comparison instead of passing for the list.
        if (!list->hasFocus())
            return QStringLiteral("?");
        return list->focusedTarget() ? nameOf(*list, *list->focusedTarget()) : QStringLiteral("列表");
    }

    // A key pressed in the list.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The key is sent straight to the list, whichever widget has the focus. A test that moved
        // the focus out must give it back before the next press, or the result says nothing about
        // real keyboard use.
        QTest::keyClick(list, static_cast<Qt::Key>(key), modifiers);
        settle(*list);
    }

    // The texts of the menu that `open` brings up.
    QStringList menuOf(const std::function<void()> &open)
    {
        QStringList offered;
        // The timer is set before open() because a menu may hold open() in its own event loop
        // until it closes. The function then runs inside that loop, notes the texts and closes the
        // menu, which lets open() return. It refers to locals of this method, so open() must let
        // events run before it returns. With no menu up the list of texts stays empty.
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *action : menu->actions()) {
                if (!action->isSeparator())
                    offered << action->text();
            }
            menu->close();
        });
        open();
        return offered;
    }

    QWidget window;
    QPushButton *before;
    EventListView *list;
    QPushButton *after;
};

TEST_F(EventListKeyboardTest, TabAndShiftTabWalkTheTargetsAndLeaveTheListAtEitherEnd)
{
    show(targetEvents());
    // These copies of the targets serve every case below; the events and the window size do not
    // change in between.
    const std::vector<EventListView::RowTarget> all = targets();
    ASSERT_EQ(all.size(), 4u);
    QStringList names;
    for (const EventListView::RowTarget &at : all)
        names << nameOf(*list, at);
    ASSERT_EQ(names, (QStringList{"展开", "文档", "指南", "复制"}));

    struct Case {
        const char *name;
        int from; // a target's index, or -1 for the list itself
        int key;
        Qt::KeyboardModifiers modifiers;
        const char *lands; // a target's name, "列表", or the button that takes the focus
    };
    // Shift+Tab is written as Key_Backtab with the Shift modifier, the form in which Qt delivers
    // it. Start -1 with Tab lands on target 0, "展开", while start -1 with Shift+Tab lands on target
    // 3, "复制". Tab from 3 and Shift+Tab from 0 run off the ends and reach the buttons.
    const Case cases[] = {
        {"Tab from the list goes to the first target", -1, Qt::Key_Tab, Qt::NoModifier, "展开"},
        {"Tab goes to the next target", 0, Qt::Key_Tab, Qt::NoModifier, "文档"},
        {"Tab goes across blocks", 2, Qt::Key_Tab, Qt::NoModifier, "复制"},
        {"Tab past the last target leaves the list", 3, Qt::Key_Tab, Qt::NoModifier, "后"},
        {"Shift+Tab from the list goes to the last target", -1, Qt::Key_Backtab, Qt::ShiftModifier, "复制"},
        {"Shift+Tab goes to the target before", 1, Qt::Key_Backtab, Qt::ShiftModifier, "展开"},
        {"Shift+Tab before the first target leaves the list", 0, Qt::Key_Backtab, Qt::ShiftModifier, "前"},
        {"Esc goes back to the list itself", 1, Qt::Key_Escape, Qt::NoModifier, "列表"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left the focus on a button, or on a target inside the list.
        // Both are reset here, so the cases do not depend on their order.
        list->setFocus(Qt::TabFocusReason);
        if (c.from < 0)
            list->clearFocusedTarget();
        else
            ASSERT_TRUE(list->focusTarget(all[c.from].row, all[c.from].target));
        press(c.key, c.modifiers);
        EXPECT_EQ(focusName(), QString::fromUtf8(c.lands));
        // Runs for the two cases that leave the list: the target must be forgotten with the focus,
        // or a later Tab into the list would resume in the middle.
        if (!list->hasFocus()) {
            EXPECT_FALSE(list->focusedTarget()) << "coming back starts from the list itself";
        }
    }
}

TEST_F(EventListKeyboardTest, EnterOrSpaceActsOnTheTargetAsAClickDoes)
{
    show(targetEvents());
    const std::vector<EventListView::RowTarget> all = targets();
    ASSERT_EQ(all.size(), 4u);
    QSignalSpy opened(list, &EventListView::linkActivated);
    QSignalSpy requested(list, &EventListView::toolOutputRequested);

    list->focusTarget(all[1].row, all[1].target);
    press(Qt::Key_Return);
    ASSERT_EQ(opened.count(), 1);
    // The first front() is the first recorded signal, the second its first argument, the link's
    // address.
    EXPECT_EQ(opened.front().front().toUrl(), QUrl(QStringLiteral("https://example.com/docs")));

    // Emptied first, so that text left by an earlier copy cannot satisfy the check. The copied
    // code has neither the fence lines nor the line break before the closing fence.
    QGuiApplication::clipboard()->clear();
    list->focusTarget(all[3].row, all[3].target);
    press(Qt::Key_Space);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("make test"));

    list->focusTarget(all[0].row, all[0].target);
    // Key_Enter is the keypad's key and Key_Return the main one; both must act. The output was
    // cut, so showing it whole also asks for the full text through toolOutputRequested.
    press(Qt::Key_Enter);
    EXPECT_EQ(requested.count(), 1);
    EXPECT_TRUE(list->toolOutputShown(all[0].row));
    EXPECT_EQ(focusName(), QStringLiteral("展开")) << "the keyboard stays on the action, now folding";
    press(Qt::Key_Return);
    EXPECT_FALSE(list->toolOutputShown(all[0].row));
    EXPECT_EQ(opened.count(), 1) << "nothing else was acted on";
}

TEST_F(EventListKeyboardTest, TabBringsATargetBelowTheViewIntoFullView)
{
    // Forty paragraphs in a view 260 pixels high push the link far below the bottom edge, while
    // the single event still makes a single row.
    std::string answer;
    for (int i = 0; i < 40; ++i)
        answer += "第 " + std::to_string(i) + " 段说明。\n\n";
    answer += "最后见 [文档](https://example.com/docs)。\n";
    show(fixtures::listOf({fixtures::assistantDelta(1, answer)}), QSize(420, 260));
    ASSERT_TRUE(list->visibleRows().size() == 1u);
    const std::size_t row = list->visibleRows().front().row;
    // The link can be listed while it is out of view; it is targetRects() that returns nothing
    // then. The same target value is used again after the scroll.
    const EventListItem::Target link = list->targetsOf(row).front();
    EXPECT_TRUE(list->targetRects(row, link).empty()) << "the link starts out of view";

    press(Qt::Key_Tab);
    ASSERT_EQ(focusName(), QStringLiteral("文档"));
    const std::vector<QRect> rects = list->targetRects(row, link);
    ASSERT_FALSE(rects.empty());
    // A link broken over two lines has more than one rectangle; the first is the one checked.
    EXPECT_TRUE(list->viewport()->rect().contains(rects.front()));

    // Scrolled back to the top, Shift+Tab finds no target above the bottom of the view: the focus leaves.
    list->clearFocusedTarget();
    list->scrollToStart();
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusName(), QStringLiteral("前"));
}

TEST_F(EventListKeyboardTest, TheMenuKeyOffersTheFocusedTargetsActions)
{
    show(targetEvents());
    const std::vector<EventListView::RowTarget> all = targets();
    ASSERT_EQ(all.size(), 4u);
    struct Case {
        int target;
        const char *offers;
    };
    for (const Case &c : {Case{1, "复制链接地址"}, Case{3, "复制代码"}, Case{0, "展开"}}) {
        list->focusTarget(all[c.target].row, all[c.target].target);
        // Taken after focusTarget(), since focusName() reads the target focused at that moment.
        SCOPED_TRACE(focusName().toStdString());
        // Shift+F10, and the menu key as the platform turns it into a menu request.
        const QStringList byShiftF10 = menuOf([&] { press(Qt::Key_F10, Qt::ShiftModifier); });
        // The menu may offer more than the target's own action, so this looks for one text. The
        // comparison below is strict: both ways of asking must give the same texts in the same
        // order.
        EXPECT_TRUE(byShiftF10.contains(QString::fromUtf8(c.offers))) << byShiftF10.join(u',').toStdString();
        const QStringList byMenuKey = menuOf([&] {
            QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(0, 0), list->mapToGlobal(QPoint(0, 0)));
            QApplication::sendEvent(list, &request);
        });
        EXPECT_EQ(byMenuKey, byShiftF10);
        EXPECT_TRUE(list->focusedTarget()) << "the menu leaves the keyboard where it was";
    }
}

TEST_F(EventListKeyboardTest, TheFocusedTargetIsRingedInTheThemesColour)
{
    show(targetEvents());
    const std::vector<EventListView::RowTarget> all = targets();
    ASSERT_EQ(all.size(), 4u);
    for (const WorkspaceColorMode mode : {WorkspaceColorMode::light, WorkspaceColorMode::dark}) {
        SCOPED_TRACE(mode == WorkspaceColorMode::light ? "light" : "dark");
        const ScopedTheme theme(WorkspacePreferences::defaults().copyWith({.colorMode = mode}));
        // Read after the scoped theme is set, because currentTheme() has to be the mode under
        // test.
        const QColor ring = qcolor(currentTheme().colorScheme.secondary);
        for (const EventListView::RowTarget &at : all) {
            SCOPED_TRACE(nameOf(*list, at).toStdString());
            list->focusTarget(at.row, at.target);
            const QRect target = list->targetRects(at.row, at.target).front();
            const QImage image = list->viewport()->grab().toImage();
            // The ring's left stroke, midway down: just outside a link's text, just inside a button's edge.
            bool ringed = false;
            // Scans eight columns, for example 35 to 42 for a target whose left edge is 40, which
            // covers a stroke on either side of the edge. The colour must match exactly; at
            // mid-height the stroke is a straight vertical, away from the corners.
            for (int x = target.left() - 5; x <= target.left() + 2; ++x)
                ringed = ringed || image.pixelColor(x, target.center().y()) == ring;
            EXPECT_TRUE(ringed);
            // One pixel in from the left at mid-height is where the ring around the whole list
            // would run, so the two rings must not show together.
            EXPECT_NE(image.pixelColor(1, list->viewport()->height() / 2), ring)
                << "the ring moved from the list's edge to the target";
        }
    }
}

TEST_F(EventListKeyboardTest, AssistiveToolsFindAndPressTheTargets)
{
    show(targetEvents());
    QSignalSpy opened(list, &EventListView::linkActivated);
    // The interface belongs to the viewport, and its children are the entries on screen, here two.
    // The targets are children of their entry, one level further down.
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(list->viewport());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->childCount(), 2);

    struct Expected {
        int entry;
        int index;
        QAccessible::Role role;
        const char *name;
        const char *description;
    };
    // The names are the spoken ones and differ from nameOf(): the action reads "展开输出" here. A link
    // gives its address as description, a button gives none.
    const Expected expected[] = {
        {0, 0, QAccessible::Button, "展开输出", ""},
        {1, 0, QAccessible::Link, "文档", "https://example.com/docs"},
        {1, 1, QAccessible::Link, "指南", "https://example.com/guide"},
        {1, 2, QAccessible::Button, "复制代码", ""},
    };
    ASSERT_EQ(view->child(0)->childCount(), 1);
    ASSERT_EQ(view->child(1)->childCount(), 3);
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.name);
        QAccessibleInterface *entry = view->child(e.entry);
        QAccessibleInterface *target = entry->child(e.index);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->role(), e.role);
        EXPECT_EQ(target->text(QAccessible::Name), QString::fromUtf8(e.name));
        EXPECT_EQ(target->text(QAccessible::Description), QString::fromUtf8(e.description));
        // Parent, child and index are compared as pointers, so asking twice for the same target
        // must give the same interface object.
        EXPECT_EQ(target->parent(), entry);
        EXPECT_EQ(entry->indexOfChild(target), e.index);
        EXPECT_TRUE(target->state().focusable);
        EXPECT_FALSE(target->rect().isEmpty());
        // rect() and childAt() both use screen coordinates. A hit test goes down one level at a
        // time: the view answers with the entry, and the entry with the target.
        EXPECT_EQ(view->childAt(target->rect().center().x(), target->rect().center().y()), entry);
        EXPECT_EQ(entry->childAt(target->rect().center().x(), target->rect().center().y()), target);
        ASSERT_NE(target->actionInterface(), nullptr);
        EXPECT_TRUE(target->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }

    // Pressing acts as a click does; focusing puts the keyboard there.
    QAccessibleInterface *link = view->child(1)->child(0);
    // The signal is counted right after the call, without settling, so a press has to act at once.
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.front().front().toUrl(), QUrl(QStringLiteral("https://example.com/docs")));
    link->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_TRUE(link->state().focused);
    // The view names the target itself as its focused child, not the entry that holds it.
    EXPECT_EQ(view->focusChild(), link);

    QGuiApplication::clipboard()->clear();
    view->child(1)->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("make test"));

    // The interface is kept across the press and must report the new state and name afterwards,
    // without being asked for again.
    QAccessibleInterface *toggle = view->child(0)->child(0);
    EXPECT_TRUE(toggle->state().expandable);
    EXPECT_FALSE(toggle->state().expanded);
    toggle->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(toggle->state().expanded);
    EXPECT_EQ(toggle->text(QAccessible::Name), QStringLiteral("收起输出"));

    // Shown as raw text the answer has no links any more; its link interfaces say so.
    list->setRawText(true);
    // An interface may be held after its target is gone, so it must stay callable and answer that
    // it is invalid. The code block's button goes as well, which is why the entry has no children
    // left.
    EXPECT_FALSE(link->isValid());
    EXPECT_EQ(view->child(1)->childCount(), 0);
}

} // namespace
