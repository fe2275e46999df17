#pragma once

#include "screens/conversation/event_list_item.h"

#include <QString>

#include <compare>
#include <cstddef>
#include <optional>
#include <utility>

// A position in the text of a list's entries: a row and a UTF-16 offset into the row's text.
struct TextPoint {
    std::size_t row = 0;
    qsizetype offset = 0;
    auto operator<=>(const TextPoint &) const = default;
};

// Text selected across the entries of a list: where the press started (the anchor) and where the pointer
// is (the focus). After a double-click it grows by whole words from the word first chosen.
class EventListSelection {
public:
    bool active() const { return mAnchor && mFocus && *mAnchor != *mFocus; }
    // Start and end, in order; only while active().
    std::pair<TextPoint, TextPoint> ordered() const { return std::minmax(*mAnchor, *mFocus); }
    // The part of a row's text (`textLength` long) that is selected; empty when none is.
    TextSpan spanIn(std::size_t row, qsizetype textLength) const;

    // A press at `point`; with `extend` (Shift held) the anchor stays where it was.
    void press(TextPoint point, bool extend);
    // A double-click: the word, given as its two ends.
    void pressWord(TextPoint start, TextPoint end);
    // The pointer moved to `point`, whose word is `word` (used after a double-click).
    void extendTo(TextPoint point, TextSpan word);
    bool extendsByWords() const { return mPressedWord.has_value(); }
    void select(TextPoint anchor, TextPoint focus);
    void clear();

    // Whether both ends still name rows (a new list may have merged or dropped them).
    template<typename IsRow> bool survives(IsRow isRow) const
    {
        return mAnchor && mFocus && isRow(mAnchor->row) && isRow(mFocus->row);
    }

private:
    std::optional<TextPoint> mAnchor;
    std::optional<TextPoint> mFocus;
    std::optional<std::pair<TextPoint, TextPoint>> mPressedWord;
};
