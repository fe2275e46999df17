/*
 * Works out scrolling as a walk over segments: next and previous step from one to another, and
 * heightAt measures just those passed. moveAnchor shifts the anchor and leaves it to clampAnchor
 * to correct, place lists what is in view from there, and valueOf and positionOf translate between
 * positions and scroll bar values counted in events. The bottom position is cached, so
 * contentChanged must be called after heights or rows change and before the bottom is asked for
 * again.
 */
#include "screens/conversation/list_scroll_model.h"

#include <algorithm>
#include <climits>

void ListScrollModel::setViewHeight(int height)
{
    // The cached bottom position was worked out for the old height.
    if (height != mViewHeight)
        mBottomKnown = false;
    mViewHeight = height;
}

int ListScrollModel::topInset(const ListPosition &position) const
{
    // The tail is ruled out first because without rows firstRow equals tailRow, and the padding
    // must not be added to the tail.
    return position.row != ListPosition::tailRow && position.row == mContent.firstRow() && position.segment == 0
        ? mTopPadding
        : 0;
}

int ListScrollModel::heightAt(const ListPosition &position)
{
    if (position.row == ListPosition::tailRow)
        return mContent.tailHeight();
    return mContent.segmentHeight(position.row, position.segment) + topInset(position);
}

// On the tail it returns false and leaves the position as it was.
bool ListScrollModel::next(ListPosition &position)
{
    if (position.row == ListPosition::tailRow)
        return false;
    position.offset = 0;
    if (position.segment + 1 < mContent.segmentCount(position.row)) {
        ++position.segment;
        return true;
    }
    // none and tailRow are the same value, so stepping past the last row lands on the tail.
    const std::size_t row = position.row == mContent.lastRow() ? ScrollContent::none : mContent.nextRow(position.row);
    position = ListPosition{row, 0, 0};
    return true;
}

// Expects each row to have at least one segment. The offset is set to 0 even when there is nothing
// before the position and it returns false.
bool ListScrollModel::previous(ListPosition &position)
{
    position.offset = 0;
    if (position.row == ListPosition::tailRow) {
        const std::size_t last = mContent.lastRow();
        if (last == ScrollContent::none)
            return false;
        position = ListPosition{last, mContent.segmentCount(last) - 1, 0};
        return true;
    }
    if (position.segment > 0) {
        --position.segment;
        return true;
    }
    if (position.row == mContent.firstRow())
        return false;
    const std::size_t row = mContent.previousRow(position.row);
    if (row == ScrollContent::none)
        return false;
    position = ListPosition{row, mContent.segmentCount(row) - 1, 0};
    return true;
}

ListPosition ListScrollModel::bottomPosition()
{
    if (mBottomKnown)
        return mBottom;
    // Walk back from the end until the view is full.
    int remaining = mViewHeight;
    ListPosition position;
    int height = mContent.tailHeight();
    mBottomKnown = true;
    // With a view of 100, a tail of 20 and segments of 50 and 60 above it, 80 and then 30 pixels
    // remain; 30 fit into the segment of 60, so the offset is 60 - 30 = 30.
    while (remaining > height) {
        remaining -= height;
        if (!previous(position)) {
            // Rows and tail together are shorter than the view, so the list rests at its top.
            mBottom = topPosition();
            return mBottom;
        }
        height = heightAt(position);
    }
    position.offset = height - remaining;
    mBottom = position;
    return position;
}

int ListScrollModel::distanceBelowView(int limit)
{
    ListPosition position = mAnchor;
    int bottom = -mAnchor.offset;
    while (true) {
        bottom += heightAt(position);
        // With a view of 100, an offset of 10 and heights of 60 and 80 to the end, 30 pixels lie
        // below. A result of limit + 1 only means "more than limit", as the walk stops there to
        // avoid measuring further.
        if (bottom - mViewHeight > limit)
            return limit + 1;
        if (!next(position))
            break;
    }
    return std::max(0, bottom - mViewHeight);
}

void ListScrollModel::clampAnchor()
{
    // The anchor's entry may have become shorter; then the view must not show space past the end.
    if (mAnchor.row != ListPosition::tailRow && mAnchor.segment >= mContent.segmentCount(mAnchor.row)) {
        // The anchor's segment is gone, so it moves to the last pixel of the row's last one.
        mAnchor.segment = mContent.segmentCount(mAnchor.row) - 1;
        mAnchor.offset = std::max(0, heightAt(mAnchor) - 1);
    }
    // An offset past its segment carries over: 70 into a segment of 50 becomes 20 into the next.
    // The tail has no next, so the offset stops at its last pixel, or at 0 if it has no height.
    while (mAnchor.offset >= heightAt(mAnchor)) {
        const int height = heightAt(mAnchor);
        ListPosition following = mAnchor;
        if (!next(following)) {
            mAnchor.offset = std::max(0, height - 1);
            break;
        }
        following.offset = mAnchor.offset - height;
        mAnchor = following;
    }
    // Measures from the anchor to the end; if that does not fill the view, the anchor goes back to
    // the bottom position.
    ListPosition position = mAnchor;
    int bottom = -mAnchor.offset;
    while (true) {
        bottom += heightAt(position);
        if (bottom >= mViewHeight)
            return;
        if (!next(position))
            break;
    }
    mAnchor = bottomPosition();
}

void ListScrollModel::moveAnchor(int pixels)
{
    ListPosition position = mAnchor;
    int offset = mAnchor.offset + pixels;
    // Going up, heights of earlier segments are added until the offset is no longer negative: 10
    // moved by -30 gives -20, and a previous segment of 50 makes it 30.
    while (offset < 0) {
        if (!previous(position)) {
            offset = 0;
            break;
        }
        offset += heightAt(position);
    }
    while (offset > 0 && offset >= heightAt(position)) {
        ListPosition following = position;
        const int height = heightAt(position);
        if (!next(following)) {
            offset = height - 1;
            break;
        }
        offset -= height;
        position = following;
    }
    position.offset = offset;
    mAnchor = position;
    // The walk down may have stopped at the very end of the tail, which would leave the view
    // nearly empty; this pulls it back.
    clampAnchor();
}

std::vector<ListScrollModel::Placed> ListScrollModel::place()
{
    std::vector<Placed> placed;
    ListPosition position = mAnchor;
    position.offset = 0;
    // The first segment starts above the view by the anchor's offset. With offset 10, heights 50
    // and 80 and a view of 100, the two are placed at -10 and 40, and the walk stops at 120.
    int y = -mAnchor.offset;
    while (true) {
        const int height = heightAt(position);
        placed.push_back(Placed{position.row, position.segment, y, height});
        y += height;
        if (y >= mViewHeight || !next(position))
            break;
    }
    return placed;
}

int ListScrollModel::unitsPerEvent() const
{
    // As fine as the range allows: a power of two, so that it changes seldom as the list grows.
    const long long events = static_cast<long long>(mContent.eventCount()) + 2;
    int units = 1 << 16;
    // 65536 units serve up to 16381 events; with one more, 16384 * 65536 exceeds INT_MAX / 2 and
    // the units halve to 32768. The product is taken in long long so that it does not overflow
    // before the test.
    while (units > 1 && events * units > INT_MAX / 2)
        units >>= 1;
    return units;
}

int ListScrollModel::valueOf(const ListPosition &position)
{
    const int units = unitsPerEvent();
    const int height = std::max(1, heightAt(position));
    if (position.row == ListPosition::tailRow)
        return static_cast<int>(mContent.eventCount()) * units + position.offset * units / height;
    const std::size_t span = mContent.rowEnd(position.row) - position.row;
    // A row's segments share its events evenly, whatever their heights. With 65536 units, halfway
    // into the second of 2 segments is 0.75 of the row; if the row spans events 4 to 6, the value
    // is (4 + 0.75 * 3) * 65536 = 409600.
    const double fraction =
        (position.segment + static_cast<double>(position.offset) / height) / mContent.segmentCount(position.row);
    return static_cast<int>(position.row) * units + static_cast<int>(fraction * static_cast<double>(span) * units);
}

ListPosition ListScrollModel::positionOf(int value)
{
    const int units = unitsPerEvent();
    const std::size_t index = static_cast<std::size_t>(std::max(0, value)) / units;
    // Values past the last event belong to the tail, as does any value when there are no rows.
    if (index >= mContent.eventCount() || mContent.firstRow() == ScrollContent::none) {
        const int tail = mContent.tailHeight();
        ListPosition position;
        position.offset = (value - static_cast<int>(mContent.eventCount()) * units) * tail / units;
        position.offset = std::clamp(position.offset, 0, std::max(0, tail - 1));
        return position;
    }
    const std::size_t row = mContent.rowContaining(index);
    const std::size_t span = mContent.rowEnd(row) - row;
    // The reverse of valueOf: 409600 with 65536 units is event 6 and a quarter, in row 4 of span 3
    // that is 2.25 / 3 = 0.75, and with 2 segments that is halfway into the second.
    const double fraction = std::clamp(
        (static_cast<double>(index - row) * units + value % units) / (static_cast<double>(span) * units), 0.0, 1.0);
    const int segments = mContent.segmentCount(row);
    const int segment = std::min(segments - 1, static_cast<int>(fraction * segments));
    ListPosition position{row, segment, 0};
    position.offset = static_cast<int>((fraction * segments - segment) * heightAt(position));
    return position;
}

ListScrollModel::ScrollBarState ListScrollModel::scrollBarState()
{
    const int maximum = valueOf(bottomPosition());
    // One event's worth of units is added for the tail. The page step is what remains past the
    // maximum, but at least one event.
    const int total = (static_cast<int>(mContent.eventCount()) + 1) * unitsPerEvent();
    return ScrollBarState{maximum, std::max(unitsPerEvent(), total - maximum), std::min(valueOf(mAnchor), maximum)};
}
