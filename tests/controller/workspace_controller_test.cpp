/*
 * Checks how MaltroveAppState keeps workspace preferences, tile layout and session list in step,
 * with no backend involved. The tests put sessions, active session and layout in place through
 * arrange(state), run the public call and compare the tiles, the preferences and the number of
 * rebuild requests. Preferences and layout each hold a mode of their own, so tests set or check
 * both. Rebuild counts are compared with a value taken just before the call, not with a fixed
 * number.
 */
#include "controller/maltrove_app_state.h"
#include "controller_test_access.h"

#include "run_task.h"

#include <gtest/gtest.h>

using testsupport::runTask;
using Slots = std::array<std::optional<QString>, 4>;

namespace {

// Returns a shared pointer because syncWorkspaceLayoutDefaults takes the list in that form;
// setSessions is given the list behind it.
std::shared_ptr<const SessionSummaryList> listOf(std::initializer_list<const char *> ids)
{
    SessionSummaryList list;
    for (const char *id : ids) {
        SessionSummary session;
        session.sessionId = QString::fromLatin1(id);
        session.projectPath = QStringLiteral("/p/") + session.sessionId;
        list.push_back(session);
    }
    return std::make_shared<const SessionSummaryList>(std::move(list));
}

// Looks the id up in the controller's own list, so setSessions has to come first; an id that is
// not listed changes nothing and reports nothing.
void makeActive(MaltroveAppState &state, const char *id)
{
    for (const SessionSummary &session : *state.sessions()) {
        if (session.sessionId == QLatin1String(id)) {
            arrange(state).setActiveSession(session);
        }
    }
}

} // namespace

TEST(WorkspaceController, LoadResetsToTheDefaultsAndAppliesTheirLayout)
{
    MaltroveAppState state;
    arrange(state).setSessions(*listOf({"a", "b"}));
    makeActive(state, "b");
    // Preferences and layout are both moved away from the defaults, so that a reset of just one of
    // them would show.
    arrange(state).setWorkspacePreferences(
        WorkspacePreferences(WorkspaceLayoutMode::fourGrid, 1.2, WorkspaceColorMode::dark));
    arrange(state).workspaceLayout().setMode(WorkspaceLayoutMode::fourGrid);
    const int rebuilds = state.rebuildRequestCount();

    runTask(state.loadWorkspacePreferences());
    EXPECT_EQ(state.workspacePreferences(), WorkspacePreferences::defaults());
    EXPECT_EQ(state.workspaceLayout().mode, WorkspaceLayoutMode::single);
    // The single tile takes the active "b", not "a", which is first in the list.
    EXPECT_EQ(state.workspaceLayout().tileSessionIds, (Slots{"b", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(state.rebuildRequestCount(), rebuilds + 1);
}

TEST(WorkspaceController, FontAndColourStepsWorkWhileBusy)
{
    MaltroveAppState state;
    arrange(state).setBusy(true);
    std::vector<double> scales;
    for (int i = 0; i < 4; ++i) {
        runTask(state.increaseWorkspaceFontScale());
        scales.push_back(state.workspacePreferences().fontScale());
    }
    // The comparison is exact, so the steps must land on these very values: plain addition gives
    // 1.1 + 0.1 = 1.2000000000000002 and would fail. The fourth step stays at the upper limit of
    // 1.3.
    EXPECT_EQ(scales, (std::vector<double>{1.1, 1.2, 1.3, 1.3}));
    runTask(state.decreaseWorkspaceFontScale());
    EXPECT_EQ(state.workspacePreferences().fontScale(), 1.2);

    runTask(state.toggleWorkspaceColorMode());
    EXPECT_EQ(state.workspacePreferences().colorMode(), WorkspaceColorMode::dark);
    runTask(state.toggleWorkspaceColorMode());
    EXPECT_EQ(state.workspacePreferences().colorMode(), WorkspaceColorMode::light);
    // The steps neither wait for the busy state nor clear it.
    EXPECT_TRUE(state.busy());
}

TEST(WorkspaceController, SetPreferencesAppliesTheModeAndFillsTheNewTiles)
{
    MaltroveAppState state;
    arrange(state).setSessions(*listOf({"a", "b", "c"}));
    makeActive(state, "b");
    arrange(state).workspaceLayout().setSelectedSessionId(0, "b");
    // An id missing from the session list, standing in a tile that the single layout does not
    // show. It must not reappear when four tiles become visible.
    arrange(state).workspaceLayout().setSelectedSessionId(3, "gone");

    runTask(state.setWorkspacePreferences(
        state.workspacePreferences().copyWith({.layoutMode = WorkspaceLayoutMode::fourGrid})));
    EXPECT_EQ(state.workspacePreferences().layoutMode(), WorkspaceLayoutMode::fourGrid);
    EXPECT_EQ(state.workspaceLayout().mode, WorkspaceLayoutMode::fourGrid);
    // The unlisted session leaves its tile; the empty tiles take the others in list order.
    EXPECT_EQ(state.workspaceLayout().tileSessionIds, (Slots{"b", "a", "c", std::nullopt}));
}

TEST(WorkspaceController, SyncLayoutDefaultsUsesGivenListOrTheControllers)
{
    MaltroveAppState state;
    arrange(state).setSessions(*listOf({"a", "b", "c"}));
    makeActive(state, "c");
    arrange(state).workspaceLayout().setMode(WorkspaceLayoutMode::twoColumns);
    arrange(state).workspaceLayout().setSelectedSessionId(0, "a");
    arrange(state).workspaceLayout().setSelectedSessionId(1, "b");

    // A refresh that drops "a": its tile empties and is refilled, the active session first.
    state.syncWorkspaceLayoutDefaults(listOf({"b", "c", "d"}));
    // Tile 1 keeps "b"; the freed tile 0 goes to the active "c" ahead of "d", and two columns
    // leave no room for "d".
    EXPECT_EQ(state.workspaceLayout().tileSessionIds, (Slots{"c", "b", std::nullopt, std::nullopt}));

    // An explicit active id wins over the controller's active session.
    arrange(state).workspaceLayout().clearSelectionsExcept({});
    // With no list given, the controller's own is used. It still holds "a", so the list passed to
    // the call before was not stored. The tiles were cleared first because a filled tile keeps its
    // session.
    state.syncWorkspaceLayoutDefaults(nullptr, QString("b"));
    EXPECT_EQ(state.workspaceLayout().tileSessionIds, (Slots{"b", "a", std::nullopt, std::nullopt}));

    // No active session at all: list order.
    arrange(state).setActiveSession(std::nullopt);
    arrange(state).workspaceLayout().clearSelectionsExcept({});
    state.syncWorkspaceLayoutDefaults();
    EXPECT_EQ(state.workspaceLayout().tileSessionIds, (Slots{"a", "b", std::nullopt, std::nullopt}));
}

TEST(WorkspaceController, RememberSuccessfulProjectPath)
{
    MaltroveAppState state;
    // Makes the layout differ from the preferences, which still say single; applying the
    // preferences while storing the path would reset it.
    arrange(state).workspaceLayout().setMode(WorkspaceLayoutMode::fourGrid);
    runTask(state.rememberSuccessfulProjectPath("/srv/app"));
    EXPECT_EQ(state.workspacePreferences().lastSuccessfulProjectPath(), QString("/srv/app"));
    // The layout is not touched.
    EXPECT_EQ(state.workspacePreferences().layoutMode(), WorkspaceLayoutMode::single);
    EXPECT_EQ(state.workspaceLayout().mode, WorkspaceLayoutMode::fourGrid);

    const int rebuilds = state.rebuildRequestCount();
    // Trimmed, this is the path already stored, so no rebuild is asked for.
    runTask(state.rememberSuccessfulProjectPath("  /srv/app \t"));
    EXPECT_EQ(state.rebuildRequestCount(), rebuilds);
    EXPECT_EQ(state.workspacePreferences().lastSuccessfulProjectPath(), QString("/srv/app"));

    runTask(state.rememberSuccessfulProjectPath("/srv/other"));
    EXPECT_EQ(state.workspacePreferences().lastSuccessfulProjectPath(), QString("/srv/other"));
    EXPECT_EQ(state.rebuildRequestCount(), rebuilds + 1);
}

// After teardown the calls must still run to their end but leave no trace. The rebuild count also
// catches a call that asks for a redraw without changing a value.
TEST(WorkspaceController, NothingChangesAfterTeardown)
{
    MaltroveAppState state;
    state.teardown();
    const int rebuilds = state.rebuildRequestCount();
    runTask(state.increaseWorkspaceFontScale());
    runTask(state.toggleWorkspaceColorMode());
    runTask(state.loadWorkspacePreferences());
    runTask(state.rememberSuccessfulProjectPath("/srv/app"));
    EXPECT_EQ(state.workspacePreferences(), WorkspacePreferences::defaults());
    EXPECT_EQ(state.rebuildRequestCount(), rebuilds);
}
