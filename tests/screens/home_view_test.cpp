// The home screen on real widgets: the toolbar's rules, the error line and banner, the opening overlay,
// the main area, the keyboard, the dialog steps and what a rebuild keeps.
#include "conversation_fixtures.h"
#include "home_fixtures.h"

#include "screens/conversation/event_list_view.h"
#include "screens/conversation/prompt_editor.h"
#include "screens/conversation/session_conversation_panel.h"
#include "screens/dialogs/create_session_dialog.h"
#include "screens/dialogs/recent_session_list_item.h"
#include "screens/dialogs/recent_sessions_dialog.h"
#include "screens/home/app_toolbar.h"
#include "screens/home/opening_overlay.h"
#include "screens/home/pending_launch_notice.h"
#include "screens/home/session_home_view.h"
#include "screens/home/toolbar_controls.h"
#include "screens/session_attention_marker.h"
#include "screens/tiles/active_session_panel.h"
#include "screens/tiles/workspace_tile.h"
#include "screens/tiles/workspace_tiles_panel.h"
#include "widgets/elided_label.h"
#include "widgets/segmented_button.h"

#include "run_task.h"

#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fixtures = conversationfixtures;
using homefixtures::HomeHarness;
using testsupport::runUntil;

namespace {

// Gives each test a new harness and a shown, active window. A test makes inputs, passes them to
// render(), then checks the widgets or the lines that the actions left in harness.calls.
class HomeViewTest : public testing::Test {
protected:
    // The view is handed callbacks that point into the harness, so the harness must already exist
    // here.
    HomeViewTest() : view(harness.accessors(), harness.actions())
    {
        view.resize(1280, 720);
        view.show();
        view.activateWindow();
        // Keyboard focus and shortcuts need an active window. It is an EXPECT because googletest's
        // ASSERT macros return from the function, which a constructor doesn't allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
    }

    // Rendering may leave layout and paint work in the event queue. It is processed here so that
    // tests can read visibility and geometry straight away.
    void render(const SessionHomeInputs &inputs)
    {
        view.render(inputs);
        QApplication::processEvents();
    }

    AppToolbar *toolbar() const { return view.toolbar(); }
    ToolbarControls *controls() const { return view.toolbar()->controls(); }

    // Must stay above the view: members are destroyed in reverse order, so the view goes first and
    // its callbacks never point into a dead harness.
    HomeHarness harness;
    SessionHomeView view;
};

// With both providers connected, the balance and renewal buttons are on the toolbar too. The
// balance of 12.5 appears in the label "余额 12.5", which the tab order test expects.
SessionHomeInputs connectedInputs(bool busy)
{
    SessionHomeInputs in = homefixtures::inputs(homefixtures::sessions(2));
    in.busy = busy;
    in.newApiConnection = NewApiConnectionStatus{.connected = true, .balance = 12.5};
    in.giteeAiConnection = GiteeAiConnectionStatus{.connected = true};
    return in;
}

TEST_F(HomeViewTest, WhileBusyOnlyFontColourAndWebsiteStayUsable)
{
    // The pointers are taken before the first render, so the table also relies on the toolbar
    // keeping its buttons from one render to the next.
    const struct {
        const char *name;
        QWidget *control;
        bool enabledWhileBusy;
    } rows[] = {
        {"创建", toolbar()->createButton(), false},
        {"最近会话", toolbar()->recentSessionsButton(), false},
        {"余额", toolbar()->balanceButton(), false},
        {"续期", toolbar()->renewalButton(), false},
        {"layout 1", controls()->layoutSwitch()->segmentButton(0), false},
        {"layout 2", controls()->layoutSwitch()->segmentButton(1), false},
        {"layout 4", controls()->layoutSwitch()->segmentButton(2), false},
        {"Codex 主通道", controls()->modelAccessButton(), false},
        {"刷新", controls()->refreshButton(), false},
        {"停止全部", controls()->stopAllButton(), false},
        {"字体缩小", controls()->decreaseFontButton(), true},
        {"字体放大", controls()->increaseFontButton(), true},
        {"colour", controls()->colorModeButton(), true},
        {"官网", controls()->websiteButton(), true},
    };
    for (const bool busy : {false, true}) {
        render(connectedInputs(busy));
        for (const auto &row : rows) {
            // Visibility is checked as well, since a hidden button could have the expected enabled
            // state without being of use to anyone.
            EXPECT_TRUE(row.control->isVisible()) << row.name;
            // When idle the whole table must be enabled; when busy the third column decides.
            // Stop-all takes part because the fixture's inputs grant that capability.
            EXPECT_EQ(row.control->isEnabled(), !busy || row.enabledWhileBusy) << row.name << " busy=" << busy;
        }
    }
}

TEST_F(HomeViewTest, FontButtonsStopAtTheirBoundsAndTheLabelShowsTheRoundedPercentage)
{
    // At 0.85 the font can't shrink further and at 1.3 it can't grow, so each end turns off one
    // button. The two scales between leave both on.
    const struct {
        double scale;
        const char16_t *label;
        bool canDecrease;
        bool canIncrease;
    } cases[] = {
        {0.85, u"85%", false, true},
        {1.0, u"100%", true, true},
        {1.15, u"115%", true, true},
        {1.3, u"130%", true, false},
    };
    for (const auto &c : cases) {
        SessionHomeInputs in = homefixtures::inputs(homefixtures::sessions(1));
        in.preferences = in.preferences.copyWith({.fontScale = c.scale});
        in.busy = true; // the font buttons do not care
        render(in);
        EXPECT_EQ(controls()->fontScaleLabel()->text(), QString::fromUtf16(c.label));
        EXPECT_EQ(controls()->decreaseFontButton()->isEnabled(), c.canDecrease) << c.scale;
        EXPECT_EQ(controls()->increaseFontButton()->isEnabled(), c.canIncrease) << c.scale;
    }
    // Read once, after the last case, while the label shows "130%".
    EXPECT_EQ(controls()->fontScaleLabel()->width(), 56);
    EXPECT_EQ(controls()->decreaseFontButton()->toolTip(), u"字体缩小 (Ctrl+-)");
    EXPECT_EQ(controls()->increaseFontButton()->toolTip(), u"字体放大 (Ctrl+=)");
}

TEST_F(HomeViewTest, StopAllNeedsTheBackendsCapabilityEvenWhenIdle)
{
    SessionHomeInputs in = homefixtures::inputs(homefixtures::sessions(1));
    // The screen isn't busy in either render, so the capability alone makes the difference.
    in.capabilities.stopAll = false;
    render(in);
    EXPECT_FALSE(controls()->stopAllButton()->isEnabled());
    in.capabilities.stopAll = true;
    render(in);
    EXPECT_TRUE(controls()->stopAllButton()->isEnabled());
}

TEST_F(HomeViewTest, ColourButtonFollowsTheColourMode)
{
    SessionHomeInputs in = homefixtures::inputs(homefixtures::sessions(1));
    render(in);
    // The tooltip names what a click would switch to, not what is shown: the light screen offers
    // white on black, the dark one black on white.
    EXPECT_EQ(controls()->colorModeButton()->toolTip(), u"切换黑底白字");
    in.preferences = in.preferences.toggleColorMode();
    render(in);
    EXPECT_EQ(controls()->colorModeButton()->toolTip(), u"切换白底黑字");
    controls()->colorModeButton()->click();
    // The click is only recorded. The harness doesn't change the preferences, so a test that wants
    // the new mode renders it itself.
    EXPECT_EQ(harness.calls, QStringList{QStringLiteral("toggleWorkspaceColorMode")});
}

TEST_F(HomeViewTest, TheBellShowsWhetherNotificationsAreOnAndAsksToSwitchThem)
{
    SessionHomeInputs in = homefixtures::inputs(homefixtures::sessions(1));
    render(in);
    QToolButton *bell = controls()->notificationsButton();
    EXPECT_EQ(bell->toolTip(), u"通知");
    EXPECT_EQ(bell->accessibleName(), u"通知");
    EXPECT_TRUE(bell->isChecked());

    // A checkable button flips its own state when clicked, so the next render has to set it back
    // to what the preferences say.
    bell->click();
    EXPECT_EQ(harness.calls, QStringList{QStringLiteral("toggleWorkspaceNotifications")});
    // Until the preferences change, the bell shows what they say, not what the click made of it.
    render(in);
    EXPECT_TRUE(bell->isChecked());

    in.preferences = in.preferences.toggleNotifications();
    render(in);
    EXPECT_FALSE(bell->isChecked());
    // The accessible name stays the same whichever way the bell is set, and the description tells
    // a screen reader that it is off.
    EXPECT_EQ(bell->accessibleDescription(), u"已关闭");
}

TEST(AppToolbar, IsOneRowFrom840WideAndTwoLinesBelow)
{
    // The bar is tested alone, with empty actions, so nothing here may click a button and expect a
    // recorded call.
    AppToolbar bar({});
    AppToolbarInputs in{.capabilities = {.stopAll = true}};
    in.newApiConnection = NewApiConnectionStatus{.connected = true, .balance = 12.5};
    in.giteeAiConnection = GiteeAiConnectionStatus{.connected = true};
    bar.render(in);
    bar.show();
    // 840 and 839 are the two sides of the limit. Going on to 1280 and then 600 makes the same bar
    // change back to one row and to two lines again.
    for (const int width : {840, 839, 1280, 600}) {
        // No parent layout gives the bar its height, so the test asks for the height that suits
        // the width, as a layout would.
        bar.resize(width, bar.heightForWidth(width));
        QApplication::processEvents();
        const QRect actions = bar.actionGroup()->geometry();
        const QRect controls = bar.controls()->geometry();
        if (width >= 840) {
            EXPECT_EQ(controls.top(), actions.top()) << width;
            // QRect::right() is the last pixel inside, one less than left plus width. With a
            // margin of 16, the controls end at 823 in a bar 840 wide.
            EXPECT_EQ(controls.right(), width - 1 - 16) << "the controls at the right, " << width;
        } else {
            EXPECT_GT(controls.top(), actions.bottom()) << width;
            EXPECT_EQ(controls.left(), actions.left()) << "the controls aligned left, " << width;
        }
        // Nothing of either part is cut off: the bar is as tall as its parts need.
        EXPECT_LE(controls.bottom(), bar.height()) << width;
        // The cast gives both elements the type QWidget *, as the braced list needs one common
        // type.
        for (QWidget *part : {bar.actionGroup(), static_cast<QWidget *>(bar.controls())}) {
            // A child's geometry is relative to its parent, so comparing it with the part's own
            // rectangle is valid for direct children alone.
            for (QWidget *child : part->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (child->isVisible()) {
                    EXPECT_TRUE(part->rect().contains(child->geometry())) << width;
                }
            }
        }
    }
}

TEST_F(HomeViewTest, BalanceAndRenewalButtonsFollowTheProviderConnections)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The connection decides whether there is a button, and the balance only what it says. Not
    // connected with a balance of 5 shows none, while connected without a balance, or with NaN,
    // shows "--".
    const struct {
        const char *name;
        std::optional<NewApiConnectionStatus> newApi;
        const char16_t *balanceLabel; // null: no button
    } balanceCases[] = {
        {"no NewAPI answer", std::nullopt, nullptr},
        {"not connected", NewApiConnectionStatus{.connected = false, .balance = 5}, nullptr},
        {"no balance reported", NewApiConnectionStatus{.connected = true}, u"余额 --"},
        {"a balance that is not a number", NewApiConnectionStatus{.connected = true, .balance = nan}, u"余额 --"},
        {"a balance", NewApiConnectionStatus{.connected = true, .balance = 12.5}, u"余额 12.5"},
    };
    for (const auto &c : balanceCases) {
        SessionHomeInputs in = homefixtures::inputs(homefixtures::sessions(1));
        in.newApiConnection = c.newApi;
        render(in);
        EXPECT_EQ(toolbar()->balanceButton()->isVisible(), c.balanceLabel != nullptr) << c.name;
        // The text of a hidden button doesn't matter, so it isn't compared.
        if (c.balanceLabel) {
            EXPECT_EQ(toolbar()->balanceButton()->text(), QString::fromUtf16(c.balanceLabel)) << c.name;
        }
    }

    // Starts again from inputs without connections, so nothing is left over from the last balance
    // case.
    SessionHomeInputs in = homefixtures::inputs(homefixtures::sessions(1));
    render(in);
    EXPECT_FALSE(toolbar()->renewalButton()->isVisible());
    in.giteeAiConnection = GiteeAiConnectionStatus{.connected = true};
    render(in);
    EXPECT_TRUE(toolbar()->renewalButton()->isVisible());
    EXPECT_EQ(toolbar()->renewalButton()->text(), u"续期") << "no subscription read yet";

    toolbar()->renewalButton()->click();
    // Connected without a balance is enough for the button to be there and to work.
    in.newApiConnection = NewApiConnectionStatus{.connected = true};
    render(in);
    toolbar()->balanceButton()->click();
    // Renewal comes first because it was clicked first; the list keeps the order of the clicks.
    EXPECT_EQ(harness.calls,
              QStringList({QStringLiteral("showGiteeAiRechargeDialog"), QStringLiteral("showNewApiRechargeDialog")}));
}

TEST_F(HomeViewTest, TheErrorLineSitsAboveTheBanner)
{
    SessionHomeInputs in = homefixtures::inputs(homefixtures::sessions(1));
    render(in);
    EXPECT_FALSE(view.errorLabel()->isVisible());
    EXPECT_FALSE(view.pendingLaunchNotice()->isVisible());

    in.errorText = QStringLiteral("会话不存在");
    in.userActionText = QStringLiteral("请先完成大模型接入配置；配置保存后将自动开始当前任务。");
    render(in);
    // Asserted, since the geometry compared below means nothing for a widget that isn't shown.
    ASSERT_TRUE(view.errorLabel()->isVisible());
    ASSERT_TRUE(view.pendingLaunchNotice()->isVisible());
    EXPECT_EQ(view.errorLabel()->text(), u"会话不存在");
    EXPECT_EQ(view.pendingLaunchNotice()->textLabel()->text(), *in.userActionText);
    // Geometry is relative to the parent. The toolbar, error line and banner are compared
    // directly, as siblings, while the main area may sit deeper and is mapped into the same parent
    // first.
    const QWidget *base = view.errorLabel()->parentWidget();
    EXPECT_LT(view.errorLabel()->geometry().bottom(), view.pendingLaunchNotice()->geometry().top());
    EXPECT_LE(view.pendingLaunchNotice()->geometry().bottom(), view.mainArea()->mapTo(base, QPoint(0, 0)).y());
    // Rules out a toolbar that has no height yet, for which the next comparison would hold without
    // proving anything.
    EXPECT_GT(view.toolbar()->geometry().bottom(), 0);
    EXPECT_LT(view.toolbar()->geometry().bottom(), view.errorLabel()->geometry().top());

    // Clears the error alone; the banner's text stays in the inputs.
    in.errorText.reset();
    render(in);
    EXPECT_FALSE(view.errorLabel()->isVisible());
}

TEST_F(HomeViewTest, TheOpeningOverlayBlocksTheWholeWindowUntilItGoes)
{
    SessionHomeInputs in = homefixtures::inputs(homefixtures::sessions(1));
    render(in);
    QWidget *prompt = view.activeSessionPanel()->conversationPanel()->promptEditor();
    prompt->setFocus();
    // Focus can arrive through later events, so the test waits for it. Without focus now, its
    // return at the end would prove nothing.
    ASSERT_TRUE(runUntil([&] { return prompt->hasFocus(); }));

    in.openingText = QStringLiteral("正在打开会话...");
    render(in);
    OpeningOverlay *overlay = view.openingOverlay();
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), view.rect()) << "over everything, the toolbar included";
    EXPECT_EQ(overlay->textLabel()->text(), u"正在打开会话...");
    // The card may be narrower than 320 but not wider, and it is centred across the window.
    EXPECT_LE(overlay->card()->width(), 320);
    EXPECT_EQ(overlay->card()->geometry().center().x(), overlay->rect().center().x());

    // A click on the create button lands on the barrier; its shortcut and the keyboard do nothing either.
    QPushButton *create = toolbar()->createButton();
    QTest::mouseClick(&view, Qt::LeftButton, {}, create->mapTo(&view, create->rect().center()));
    QTest::keyClick(&view, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    QApplication::processEvents();
    EXPECT_EQ(harness.calls, QStringList());
    // The create button opens a dialog before any action is called, so an empty call list wouldn't
    // show that one had opened. The test looks for the dialog itself.
    EXPECT_FALSE(view.findChild<CreateSessionDialog *>());
    EXPECT_FALSE(create->isEnabled());
    EXPECT_FALSE(prompt->hasFocus());

    // Clearing the text is what ends the overlay. The prompt gets no new setFocus() from the test,
    // so the view has to give the keyboard back.
    in.openingText.reset();
    render(in);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_TRUE(create->isEnabled());
    EXPECT_TRUE(runUntil([&] { return prompt->hasFocus(); })) << "the keyboard goes back to where it was";
}

TEST_F(HomeViewTest, WithoutSessionsTheMainAreaShowsTheHint)
{
    // Single layout without an active session.
    SessionHomeInputs in = homefixtures::inputs(homefixtures::sessions(0));
    render(in);
    EXPECT_EQ(view.mainArea(), view.activeSessionPanel());
    EXPECT_TRUE(view.activeSessionPanel()->hintLabel()->isVisible());
    EXPECT_EQ(view.activeSessionPanel()->hintLabel()->text(), u"请选择或新建会话");

    // Two columns with an empty list, although the tile slots still name sessions.
    in = homefixtures::inputs(homefixtures::sessions(2), WorkspaceLayoutMode::twoColumns);
    in.sessions = homefixtures::sessions(0);
    // The active session was copied out of the earlier list, so emptying the list doesn't remove
    // it.
    in.activeSession.reset();
    render(in);
    EXPECT_EQ(view.mainArea(), view.tilesPanel());
    EXPECT_TRUE(view.tilesPanel()->hintLabel()->isVisible());
    EXPECT_EQ(view.tilesPanel()->hintLabel()->text(), u"请选择或新建会话");
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(view.tilesPanel()->tile(i)->isVisible()) << i;
}

TEST_F(HomeViewTest, TheMainAreaFollowsTheLayoutInForceNotThePreferences)
{
    // The inputs start with both modes at four tiles, and the next line moves the preferences
    // away. The tiles panel and segment 2, the third, must then follow the layout.
    SessionHomeInputs in = homefixtures::inputs(homefixtures::sessions(2), WorkspaceLayoutMode::fourGrid);
    in.preferences = in.preferences.copyWith({.layoutMode = WorkspaceLayoutMode::single});
    render(in);
    EXPECT_EQ(view.mainArea(), view.tilesPanel());
    EXPECT_EQ(controls()->layoutSwitch()->selectedIndex(), 2);
}

TEST_F(HomeViewTest, ShortcutsPressTheirButtonsUnderTheButtonsRules)
{
    // Starting from two columns, Ctrl+1 and Ctrl+4 both ask for a layout other than the current
    // one.
    SessionHomeInputs in = homefixtures::inputs(homefixtures::sessions(2), WorkspaceLayoutMode::twoColumns);
    // The button is there for its tooltip. The key goes to the view, and the call shows which
    // action it reached.
    const struct {
        QKeySequence key;
        QAbstractButton *button;
        const char *call;
        bool whileBusy;
    } cases[] = {
        {QKeySequence(Qt::Key_F5), controls()->refreshButton(), "refreshSessions", false},
        {QKeySequence(Qt::CTRL | Qt::Key_1), controls()->layoutSwitch()->segmentButton(0), "setWorkspaceLayoutMode 1",
         false},
        {QKeySequence(Qt::CTRL | Qt::Key_4), controls()->layoutSwitch()->segmentButton(2), "setWorkspaceLayoutMode 4",
         false},
        {QKeySequence(Qt::CTRL | Qt::Key_Equal), controls()->increaseFontButton(), "increaseWorkspaceFontScale", true},
        {QKeySequence(Qt::CTRL | Qt::Key_Minus), controls()->decreaseFontButton(), "decreaseWorkspaceFontScale", true},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(c.button->toolTip().endsWith(QStringLiteral("(%1)").arg(c.key.toString(QKeySequence::NativeText))))
            << c.call << ": " << c.button->toolTip().toStdString();
        // Busy comes first, so a key that was ignored must work again once the screen is idle.
        for (const bool busy : {true, false}) {
            harness.calls.clear();
            in.busy = busy;
            render(in);
            QTest::keySequence(&view, c.key);
            // While busy, F5 must leave no line, whereas the font keys leave theirs, matching the
            // enabled state of their buttons.
            const QStringList expected =
                !busy || c.whileBusy ? QStringList{QString::fromLatin1(c.call)} : QStringList();
            EXPECT_EQ(harness.calls, expected) << c.call << " busy=" << busy;
        }
    }
    EXPECT_EQ(controls()->layoutSwitch()->segmentButton(1)->toolTip(), u"两列布局 (Ctrl+2)");
    EXPECT_EQ(toolbar()->createButton()->toolTip(), u"创建 (Ctrl+N)");
    EXPECT_EQ(toolbar()->recentSessionsButton()->toolTip(), u"最近会话 (Ctrl+O)");

    // At the largest font the increase key does nothing, as its button.
    harness.calls.clear();
    // 1.3 is the upper bound, where the button is disabled.
    in.preferences = in.preferences.copyWith({.fontScale = 1.3});
    render(in);
    QTest::keySequence(&view, QKeySequence(Qt::CTRL | Qt::Key_Equal));
    EXPECT_EQ(harness.calls, QStringList());
}

TEST_F(HomeViewTest, EveryControlOfTheToolbarAndTheTileHeadersHasAnAccessibleName)
{
    SessionHomeInputs in = connectedInputs(false);
    // The two-column layout has two tiles, so tiles 0 and 1 are the ones whose headers are
    // examined below.
    in.layout.setMode(WorkspaceLayoutMode::twoColumns);
    render(in);
    std::vector<QWidget *> parts{toolbar()};
    for (int i = 0; i < 2; ++i)
        parts.push_back(view.tilesPanel()->tile(i)->sessionPicker()->parentWidget());
    for (QWidget *part : parts) {
        // Searches the whole subtree. Hidden widgets and those that can't take the keyboard need
        // no name and are passed over.
        for (QWidget *widget : part->findChildren<QWidget *>()) {
            if (widget->isVisible() && widget->focusPolicy() != Qt::NoFocus) {
                EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->metaObject()->className();
            }
        }
    }
}

TEST_F(HomeViewTest, TabFollowsTheScreenFromTheActionsToTheControls)
{
    render(connectedInputs(false));
    toolbar()->createButton()->setFocus(Qt::TabFocusReason);
    QStringList order;
    // Follows Qt's focus chain instead of pressing Tab. The chain is a ring without an end, so the
    // walk stops at the first widget outside the toolbar.
    for (QWidget *at = toolbar()->createButton(); at && toolbar()->isAncestorOf(at); at = at->nextInFocusChain()) {
        // The mask keeps widgets that Tab can reach; one that takes focus by click alone is left
        // out.
        if (at->isVisible() && (at->focusPolicy() & Qt::TabFocus))
            order << at->accessibleName();
    }
    EXPECT_EQ(order.mid(0, 4),
              QStringList({QStringLiteral("创建"), QStringLiteral("最近会话"), QStringLiteral("余额 12.5"),
                           QStringLiteral("续期")}));
    // The layout switch is one stop, on the selected layout; the arrows move within it.
    EXPECT_EQ(order.mid(4, 2), QStringList({QStringLiteral("单会话布局"), QStringLiteral("字体缩小")}));
    // Counted from the end, so controls added in the middle don't disturb this check.
    EXPECT_EQ(order.mid(order.size() - 2), QStringList({QStringLiteral("官网"), QStringLiteral("后端")}));
}

TEST_F(HomeViewTest, InTheLayoutSwitchArrowsMoveTheFocusAndSpaceOrEnterChooses)
{
    SessionHomeInputs in = connectedInputs(false);
    in.layout.setMode(WorkspaceLayoutMode::twoColumns);
    render(in);
    SegmentedButton *layouts = controls()->layoutSwitch();
    // Gives -1 when the focus is outside the switch, which matches no expected index and so fails
    // the comparison.
    const auto focusedSegment = [&] {
        for (int i = 0; i < layouts->count(); ++i) {
            if (layouts->segmentButton(i)->hasFocus())
                return i;
        }
        return -1;
    };
    // Counts the segments that Tab would stop at. The switch keeps this at one by moving the tab
    // policy along with the focus.
    const auto tabStops = [&] {
        int stops = 0;
        for (int i = 0; i < layouts->count(); ++i)
            stops += (layouts->segmentButton(i)->focusPolicy() & Qt::TabFocus) ? 1 : 0;
        return stops;
    };
    layouts->segmentButton(1)->setFocus(Qt::TabFocusReason);
    // Each move starts where the last one ended, from segment 1. Right goes to 2 and then wraps to
    // 0, Left wraps back to 2, and Up goes to 1. Home and End jump to 0 and 2, and Down wraps to
    // 0.
    const struct {
        Qt::Key key;
        int focused;
    } moves[] = {{Qt::Key_Right, 2}, {Qt::Key_Right, 0}, {Qt::Key_Left, 2}, {Qt::Key_Up, 1},
                 {Qt::Key_Home, 0},  {Qt::Key_End, 2},   {Qt::Key_Down, 0}};
    for (const auto &move : moves) {
        QTest::keyClick(QApplication::focusWidget(), move.key);
        EXPECT_EQ(focusedSegment(), move.focused) << QKeySequence(move.key).toString().toStdString();
        EXPECT_EQ(tabStops(), 1);
    }
    // Looking changed nothing.
    EXPECT_TRUE(harness.calls.isEmpty()) << harness.calls.join(u' ').toStdString();
    EXPECT_EQ(layouts->selectedIndex(), 1);

    // Space chooses segment 0, the single layout. Two steps right pass segment 1 without choosing
    // it, and Enter chooses segment 2, so there are two calls and none for two columns.
    QTest::keyClick(layouts->segmentButton(0), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(harness.calls, QStringList({QStringLiteral("setWorkspaceLayoutMode 1"),
                                          QStringLiteral("setWorkspaceLayoutMode 4")}));
    EXPECT_EQ(focusedSegment(), 2);

    // Left, the switch is entered again on its selected layout.
    layouts->setSelectedIndex(0);
    // Focus was last on segment 2 while segment 0 is selected. Leaving the switch must move its
    // one tab stop to the selected segment.
    controls()->refreshButton()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(tabStops(), 1);
    EXPECT_TRUE(layouts->segmentButton(0)->focusPolicy() & Qt::TabFocus);
}

TEST_F(HomeViewTest, AControlDisabledWhileBusyGetsTheKeyboardBackAfterwards)
{
    render(connectedInputs(false));
    QToolButton *refresh = controls()->refreshButton();
    refresh->setFocus(Qt::TabFocusReason);
    QTest::keyClick(refresh, Qt::Key_Space);
    EXPECT_EQ(harness.calls, QStringList{QStringLiteral("refreshSessions")});

    // Busy: the keyboard waits instead of going on to the next control that is still enabled.
    render(connectedInputs(true));
    // Qt passes the focus on when the focused widget is disabled. The website button stays enabled
    // while busy, so it would be a place for the keyboard to end up.
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_NE(view.window()->focusWidget(), controls()->websiteButton());
    render(connectedInputs(false));
    // The window's own focus widget is compared, which doesn't depend on the window being active
    // at this moment.
    EXPECT_EQ(view.window()->focusWidget(), refresh);

    // Moved on meanwhile: it stays where the user put it.
    render(connectedInputs(true));
    // Focus taken by another control during the busy time must cancel the return, or the next
    // render would pull the user back to the refresh button.
    controls()->websiteButton()->setFocus(Qt::TabFocusReason);
    render(connectedInputs(false));
    EXPECT_EQ(view.window()->focusWidget(), controls()->websiteButton());
}

TEST_F(HomeViewTest, CreateAsksForAFolderAndCreatesTheSessionOnIt)
{
    SessionHomeInputs in = homefixtures::inputs(homefixtures::sessions(1));
    in.initialProjectFolder = QStringLiteral("/home/dev/last");
    render(in);
    toolbar()->createButton()->click();
    // The guarded pointer turns null when the dialog is deleted, which the cancel step below waits
    // for.
    QPointer<CreateSessionDialog> dialog = view.findChild<CreateSessionDialog *>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->projectPathField()->text(), u"/home/dev/last");
    // The spaces around the path are there to be trimmed; the expected call has none.
    dialog->projectPathField()->setText(QStringLiteral("  /home/dev/new "));
    dialog->createButton()->click();
    // The session is created after the dialog has closed, which may take some turns of the event
    // loop, so the call is waited for.
    EXPECT_TRUE(runUntil([&] { return !harness.calls.isEmpty(); }));
    EXPECT_EQ(harness.calls, QStringList{QStringLiteral("createSession /home/dev/new")});

    // Cancelled, nothing is created.
    harness.calls.clear();
    toolbar()->createButton()->click();
    dialog = view.findChild<CreateSessionDialog *>();
    ASSERT_TRUE(dialog);
    dialog->cancelButton()->click();
    // Waiting until the dialog is gone gives a wrongly made call time to be recorded before the
    // list is checked.
    EXPECT_TRUE(runUntil([&] { return !dialog; }));
    EXPECT_EQ(harness.calls, QStringList());
}

TEST_F(HomeViewTest, RecentSessionsListsTheSessionsNewestFirstAndOpensTheChosenOne)
{
    SessionSummaryList list = *homefixtures::sessions(3);
    // After the swap s3 has 1714550000, s2 1714549400 and s1 1714548800, so the order by time is
    // the reverse of the list.
    std::swap(list[0].lastActiveAtUnix, list[2].lastActiveAtUnix); // s3 is now the newest
    // The active session is the front of the list, still s1, so the active mark and the newest
    // place fall on different rows.
    SessionHomeInputs in = homefixtures::inputs(std::make_shared<const SessionSummaryList>(list));
    render(in);
    toolbar()->recentSessionsButton()->click();
    RecentSessionsDialog *dialog = view.findChild<RecentSessionsDialog *>();
    ASSERT_TRUE(dialog);
    QStringList order;
    // The star marks the active session, so one comparison covers both the order and the mark.
    for (const RecentSessionListItem *item : dialog->items())
        order << item->sessionId() + (item->isActiveSession() ? QStringLiteral("*") : QString());
    EXPECT_EQ(order, QStringList({QStringLiteral("s3"), QStringLiteral("s2"), QStringLiteral("s1*")}));
    // The middle row is neither the newest nor the active one, so opening either of those by
    // mistake would show up.
    dialog->items()[1]->click();
    EXPECT_TRUE(runUntil([&] { return !harness.calls.isEmpty(); }));
    EXPECT_EQ(harness.calls, QStringList{QStringLiteral("openSession s2")});

    harness.calls.clear();
    toolbar()->recentSessionsButton()->click();
    QPointer<RecentSessionsDialog> closing = view.findChild<RecentSessionsDialog *>();
    ASSERT_TRUE(closing);
    closing->closeButton()->click();
    EXPECT_TRUE(runUntil([&] { return !closing; }));
    EXPECT_EQ(harness.calls, QStringList());
}

TEST_F(HomeViewTest, ARebuildKeepsEveryWidgetAndTheConversationPanels)
{
    // Both layouts are rendered before the widgets are collected, so that those first made for
    // either one are among them.
    SessionHomeInputs in = homefixtures::inputs(homefixtures::sessions(4), WorkspaceLayoutMode::fourGrid);
    render(in);
    in.layout.setMode(WorkspaceLayoutMode::single);
    render(in);
    // Guarded pointers turn null when their widget is deleted. Plain ones would dangle and could
    // not tell.
    std::vector<QPointer<QWidget>> before;
    for (QWidget *widget : view.findChildren<QWidget *>())
        before.emplace_back(widget);
    SessionConversationPanel *single = view.activeSessionPanel()->conversationPanel();
    SessionConversationPanel *tileZero = view.tilesPanel()->tile(0)->conversationPanel();

    // New events, another active session, an error, busy, a banner, another layout and back.
    harness.events[QStringLiteral("s2")] = fixtures::listOf({fixtures::userMessage(1, "你好", QStringLiteral("s2"))});
    // The active session and its events are separate inputs and have to be changed together.
    in.activeSession = in.sessions->at(1);
    in.activeEvents = harness.events[QStringLiteral("s2")];
    in.errorText = QStringLiteral("操作失败");
    in.busy = true;
    in.userActionText = QStringLiteral("请先完成大模型接入配置；配置保存后将自动开始当前任务。");
    in.preferences = in.preferences.toggleNotifications();
    harness.attention[QStringLiteral("s2")] = {SessionAttentionState::failed, true};
    render(in);
    in.layout.setMode(WorkspaceLayoutMode::fourGrid);
    // Puts another session into the first tile, whose conversation panel must take it over rather
    // than be replaced.
    in.layout.setSelectedSessionId(0, QStringLiteral("s3"));
    render(in);
    in.layout.setMode(WorkspaceLayoutMode::single);
    render(in);

    for (const QPointer<QWidget> &widget : before)
        EXPECT_TRUE(widget) << "a widget was recreated";
    // The loop above would miss a new panel put beside an old one that is still alive, so the
    // panels in use are compared as well.
    EXPECT_EQ(view.activeSessionPanel()->conversationPanel(), single);
    EXPECT_EQ(view.tilesPanel()->tile(0)->conversationPanel(), tileZero);
    // The panel was kept but must show the second session, so keeping it didn't leave old content
    // behind.
    EXPECT_EQ(single->titleLabel()->text(), in.sessions->at(1).title);
}

// Counts the paints of the widgets it watches.
class PaintCounter : public QObject {
public:
    void watch(QWidget *widget) { widget->installEventFilter(this); }
    // Gives 0 for a widget that has not painted, as value() falls back to a default without adding
    // an entry.
    int paints(QWidget *widget) const { return mPaints.value(widget); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++mPaints[watched];
        // False lets the event go on to the widget, so counting doesn't change what is painted.
        return false;
    }

private:
    QHash<QObject *, int> mPaints;
};

TEST_F(HomeViewTest, AStreamedEventRepaintsOnlyItsOwnTile)
{
    // Nothing runs, so no activity line animates on its own.
    SessionSummaryList idle = *homefixtures::sessions(4);
    // The first session is the one that the fixture makes running.
    idle[0].currentExecutionStatus = QStringLiteral("completed");
    SessionHomeInputs in =
        homefixtures::inputs(std::make_shared<const SessionSummaryList>(idle), WorkspaceLayoutMode::fourGrid);
    for (const SessionSummary &session : *in.sessions)
        harness.events[session.sessionId] = fixtures::realisticEvents(200, session.sessionId);
    // Repeated so that work left over from the first layout is done before counting starts; a late
    // paint would be put down to the streamed event.
    for (int i = 0; i < 3; ++i)
        render(in);
    PaintCounter counter;
    std::vector<QWidget *> lists;
    std::vector<QWidget *> markers;
    for (int i = 0; i < 4; ++i) {
        // A scroll area draws its content in its viewport, so that is where the list's paints
        // arrive.
        lists.push_back(view.tilesPanel()->tile(i)->conversationPanel()->eventList()->viewport());
        counter.watch(lists.back());
        markers.push_back(view.tilesPanel()->tile(i)->attentionMarker());
        counter.watch(markers.back());
    }
    counter.watch(toolbar());

    // s2 (tile 1) streams one event; the clock does not move.
    SessionEventListPtr &events = harness.events[QStringLiteral("s2")];
    events = fixtures::appended(events, fixtures::nextLiveEvent(*events, false));
    render(in);
    // A streamed list waits for its frame.
    const EventListView *streamed = view.tilesPanel()->tile(1)->conversationPanel()->eventList();
    testsupport::runUntil([&] { return !streamed->eventsPending(); });
    QApplication::processEvents();
    // Checked as more than zero because the number of paints for one update isn't fixed.
    EXPECT_GT(counter.paints(lists[1]), 0);
    for (const int other : {0, 2, 3})
        EXPECT_EQ(counter.paints(lists[other]), 0) << "tile " << other;
    EXPECT_EQ(counter.paints(toolbar()), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(counter.paints(markers[i]), 0) << "the attention of tile " << i << " did not change";

    // The event ends s2's run unseen: its marker changes, and only its marker.
    harness.attention[QStringLiteral("s2")] = {SessionAttentionState::finishedUnseen, true};
    render(in);
    QApplication::processEvents();
    EXPECT_GT(counter.paints(markers[1]), 0);
    for (const int other : {0, 2, 3})
        EXPECT_EQ(counter.paints(markers[other]), 0) << "tile " << other;
}

} // namespace
