#pragma once

#include <cstddef>
#include <vector>

// What the scroll model asks of a list's content: rows in order, each a run of segments whose heights are
// worked out when asked, then the tail after the last row (the footer). Rows are named by the index of
// their first event, so that the scroll bar can map events onto its range without measuring anything.
class ScrollContent {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    virtual ~ScrollContent() = default;
    virtual std::size_t firstRow() const = 0; // none without rows
    virtual std::size_t lastRow() const = 0;
    virtual std::size_t nextRow(std::size_t row) const = 0; // none past the last row
    virtual std::size_t previousRow(std::size_t row) const = 0; // none before the first row
    virtual int segmentCount(std::size_t row) = 0;
    virtual int segmentHeight(std::size_t row, int segment) = 0;
    virtual int tailHeight() const = 0;
    // The scroll bar's units: events, each row spanning its events up to rowEnd.
    virtual std::size_t eventCount() const = 0;
    virtual std::size_t rowContaining(std::size_t index) const = 0;
    virtual std::size_t rowEnd(std::size_t row) const = 0;
};

// A place in the list: a row (or the tail after the last row, which holds the footer), one of its
// segments and the pixels into that segment.
struct ListPosition {
    static constexpr std::size_t tailRow = ScrollContent::none;
    std::size_t row = tailRow;
    int segment = 0;
    int offset = 0;
    bool operator==(const ListPosition &) const = default;
};

// The scroll position of a painted list and the walks over its segments, without widgets: the position
// is the segment at the top of the view and the pixels scrolled into it, so nothing measures the whole
// list; only segments passed on the way are laid out. The scroll bar maps events onto its range.
class ListScrollModel {
public:
    // A segment placed in the view.
    struct Placed {
        std::size_t row;
        int segment;
        int y;
        int height;
    };
    struct ScrollBarState {
        int maximum;
        int pageStep;
        int value;
    };

    ListScrollModel(ScrollContent &content, int topPadding) : mContent(content), mTopPadding(topPadding) { }

    void setViewHeight(int height);
    int viewHeight() const { return mViewHeight; }
    // Heights or rows changed: the end of the list must be found again.
    void contentChanged() { mBottomKnown = false; }

    const ListPosition &anchor() const { return mAnchor; }
    void setAnchor(const ListPosition &anchor) { mAnchor = anchor; }

    // The padding above the first row, counted into its first segment.
    int topInset(const ListPosition &position) const;
    int heightAt(const ListPosition &position);
    bool next(ListPosition &position);
    bool previous(ListPosition &position);
    ListPosition topPosition() const { return ListPosition{mContent.firstRow(), 0, 0}; }
    // The position at which the end of the list meets the bottom of the view.
    ListPosition bottomPosition();
    // Content below the view in pixels, counted up to just past `limit`.
    int distanceBelowView(int limit);

    // Keeps the anchor inside its segment and the view from showing space past the end.
    void clampAnchor();
    // Scrolls by `pixels` (positive: towards the end), stopping at either end.
    void moveAnchor(int pixels);
    // The segments in view, from the anchor down.
    std::vector<Placed> place();

    int unitsPerEvent() const;
    int valueOf(const ListPosition &position);
    ListPosition positionOf(int value);
    ScrollBarState scrollBarState();

private:
    ScrollContent &mContent;
    const int mTopPadding;
    int mViewHeight = 0;
    ListPosition mAnchor;
    ListPosition mBottom; // valid while mBottomKnown
    bool mBottomKnown = false;
};
