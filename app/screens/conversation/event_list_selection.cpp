/*
 * Keeps a selection as an anchor and a focus that may lie in either order, and cuts it into
 * per-row spans for painting and copying.
 */
#include "screens/conversation/event_list_selection.h"

#include <algorithm>

TextSpan EventListSelection::spanIn(std::size_t row, qsizetype textLength) const
{
    if (!active())
        return {};
    const auto [start, end] = ordered();
    if (row < start.row || row > end.row)
        return {};
    // A selection from row 2, offset 5 to row 4, offset 3 gives row 2 from 5 to its end, row 3
    // whole and row 4 from 0 to 3.
    return {row == start.row ? std::min(start.offset, textLength) : 0,
            row == end.row ? std::min(end.offset, textLength) : textLength};
}

void EventListSelection::press(TextPoint point, bool extend)
{
    mPressedWord.reset();
    if (!extend || !mAnchor)
        mAnchor = point;
    mFocus = point;
}

void EventListSelection::pressWord(TextPoint start, TextPoint end)
{
    mPressedWord = std::pair(start, end);
    mAnchor = start;
    mFocus = end;
}

void EventListSelection::extendTo(TextPoint point, TextSpan word)
{
    if (!mPressedWord) {
        mFocus = point;
        return;
    }
    // Dragging back before the pressed word moves the anchor to its far end, so the word stays
    // selected in both directions.
    if (point < mPressedWord->first) {
        mAnchor = mPressedWord->second;
        mFocus = TextPoint{point.row, word.start};
    } else {
        mAnchor = mPressedWord->first;
        mFocus = std::max(mPressedWord->second, TextPoint{point.row, word.end});
    }
}

void EventListSelection::select(TextPoint anchor, TextPoint focus)
{
    mPressedWord.reset();
    mAnchor = anchor;
    mFocus = focus;
}

void EventListSelection::clear()
{
    mAnchor.reset();
    mFocus.reset();
    mPressedWord.reset();
}
