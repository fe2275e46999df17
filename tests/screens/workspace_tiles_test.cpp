// The tiles panel: where the tiles go, the tile header's attention marker, picker and maximise button, and
// what the tiles keep across rebuilds.
#include "conversation_fixtures.h"
#include "home_fixtures.h"

#include "screens/conversation/session_conversation_panel.h"
#include "screens/session_labels.h"
#include "screens/session_attention_marker.h"
#include "screens/tiles/workspace_tile.h"
#include "screens/tiles/workspace_tile_geometry.h"
#include "screens/tiles/workspace_tiles_panel.h"
#include "theme/maltrove_style.h"

#include <QAccessible>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

namespace fixtures = conversationfixtures;
using homefixtures::HomeHarness;

namespace {

TEST(WorkspaceTileRects, GridFlowAndMaximisedArithmetic)
{
    // In the last case the panel has no height, and the wide formula would give (0-24)/2, a
    // negative value. The tiles take their width as height instead, 488 by 488.
    const struct {
        const char *name;
        QSize panel;
        int visible;
        // Listed row by row, left to right, so a position in the vector is the tile's place in the
        // grid.
        std::vector<QRect> expected;
    } cases[] = {
        {"four tiles in 1000 x 600: (1000-16-8)/2 by (600-16-8)/2",
         {1000, 600},
         4,
         {{8, 8, 488, 288}, {504, 8, 488, 288}, {8, 304, 488, 288}, {504, 304, 488, 288}}},
        {"two columns fill the height", {1000, 600}, 2, {{8, 8, 488, 584}, {504, 8, 488, 584}}},
        {"700 wide is narrow: (700-24)/2 wide, 1.5 times as high",
         {700, 600},
         2,
         {{8, 8, 338, 507}, {354, 8, 338, 507}}},
        {"narrow four tiles flow into a second row, cut off below",
         {700, 600},
         4,
         {{8, 8, 338, 507}, {354, 8, 338, 507}, {8, 523, 338, 507}, {354, 523, 338, 507}}},
        {"a maximised tile fills a wide panel", {1000, 600}, 1, {{8, 8, 984, 584}}},
        {"a maximised tile in a narrow panel is W-16 wide and 1.5 times as high", {700, 600}, 1, {{8, 8, 684, 1026}}},
        {"exactly 760 is wide", {760, 400}, 2, {{8, 8, 368, 384}, {384, 8, 368, 384}}},
        {"no height: square tiles",
         {1000, 0},
         4,
         {{8, 8, 488, 488}, {504, 8, 488, 488}, {8, 504, 488, 488}, {504, 504, 488, 488}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(workspaceTileRects(c.panel, c.visible), c.expected) << c.name;
}

// Each test edits a WorkspaceTilesInputs value, passes it to render() and inspects the tiles.
// Clicks only append a text line to harness.calls and leave the inputs alone, so a test that wants
// to see the effect changes the layout itself and renders again.
class WorkspaceTilesTest : public testing::Test {
protected:
    WorkspaceTilesTest() : panel(harness.accessors(), tileActions())
    {
        // Wide enough for the grid layout, since the limit is 760; a test that wants the narrow
        // flow resizes the panel itself.
        panel.resize(1000, 600);
        panel.show();
    }

    // Picks from the home screen's actions the ones a tile needs, taking the variants that name a
    // session. That is why sending from a tile is recorded as "sendPromptForSession s3", with the
    // id included.
    WorkspaceTileActions tileActions()
    {
        const SessionHomeActions actions = harness.actions();
        return WorkspaceTileActions{
            .setWorkspaceTileSession = actions.setWorkspaceTileSession,
            .toggleWorkspaceTileMaximized = actions.toggleWorkspaceTileMaximized,
            .conversation =
                SessionConversationActions{
                    .sendPrompt = actions.sendPromptForSession,
                    .pasteImage = actions.pastePromptImageForSession,
                    .removeImage = actions.removePendingChatImageForSession,
                    .stopSession = actions.stopSessionById,
                },
        };
    }

    // Takes over the sessions, the layout and the time from the home inputs. The busy flag keeps
    // its default, and a test that needs it sets it afterwards.
    WorkspaceTilesInputs inputs(WorkspaceLayoutMode mode, int sessionCount = 4)
    {
        const SessionHomeInputs home = homefixtures::inputs(homefixtures::sessions(sessionCount), mode);
        return WorkspaceTilesInputs{.sessions = home.sessions, .layout = home.layout, .now = home.now};
    }

    void render(const WorkspaceTilesInputs &in)
    {
        panel.render(in);
        // Delivers pending layout and show events, so that geometry and visibility are settled
        // before a test reads them.
        QApplication::processEvents();
    }

    // Must stay declared before the panel. Members are built in declaration order, and the panel's
    // initialiser already calls harness.accessors() and, through tileActions(), harness.actions().
    HomeHarness harness;
    WorkspaceTilesPanel panel;
};

TEST_F(WorkspaceTilesTest, FourTilesFillTheGridAndAMaximisedTileFillsThePanel)
{
    WorkspaceTilesInputs in = inputs(WorkspaceLayoutMode::fourGrid);
    render(in);
    EXPECT_EQ(panel.shownTileIndexes(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(panel.tile(3)->geometry(), QRect(504, 304, 488, 288));

    in.layout.toggleMaximizedTile(2);
    render(in);
    EXPECT_EQ(panel.shownTileIndexes(), std::vector<int>{2});
    EXPECT_EQ(panel.tile(2)->geometry(), QRect(8, 8, 984, 584));
    EXPECT_FALSE(panel.tile(0)->isVisible());
    EXPECT_EQ(panel.tile(2)->maximizeButton()->toolTip(), u"恢复平铺");
    // Tile 0 is hidden at this point, yet its button still offers to maximise; only the maximised
    // tile's button changes its wording.
    EXPECT_EQ(panel.tile(0)->maximizeButton()->toolTip(), u"最大化");

    panel.tile(2)->maximizeButton()->click();
    EXPECT_EQ(harness.calls, QStringList{QStringLiteral("toggleWorkspaceTileMaximized 2")});

    // Narrowed below 760: the tiles flow at 2:3.
    panel.resize(700, 600);
    // Toggling the same tile a second time ends the maximised state, so tile 1 is laid out again
    // and its geometry can be checked.
    in.layout.toggleMaximizedTile(2);
    render(in);
    EXPECT_EQ(panel.tile(1)->geometry(), QRect(354, 8, 338, 507));
}

TEST_F(WorkspaceTilesTest, PickersFollowTheListAndAreDisabledWhileBusyButMaximiseIsNot)
{
    // Three sessions for two tiles: each picker lists all three, while tile 0 starts on s1 and
    // tile 1 on s2.
    WorkspaceTilesInputs in = inputs(WorkspaceLayoutMode::twoColumns, 3);
    in.busy = true;
    render(in);
    for (int i = 0; i < 2; ++i) {
        WorkspaceTile *tile = panel.tile(i);
        EXPECT_FALSE(tile->sessionPicker()->isEnabled()) << i;
        EXPECT_TRUE(tile->maximizeButton()->isEnabled()) << i;
        EXPECT_EQ(tile->sessionPicker()->count(), 3);
        EXPECT_EQ(tile->sessionPicker()->itemData(i).toString(), QStringLiteral("s%1").arg(i + 1));
        EXPECT_EQ(tile->sessionPicker()->currentIndex(), i);
        EXPECT_EQ(tile->sessionPicker()->currentText(), in.sessions->at(i).title);
    }
    // A click on a disabled button would do nothing, so the recorded call shows that maximising
    // really works while busy.
    panel.tile(1)->maximizeButton()->click();
    EXPECT_EQ(harness.calls, QStringList{QStringLiteral("toggleWorkspaceTileMaximized 1")});

    in.busy = false;
    render(in);
    EXPECT_TRUE(panel.tile(0)->sessionPicker()->isEnabled());
}

TEST_F(WorkspaceTilesTest, ATileWhoseSessionIsGoneShowsTheHintUntilASessionIsChosen)
{
    WorkspaceTilesInputs in = inputs(WorkspaceLayoutMode::twoColumns, 2);
    // The id matches none of the two sessions, as when a session has been removed while a tile
    // still points to it.
    in.layout.setSelectedSessionId(1, QStringLiteral("gone"));
    render(in);
    WorkspaceTile *tile = panel.tile(1);
    EXPECT_TRUE(tile->hintLabel()->isVisible());
    EXPECT_EQ(tile->hintLabel()->text(), u"请选择会话");
    EXPECT_EQ(tile->sessionPicker()->currentIndex(), -1) << "the picker is blank";
    EXPECT_FALSE(tile->conversationPanel()->isVisible());

    // Choosing in the picker asks for the session; the next build shows it.
    tile->sessionPicker()->activated(0);
    // Qt emits activated when a user picks an entry, not when code changes the index, so emitting
    // it directly stands in for the choice. The recorded call carries the tile's index and then
    // the id stored with entry 0.
    EXPECT_EQ(harness.calls, QStringList{QStringLiteral("setWorkspaceTileSession 1 s1")});
    in.layout.setSelectedSessionId(1, QStringLiteral("s1"));
    render(in);
    EXPECT_TRUE(tile->conversationPanel()->isVisible());
    EXPECT_EQ(tile->sessionPicker()->currentIndex(), 0);
}

TEST_F(WorkspaceTilesTest, TheHeaderMarkerFollowsTheShownSessionsAttention)
{
    WorkspaceTilesInputs in = inputs(WorkspaceLayoutMode::twoColumns, 3);
    harness.attention[QStringLiteral("s1")] = {SessionAttentionState::running, false};
    harness.attention[QStringLiteral("s3")] = {SessionAttentionState::stalled, true};
    render(in);
    const auto markerOf = [&](int tile) { return panel.tile(tile)->attentionMarker(); };
    EXPECT_EQ(markerOf(0)->accessibleName(), sessionAttentionLabel(SessionAttentionState::running));
    // No attention was set for s2, which tile 1 shows at first, so its marker reads as idle.
    EXPECT_EQ(markerOf(1)->accessibleName(), sessionAttentionLabel(SessionAttentionState::idle));

    // The run of s1 ends unseen; tile 1 turns to s3.
    harness.attention[QStringLiteral("s1")] = {SessionAttentionState::finishedUnseen, true};
    in.layout.setSelectedSessionId(1, QStringLiteral("s3"));
    render(in);
    EXPECT_EQ(markerOf(0)->accessibleName(), sessionAttentionLabel(SessionAttentionState::finishedUnseen));
    EXPECT_EQ(markerOf(0)->tone(), StatusDot::Tone::positive);
    EXPECT_EQ(markerOf(1)->accessibleName(), sessionAttentionLabel(SessionAttentionState::stalled));
    EXPECT_EQ(markerOf(1)->tone(), StatusDot::Tone::warning);

    // A tile whose session is gone marks nothing, until it shows a session again.
    in.layout.setSelectedSessionId(1, QStringLiteral("gone"));
    render(in);
    // The marker is hidden rather than set to idle, because idle would be a statement about a
    // session that is not there.
    EXPECT_FALSE(markerOf(1)->isVisible());
    in.layout.setSelectedSessionId(1, QStringLiteral("s1"));
    render(in);
    EXPECT_TRUE(markerOf(1)->isVisible());
    // The state stored for s1 now shows in tile 1, so attention is looked up by session id on each
    // render and is not tied to the tile.
    EXPECT_EQ(markerOf(1)->accessibleName(), sessionAttentionLabel(SessionAttentionState::finishedUnseen));
}

TEST_F(WorkspaceTilesTest, ATileKeepsItsPanelWhenItsSessionChangesAndSendsForItsOwnSession)
{
    WorkspaceTilesInputs in = inputs(WorkspaceLayoutMode::twoColumns, 3);
    harness.events[QStringLiteral("s3")] = fixtures::listOf({fixtures::userMessage(1, "第三个", QStringLiteral("s3"))});
    render(in);
    // Kept across the next render to show that the tile reuses the same widget for another session
    // instead of building a new one.
    SessionConversationPanel *conversation = panel.tile(1)->conversationPanel();
    in.layout.setSelectedSessionId(1, QStringLiteral("s3"));
    render(in);
    EXPECT_EQ(panel.tile(1)->conversationPanel(), conversation);
    EXPECT_EQ(panel.tile(1)->sessionPicker()->currentText(), in.sessions->at(2).title);

    // The harness keeps a draft per session, and this one belongs to s3. The send then goes
    // through the panel first obtained while the tile showed s2, so the recorded s3 proves that
    // the panel follows its new session.
    harness.prompts[QStringLiteral("s3")]->setText(QStringLiteral("继续"));
    conversation->sendButton()->click();
    EXPECT_EQ(harness.calls, QStringList{QStringLiteral("sendPromptForSession s3")});

    // A refreshed title shows at once in the picker.
    SessionSummaryList renamed = *in.sessions;
    renamed[2].title = QStringLiteral("新的标题");
    // The inputs share the session list as const, so a change means copying it, editing the copy
    // and handing over a new pointer.
    in.sessions = std::make_shared<const SessionSummaryList>(renamed);
    render(in);
    EXPECT_EQ(panel.tile(1)->sessionPicker()->currentText(), u"新的标题");
}

TEST_F(WorkspaceTilesTest, PickerEntriesWithTheSameTitleShowTheirFolderAndTimeAlsoToScreenReaders)
{
    WorkspaceTilesInputs in = inputs(WorkspaceLayoutMode::twoColumns, 3);
    SessionSummaryList twins = *in.sessions;
    // Entries 0 and 1 now have the same title, so only the detail with folder and time can tell
    // them apart.
    twins[1].title = twins[0].title;
    twins[2].title.reset(); // untitled: the folder is its title
    in.sessions = std::make_shared<const SessionSummaryList>(twins);
    render(in);

    QComboBox *picker = panel.tile(0)->sessionPicker();
    QAbstractItemView *list = picker->view();
    // Reads the popup's list as a screen reader would, through Qt's accessibility interface rather
    // than the model's data.
    QAccessibleInterface *accessibleList = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(accessibleList);
    QStringList heard;
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const SessionSummary &session = twins[row];
        const QString detail = sessionSubtitle(session) + u'，' + sessionLastActiveLabel(session);
        EXPECT_EQ(picker->itemText(row), sessionDisplayTitle(session));
        // The detail has its own role next to the item text, so the text itself stays the plain
        // title that the closed picker displays.
        EXPECT_EQ(picker->itemData(row, ElidedComboBox::detailRole).toString(), detail);
        QAccessibleInterface *entry = accessibleList->child(row);
        ASSERT_TRUE(entry);
        heard << entry->text(QAccessible::Name);
        // The announced name joins both parts, title first and then the detail, separated by a
        // full-width comma.
        EXPECT_EQ(heard.back(), sessionDisplayTitle(session) + u'，' + detail);
    }
    EXPECT_NE(heard[0], heard[1]);
    EXPECT_TRUE(heard[0].contains(u"/home/dev/project-1"));
    EXPECT_TRUE(heard[1].contains(u"/home/dev/project-2"));
    // For an untitled session the folder already serves as the title, so the subtitle holds this
    // notice instead of repeating the folder.
    EXPECT_TRUE(heard[2].contains(u"无初始输入"));
    // The closed picker names its session's folder and time too.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(picker)->text(QAccessible::Description),
              sessionSubtitle(twins[0]) + u'，' + sessionLastActiveLabel(twins[0]));
}

// Two-line entries under the theme's padding: the last one was cut behind a scroll arrow.
TEST_F(WorkspaceTilesTest, TheOpenPickerShowsEveryEntryWhole)
{
    // Applied before the picker is rendered and opened, because the theme's padding adds to the
    // entries' height and so decides whether they fit.
    applyTheme(*qApp, themeForWorkspacePreferences(WorkspacePreferences::defaults()));
    render(inputs(WorkspaceLayoutMode::twoColumns, 3));
    QComboBox *picker = panel.tile(0)->sessionPicker();
    picker->showPopup();
    QApplication::processEvents();
    QAbstractItemView *list = picker->view();
    for (int row = 0; row < picker->count(); ++row) {
        // visualRect() answers in viewport coordinates, so it can be compared with the viewport's
        // rectangle directly. An entry that is cut off or scrolled away reaches outside that
        // rectangle and fails the check.
        const QRect entry = list->visualRect(list->model()->index(row, 0));
        EXPECT_TRUE(list->viewport()->rect().contains(entry))
            << "entry " << row << " ends at " << entry.bottom() << " in a list " << list->viewport()->height() << " high";
    }
    picker->hidePopup();
}

} // namespace
