/*
 * Checks the arithmetic that turns a list of rows, each made of stacked segments, into scroll
 * positions, using content whose heights are known in advance. A position is a row, a segment in
 * it and a pixel offset into that segment, and the one at the top of the view is the anchor. Each
 * test builds the content first, gives the model a view height, then moves or sets the anchor and
 * reads back distances, placements or scroll bar values. The content is declared before the model,
 * so it is destroyed after it.
 */
#include "screens/conversation/list_scroll_model.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Rows 0, 1, 2, ... each holding one event and segments of the given heights, and a tail.
class FixedContent : public ScrollContent {
public:
    FixedContent(std::vector<std::vector<int>> rows, int tail) : mRows(std::move(rows)), mTail(tail) { }

    std::size_t firstRow() const override { return mRows.empty() ? none : 0; }
    std::size_t lastRow() const override { return mRows.empty() ? none : mRows.size() - 1; }
    // For three rows, row 2 gives none, since 3 is not below the size.
    std::size_t nextRow(std::size_t row) const override { return row + 1 < mRows.size() ? row + 1 : none; }
    // Row 0 is tested first because the index is unsigned: 0 - 1 would wrap to a huge row number.
    std::size_t previousRow(std::size_t row) const override { return row == 0 ? none : row - 1; }
    int segmentCount(std::size_t row) override { return static_cast<int>(mRows[row].size()); }
    int segmentHeight(std::size_t row, int segment) override { return mRows[row][segment]; }
    int tailHeight() const override { return mTail; }
    std::size_t eventCount() const override { return mRows.size(); }
    // Event index and row index coincide here because a row holds exactly one event, so a row also
    // ends at the next index.
    std::size_t rowContaining(std::size_t index) const override { return index; }
    std::size_t rowEnd(std::size_t row) const override { return row + 1; }

    // Serves as the independent sum to compare the model with: for 1,000 rows of 100, padding 8
    // and tail 12 it gives 100,020.
    int totalHeight(int topPadding) const
    {
        int total = topPadding + mTail;
        for (const auto &row : mRows)
            total = std::accumulate(row.begin(), row.end(), total);
        return total;
    }

private:
    std::vector<std::vector<int>> mRows;
    int mTail;
};

constexpr int topPadding = 8;

TEST(ListScrollModelTest, WalksToEitherEndWithoutShowingSpacePastIt)
{
    // 1,000 rows of a header and two blocks, 100 pixels a row, in a view of 250.
    FixedContent content(std::vector<std::vector<int>>(1000, {20, 50, 30}), 12);
    ListScrollModel model(content, topPadding);
    model.setViewHeight(250);

    model.setAnchor(model.bottomPosition());
    EXPECT_EQ(model.distanceBelowView(64), 0);
    const ListPosition bottom = model.anchor();
    // The last 250 pixels: 12 of tail, rows 999 and 998, row 997's last block and 8 pixels of the one
    // before it.
    EXPECT_EQ(bottom, (ListPosition{997, 1, 42}));

    model.moveAnchor(-10);
    EXPECT_EQ(model.distanceBelowView(64), 10);
    // With 10 pixels really below, a limit of 5 gives 6, which means "more than 5" and not a
    // distance.
    EXPECT_EQ(model.distanceBelowView(5), 6) << "counted only up to just past the limit";

    model.moveAnchor(1'000'000);
    EXPECT_EQ(model.anchor(), bottom) << "scrolling past the end stops at it";
    model.moveAnchor(-1'000'000);
    EXPECT_EQ(model.anchor(), (ListPosition{0, 0, 0}));
    // The whole list, from the top, is everything that is below the view.
    EXPECT_EQ(model.distanceBelowView(1'000'000), content.totalHeight(topPadding) - 250);
}

TEST(ListScrollModelTest, PlacesTheSegmentsInViewFromTheAnchorDown)
{
    FixedContent content({{20, 50}, {40}, {30, 30}}, 10);
    ListScrollModel model(content, topPadding);
    model.setViewHeight(100);
    model.setAnchor(ListPosition{0, 1, 5});
    const auto placed = model.place();
    ASSERT_EQ(placed.size(), 3u);
    // The anchor is 5 pixels into a 50 pixel segment, so that starts at -5, the next at 45 and the
    // one after the 40 pixel row at 85. The following one would start at 115, outside the view of
    // 100.
    EXPECT_EQ(placed[0].y, -5);
    EXPECT_EQ(placed[1].row, 1u);
    EXPECT_EQ(placed[1].y, 45);
    EXPECT_EQ(placed[2].y, 85) << "the last segment that reaches into the view";

    // A list shorter than the view sits at its top, however far the anchor is moved.
    FixedContent shortContent({{20}}, 10);
    ListScrollModel shortList(shortContent, topPadding);
    shortList.setViewHeight(100);
    shortList.moveAnchor(500);
    // Padding 8, row 20 and tail 10 make 38 pixels, less than the view of 100, so there is nothing
    // to scroll.
    EXPECT_EQ(shortList.anchor(), (ListPosition{0, 0, 0}));
    EXPECT_EQ(shortList.place().size(), 2u) << "the row and the tail";
}

TEST(ListScrollModelTest, TheScrollBarValueMapsBackToThePosition)
{
    FixedContent content(std::vector<std::vector<int>>(50'000, {20, 60}), 10);
    ListScrollModel model(content, topPadding);
    model.setViewHeight(400);
    for (const ListPosition position : {ListPosition{0, 0, 0}, ListPosition{123, 1, 30}, ListPosition{40'000, 0, 10}}) {
        const ListPosition back = model.positionOf(model.valueOf(position));
        EXPECT_EQ(back.row, position.row);
        EXPECT_EQ(back.segment, position.segment);
        // Row and segment must survive the round trip exactly; only the offset may be a pixel out.
        EXPECT_NEAR(back.offset, position.offset, 1);
    }
    model.setAnchor(model.bottomPosition());
    const ListScrollModel::ScrollBarState state = model.scrollBarState();
    EXPECT_EQ(state.value, state.maximum) << "at the end the thumb is at its end";
    EXPECT_GT(state.pageStep, 0);
}

} // namespace
