#pragma once

#include "screens/conversation/displayed_events.h"
#include "screens/conversation/event_list_item.h"
#include "screens/conversation/event_search.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// The scrolling list of a session's entries. Painted, not built of widgets: only the entries on screen
// are laid out and drawn, layouts are kept per entry and width and reused while the entry is unchanged,
// so showing, following and scrolling a session of a hundred thousand entries costs what the screen
// shows. Text can be selected across entries and copied; the list follows its end while the user keeps
// it there.
//
// The scroll position is the entry at the top of the view, the segment of it (header or text block) and
// the pixels scrolled into that segment; nothing measures the whole list. The scroll bar maps entries
// (by their index among the session's events) onto its range.
class EventListView : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Content below the visible part, in pixels, up to which the list keeps following its end.
    static constexpr int followDistance = 64;

    explicit EventListView(QWidget *parent = nullptr);
    ~EventListView() override;

    // A new events list of the session: entries shared with the previous list keep their layouts.
    void setEvents(const SessionEventListPtr &events);
    // A newer list of the same session as it streams in: shown at most once per frame interval (the
    // newest list wins), and at its end at once while the list follows its end, so a fast stream costs
    // a bounded number of frames.
    void followEvents(const SessionEventListPtr &events);
    bool eventsPending() const { return mIncoming != nullptr; }
    static constexpr std::chrono::milliseconds streamFrameInterval{50};
    const DisplayedEvents &rows() const { return mRows; }
    bool hasEntries() const { return mFirstRow != DisplayedEvents::none; }

    void setCompact(bool compact);

    // The widget shown after the last entry and scrolled with the list (the live activity line).
    void setFooter(QWidget *footer);
    void setFooterShown(bool shown);
    // Tells the list that the footer's content changed; entries are not laid out again.
    void footerChanged();

    // Tail following: whether the list sticks to its end, measured after every move of the position.
    bool followTail() const { return mFollowTail; }
    void setFollowTail(bool follow) { mFollowTail = follow; }
    void syncTailFollowState();
    // Jumps to the end after the next painted frame if the list still follows it then.
    void scheduleTailScroll();
    bool tailScrollScheduled() const { return mTailScrollScheduled; }
    // Content below the visible part in pixels, counted up to just past `limit`.
    int distanceBelowView(int limit = followDistance);

    void scrollByPixels(int pixels);
    void scrollToStart();
    void scrollToEnd();

    // Find: the entries' text is searched and its matches highlighted while a text is set; an empty text
    // ends the search. Setting a text or stepping brings the current match into view; new events are
    // searched as they come.
    void setFindText(const QString &text);
    const EventSearch &search() const { return mSearch; }
    void findNext();
    void findPrevious();

    bool hasSelection() const;
    QString selectedText() const;
    void selectAll();
    void clearSelection();
    void copySelection() const;

    // The entries on screen, for assistive tools: their row and their rectangle in the viewport.
    struct VisibleRow {
        std::size_t row;
        QRect rect;
    };
    std::vector<VisibleRow> visibleRows() const;
    // What an entry says: its header line, if any, and its text.
    QString accessibleText(std::size_t row) const;
    QRect rowRect(std::size_t row) const;

Q_SIGNALS:
    // The matches or the current match changed.
    void findResultsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A place in the list: a row (or the tail after the last row, which holds the footer), one of its
    // segments and the pixels into that segment.
    static constexpr std::size_t tailRow = DisplayedEvents::none;
    struct ListPosition {
        std::size_t row = tailRow;
        int segment = 0;
        int offset = 0;
    };
    // A position in the text of the entries: a row and a UTF-16 offset into its text.
    struct TextPoint {
        std::size_t row = 0;
        qsizetype offset = 0;
        auto operator<=>(const TextPoint &) const = default;
    };
    // A segment on screen.
    struct Placed {
        std::size_t row;
        int segment;
        int y;
        int height;
        EventListItem *item; // null for the tail; valid until the next arrange
    };
    struct CacheEntry {
        std::unique_ptr<EventListItem> item;
        std::list<std::size_t>::iterator use;
        int checkedVersion; // the events list the item was last found to match
    };

    EventListItem *item(std::size_t row);
    std::vector<JsonPtr> rowMembers(std::size_t row) const;
    QString rowText(std::size_t row) const;
    void trimCache();
    int contentWidth() const;
    int sidePadding() const;
    int topInset(const ListPosition &position) const;
    int segmentCount(std::size_t row);
    int heightAt(const ListPosition &position);
    int tailHeight() const;
    int measureFooter() const;
    bool next(ListPosition &position);
    bool previous(ListPosition &position);
    ListPosition topPosition() const;
    ListPosition bottomPosition();
    void clampAnchor();
    void moveAnchor(int pixels);
    void userScrolled();
    void applyEvents(const SessionEventListPtr &events, bool keepEnd);
    void showIncomingEvents();
    void arrange();
    void updateScrollBar();
    int unitsPerEvent() const;
    int valueOf(const ListPosition &position);
    ListPosition positionOf(int value);
    void runScheduledTailScroll();
    void rebuildStyle();

    std::optional<TextPoint> hitTest(QPoint point);
    std::pair<TextPoint, TextPoint> orderedSelection() const;
    TextSpan selectedSpan(std::size_t row, qsizetype textLength) const;
    void extendSelectionTo(QPoint point);
    void autoScrollStep();
    void notifyAccessibility();
    void revealCurrentMatch();
    std::vector<TextHighlight> highlightsIn(std::size_t row) const;

    DisplayedEvents mRows;
    EventSearch mSearch;
    int mEventsVersion = 0;
    std::size_t mFirstRow = DisplayedEvents::none;
    std::size_t mLastRow = DisplayedEvents::none;
    EventListStyle mStyle;
    int mStyleGeneration = 0;
    bool mCompact = false;
    std::unordered_map<std::size_t, CacheEntry> mCache;
    std::list<std::size_t> mUse; // rows of the cache, most recently used first

    ListPosition mAnchor;
    std::vector<Placed> mPlaced;
    std::optional<ListPosition> mBottom; // known until content or size change
    bool mSyncingScrollBar = false;
    int mSyncedScrollValue = -1;

    QWidget *mFooter = nullptr;
    bool mFooterShown = false;
    int mFooterHeight = 0;

    SessionEventListPtr mIncoming; // the newest streamed list, waiting for its frame
    QTimer mIncomingFrame;
    QElapsedTimer mLastEventsShown;

    bool mFollowTail = true;
    bool mTailScrollScheduled = false;
    bool mTailScrollAfterDrag = false;

    std::optional<TextPoint> mSelectionAnchor;
    std::optional<TextPoint> mSelectionFocus;
    bool mSelecting = false;
    std::optional<std::pair<TextPoint, TextPoint>> mPressedWord; // a double-click extends by words
    QPoint mLastMouse;
    QTimer mAutoScroll;
};
