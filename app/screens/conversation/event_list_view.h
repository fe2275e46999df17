#pragma once

#include "screens/conversation/displayed_events.h"
#include "screens/conversation/entry_layout_cache.h"
#include "screens/conversation/event_list_item.h"
#include "screens/conversation/event_list_selection.h"
#include "screens/conversation/event_search.h"
#include "screens/conversation/list_scroll_model.h"
#include "screens/conversation/tool_output_box.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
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
//
// Defined in three files: content, geometry and painting here; keys, wheel, mouse, find and selection in
// event_list_input.cpp; links, code blocks and full tool output in event_list_targets.cpp.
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
    // Messages as the characters they hold instead of rendered Markdown.
    void setRawText(bool raw);
    bool rawText() const { return mRawText; }
    // The session runs: its last answer may still be streaming in.
    void setStreaming(bool streaming);

    // A tool output's full text under its entry ("展开"), read through toolOutputRequested; folding it
    // ("收起") deletes the box and the text with it.
    void expandToolOutput(std::size_t row);
    void foldToolOutput(std::size_t row);
    ToolOutputBox *toolOutputBox(std::size_t row) const;
    // Copies a code block's exact text.
    void copyCode(std::size_t row, int codeBlock);
    // What is under a point of the viewport besides text: a link, a copy button, a fold action, code.
    EventListItem::Target targetAt(QPoint point);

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
    // What an entry says: its header line, if any, and its text as shown.
    QString accessibleText(std::size_t row) const;
    // The text an entry shows (rendered Markdown as plain text), as selection, find and copying see it.
    QString rowText(std::size_t row) const;
    QRect rowRect(std::size_t row) const;

    // The focus ring shows while the keyboard brought the focus here (not a click into the text).
    bool focusIndicatorShown() const { return mFocusRing && hasFocus(); }

Q_SIGNALS:
    // The matches or the current match changed.
    void findResultsChanged();
    // A link was clicked; the list opens nothing itself.
    void linkActivated(const QUrl &url);
    // "展开" was chosen: `box` waits under the entry for the output (and goes when folded).
    void toolOutputRequested(const ToolOutputRequest &request, ToolOutputBox *box);
    // The reader switched between rendered and raw text from the menu.
    void rawTextRequested(bool raw);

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
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Content;
    static constexpr int topPadding = 8; // above the first entry
    // A segment on screen.
    struct Placed {
        std::size_t row;
        int segment;
        int y;
        int height;
        EventListItem *item; // null for the tail; valid until the next arrange
    };

    EventListItem *item(std::size_t row);
    std::vector<JsonPtr> rowMembers(std::size_t row) const;
    EntryRendering renderingFor(std::size_t row) const;
    // The rendering changed: every entry is looked at again, the search too.
    void renderingChanged();
    std::optional<Placed> placedAt(QPoint point) const;
    void activate(const EventListItem::Target &target, std::size_t row);
    void placeOutputBoxes();
    void dropOutputBoxes(bool all);
    void showHover(QPoint point);
    int contentWidth() const;
    int sidePadding() const;
    int tailHeight() const;
    int measureFooter() const;
    void clampAnchor();
    void moveAnchor(int pixels);
    void userScrolled();
    void applyEvents(const SessionEventListPtr &events, bool keepEnd);
    void showIncomingEvents();
    void arrange();
    void updateScrollBar();
    void runScheduledTailScroll();
    void rebuildStyle();

    std::optional<TextPoint> hitTest(QPoint point);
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
    EntryLayoutCache mCache;

    std::unique_ptr<Content> mContent;
    ListScrollModel mScroll;
    std::vector<Placed> mPlaced;
    bool mSyncingScrollBar = false;
    int mSyncedScrollValue = -1;

    QWidget *mFooter = nullptr;
    bool mFooterShown = false;
    int mFooterHeight = 0;

    SessionEventListPtr mIncoming; // the newest streamed list, waiting for its frame
    QTimer mIncomingFrame;
    QElapsedTimer mLastEventsShown;

    bool mFocusRing = false; // the focus came from the keyboard
    bool mRawText = false;
    bool mStreaming = false;
    std::map<std::size_t, QPointer<ToolOutputBox>> mOutputs; // by row
    std::optional<std::pair<std::size_t, EventListItem::Target>> mPressedTarget; // acted on at release
    QString mHoveredLink;

    bool mFollowTail = true;
    bool mTailScrollScheduled = false;
    bool mTailScrollAfterDrag = false;

    EventListSelection mSelection;
    bool mSelecting = false;
    QPoint mLastMouse;
    QTimer mAutoScroll;
};
