#include "workspace/workspace_layout_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Slots = std::array<std::optional<QString>, 4>;

namespace {

WorkspaceLayoutState stateWith(WorkspaceLayoutMode mode, Slots slots = {})
{
    WorkspaceLayoutState state;
    state.mode = mode;
    state.tileSessionIds = slots;
    return state;
}

} // namespace

TEST(WorkspaceLayoutState, TileCountIsOneTwoFour)
{
    EXPECT_EQ(tileCount(WorkspaceLayoutMode::single), 1);
    EXPECT_EQ(tileCount(WorkspaceLayoutMode::twoColumns), 2);
    EXPECT_EQ(tileCount(WorkspaceLayoutMode::fourGrid), 4);
}

TEST(WorkspaceLayoutState, NewStateShowsTileZeroAndFourGridShowsAll)
{
    WorkspaceLayoutState state;
    EXPECT_EQ(state.mode, WorkspaceLayoutMode::single);
    EXPECT_FALSE(state.maximizedTileIndex);
    EXPECT_EQ(state.tileSessionIds, Slots{});
    EXPECT_THAT(state.visibleTileIndexes(), ElementsAre(0));
    state.setMode(WorkspaceLayoutMode::fourGrid);
    EXPECT_THAT(state.visibleTileIndexes(), ElementsAre(0, 1, 2, 3));
}

TEST(WorkspaceLayoutState, ToggleMaximizedTile)
{
    // A hidden tile is accepted and ignored.
    auto two = stateWith(WorkspaceLayoutMode::twoColumns);
    two.toggleMaximizedTile(2);
    EXPECT_FALSE(two.maximizedTileIndex);
    EXPECT_THAT(two.visibleTileIndexes(), ElementsAre(0, 1));

    auto four = stateWith(WorkspaceLayoutMode::fourGrid);
    four.toggleMaximizedTile(2);
    EXPECT_THAT(four.visibleTileIndexes(), ElementsAre(2));
    four.toggleMaximizedTile(2);
    EXPECT_THAT(four.visibleTileIndexes(), ElementsAre(0, 1, 2, 3));
    four.toggleMaximizedTile(2);
    four.toggleMaximizedTile(1);
    EXPECT_EQ(four.maximizedTileIndex, 1);
    EXPECT_THAT(four.visibleTileIndexes(), ElementsAre(1));
}

TEST(WorkspaceLayoutState, SetModeDropsOnlyAMaximizedTileOutsideTheNewMode)
{
    struct Case {
        int maximized;
        WorkspaceLayoutMode next;
        std::optional<int> expectedMaximized;
        std::vector<int> expectedVisible;
    };
    const Case cases[] = {
        {3, WorkspaceLayoutMode::twoColumns, std::nullopt, {0, 1}},
        {1, WorkspaceLayoutMode::twoColumns, 1, {1}},
        {1, WorkspaceLayoutMode::single, std::nullopt, {0}},
        {0, WorkspaceLayoutMode::single, 0, {0}},
    };
    for (const auto &c : cases) {
        auto state = stateWith(WorkspaceLayoutMode::fourGrid);
        state.toggleMaximizedTile(c.maximized);
        state.setMode(c.next);
        EXPECT_EQ(state.maximizedTileIndex, c.expectedMaximized) << "maximised " << c.maximized;
        EXPECT_EQ(state.visibleTileIndexes(), c.expectedVisible) << "maximised " << c.maximized;
    }
}

TEST(WorkspaceLayoutState, HiddenSlotsKeepTheirSessionsAcrossModeSwitches)
{
    auto state = stateWith(WorkspaceLayoutMode::fourGrid, {"a", "b", "c", "d"});
    state.setMode(WorkspaceLayoutMode::twoColumns);
    EXPECT_EQ(state.selectedSessionId(2), "c");
    state.setMode(WorkspaceLayoutMode::fourGrid);
    EXPECT_EQ(state.tileSessionIds, (Slots{"a", "b", "c", "d"}));
}

TEST(WorkspaceLayoutState, TileIndexOutsideZeroToThreeRaisesAndChangesNothing)
{
    for (int index : {-1, 4}) {
        auto state = stateWith(WorkspaceLayoutMode::fourGrid, {"a", std::nullopt, std::nullopt, "d"});
        const auto before = state.tileSessionIds;
        const auto expectError = [&](auto &&operation) {
            try {
                operation();
                ADD_FAILURE() << "no error for tile " << index;
            } catch (const std::out_of_range &error) {
                EXPECT_THAT(error.what(), HasSubstr("tileIndex"));
                EXPECT_THAT(error.what(), HasSubstr("0..3"));
            }
        };
        expectError([&] { state.selectedSessionId(index); });
        expectError([&] { state.setSelectedSessionId(index, "x"); });
        expectError([&] { state.toggleMaximizedTile(index); });
        expectError([&] { WorkspaceLayoutState::checkTileIndex(index); });
        EXPECT_EQ(state.tileSessionIds, before);
        EXPECT_FALSE(state.maximizedTileIndex);
    }
    EXPECT_NO_THROW(WorkspaceLayoutState::checkTileIndex(0));
    EXPECT_NO_THROW(WorkspaceLayoutState::checkTileIndex(3));
}

TEST(WorkspaceLayoutState, SelectionReachesHiddenSlotsAndAllowsDuplicates)
{
    auto state = stateWith(WorkspaceLayoutMode::single, {"a", std::nullopt, std::nullopt, std::nullopt});
    state.setSelectedSessionId(3, "z");
    EXPECT_EQ(state.selectedSessionId(3), "z");
    state.setSelectedSessionId(1, "a");
    EXPECT_EQ(state.tileSessionIds, (Slots{"a", "a", std::nullopt, "z"}));
}

TEST(WorkspaceLayoutState, ClearSelectionsExcept)
{
    auto all = stateWith(WorkspaceLayoutMode::fourGrid, {"a", "b", "a", std::nullopt});
    all.clearSelectionsExcept({});
    EXPECT_EQ(all.tileSessionIds, Slots{});

    auto keepA = stateWith(WorkspaceLayoutMode::fourGrid, {"a", "b", "a", "c"});
    keepA.clearSelectionsExcept({"a"});
    EXPECT_EQ(keepA.tileSessionIds, (Slots{"a", std::nullopt, "a", std::nullopt}));
}

TEST(WorkspaceLayoutState, EnsureDefaults)
{
    const auto none = std::nullopt;
    struct Case {
        const char *name;
        WorkspaceLayoutMode mode;
        Slots before;
        std::optional<QString> preferred;
        std::vector<QString> ids;
        Slots expected;
    };
    const Case cases[] = {
        {"preferred first, then list order",
         WorkspaceLayoutMode::fourGrid,
         {},
         "b",
         {"a", "b", "c"},
         {"b", "a", "c", none}},
        {"hidden slot counts as in use",
         WorkspaceLayoutMode::twoColumns,
         {none, none, none, "a"},
         none,
         {"a", "b"},
         {"b", none, none, "a"}},
        {"preferred already shown is not placed twice",
         WorkspaceLayoutMode::twoColumns,
         {none, "b", none, none},
         "b",
         {"a", "b"},
         {"a", "b", none, none}},
        {"filled slots stay", WorkspaceLayoutMode::fourGrid, {"x", none, "y", none}, "a", {"b"}, {"x", "a", "y", "b"}},
        {"hidden slots are never filled",
         WorkspaceLayoutMode::single,
         {},
         none,
         {"a", "b", "c"},
         {"a", none, none, none}},
        {"duplicates in the list fill one slot",
         WorkspaceLayoutMode::fourGrid,
         {},
         "a",
         {"a", "a", "b"},
         {"a", "b", none, none}},
        {"no candidates", WorkspaceLayoutMode::twoColumns, {}, none, {}, {}},
    };
    for (const auto &c : cases) {
        auto state = stateWith(c.mode, c.before);
        state.ensureDefaults(c.preferred, c.ids);
        EXPECT_EQ(state.tileSessionIds, c.expected) << c.name;
    }
}
