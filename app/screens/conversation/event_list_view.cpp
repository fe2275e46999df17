/*
 * Shows a session's events as a painted list. A new events list updates the rows, then the
 * selection, the scroll anchor and the layout, in that order, because each step reads the one
 * before. The scroll model decides which segments are in view, asking for heights through a small
 * adapter that lays entries out on demand. The resulting placements are what painting, the footer,
 * the scroll bar and accessibility work from. Changes that affect heights tell the model so, then
 * clamp the anchor and arrange again; while the list is hidden both steps do no layout, and
 * showing it catches up.
 */
#include "screens/conversation/event_list_view.h"

#include "screens/conversation/event_list_accessibility.h"
#include "screens/conversation/markdown/markdown_renderer.h"
#include "session/session_event_kinds.h"
#include "session/session_event_texts.h"
#include "theme/maltrove_style.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

// Entries kept laid out: several screens' worth, so that scrolling back and forth does not lay out again.
constexpr std::size_t cachedEntries = 256;
constexpr int bottomPadding = 8;
constexpr int footerSpacing = 4;
constexpr int autoScrollIntervalMs = 30;
constexpr int focusRingWidth = 2;
constexpr qreal focusRingRadius = 8;

} // namespace

// The rows and segments of the list as the scroll model walks them.
class EventListView::Content : public ScrollContent {
public:
    explicit Content(EventListView &view) : mView(view) { }

    std::size_t firstRow() const override { return mView.mFirstRow; }
    std::size_t lastRow() const override { return mView.mLastRow; }
    std::size_t nextRow(std::size_t row) const override { return mView.mRows.nextRow(row); }
    std::size_t previousRow(std::size_t row) const override { return mView.mRows.previousRow(row); }
    // Asking for segments goes through item(), which builds or fetches the entry and prepares it
    // for the current width and style. The model should therefore ask only about rows it needs,
    // since each new one costs a layout.
    int segmentCount(std::size_t row) override { return mView.item(row)->segmentCount(); }
    int segmentHeight(std::size_t row, int segment) override { return mView.item(row)->segmentHeight(segment); }
    int tailHeight() const override { return mView.tailHeight(); }
    std::size_t eventCount() const override { return mView.mRows.eventCount(); }
    std::size_t rowContaining(std::size_t index) const override { return mView.mRows.rowContaining(index); }
    std::size_t rowEnd(std::size_t row) const override { return mView.mRows.rowEnd(row); }

private:
    EventListView &mView;
};

// The scroll model takes a reference to the content adapter, so mContent has to stay declared
// before mScroll in the class. The adapter itself only stores a reference to the view and reads
// nothing during construction.
EventListView::EventListView(QWidget *parent)
    : QAbstractScrollArea(parent),
      mCache(cachedEntries),
      mContent(std::make_unique<Content>(*this)),
      mScroll(*mContent, topPadding)
{
    // Replaces the default viewport first, so that the cursor, fill and mouse tracking set below
    // apply to the widget that stays.
    setViewport(new EventListViewport(this));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("会话事件"));
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    rebuildStyle();

    // Qt emits actionTriggered after moving the slider position but before the value follows it.
    // That gap lets this handler put its own position in place of the bar's step.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
        // Steps and pages move by pixels, as the wheel and the keys do, not by entries.
        const int line = QFontMetrics(mStyle.body).lineSpacing();
        // A page keeps one line of overlap: with a view of 600 pixels and lines of 20 it moves
        // 580. In a view of 30 pixels it still moves a full line, 20, instead of 10.
        const int page = std::max(line, viewport()->height() - line);
        int pixels = 0;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            pixels = 3 * line;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            pixels = -3 * line;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            pixels = page;
            break;
        case QAbstractSlider::SliderPageStepSub:
            pixels = -page;
            break;
        // Other actions, such as dragging the thumb, keep the bar's own position and reach the
        // list through scrollContentsBy.
        default:
            return;
        }
        moveAnchor(pixels);
        mSyncingScrollBar = true;
        // moveAnchor has just computed mSyncedScrollValue from the new anchor. Without writing it
        // back, the bar would go on to apply its own step and scrollContentsBy would move the list
        // a second time.
        verticalScrollBar()->setSliderPosition(mSyncedScrollValue);
        mSyncingScrollBar = false;
        userScrolled();
    });
    mAutoScroll.setInterval(autoScrollIntervalMs);
    connect(&mAutoScroll, &QTimer::timeout, this, &EventListView::autoScrollStep);
    mIncomingFrame.setSingleShot(true);
    connect(&mIncomingFrame, &QTimer::timeout, this, &EventListView::showIncomingEvents);
    // Find searches the text as shown, through rowText, so that its matches fit what is painted
    // and selected.
    mSearch.setTextSource([this](const DisplayedEvents &, std::size_t row) { return rowText(row); });
    viewport()->setMouseTracking(true);
}

// Defaulted here and not in the header, because the unique_ptr needs the complete Content type to
// delete it.
EventListView::~EventListView() = default;

// Makes the style but arranges nothing; changeEvent does that afterwards, and after construction
// the first showEvent does. Each style carries a new generation number, starting at 1 for the one
// built in the constructor.
void EventListView::rebuildStyle()
{
    mStyle = EventListStyle::fromTheme(currentTheme(), ++mStyleGeneration);
    mScroll.contentChanged();
}

void EventListView::setCompact(bool compact)
{
    if (compact == mCompact)
        return;
    mCompact = compact;
    // The side padding changes the content width, so heights known so far no longer hold: in a
    // viewport 400 wide the entries get 384 pixels when compact and 368 otherwise.
    mScroll.contentChanged();
    arrange();
}

int EventListView::sidePadding() const
{
    return mCompact ? 8 : 16;
}

int EventListView::contentWidth() const
{
    // Layout needs a positive width. A viewport 20 pixels wide would otherwise give 20 - 32 = -12.
    return std::max(1, viewport()->width() - 2 * sidePadding());
}

// ---- Content ----

void EventListView::setEvents(const SessionEventListPtr &events)
{
    // A streamed list still waiting for its frame is dropped, or the timer would later put it in
    // place of the list set here.
    mIncomingFrame.stop();
    mIncoming = nullptr;
    applyEvents(events, false);
}

void EventListView::followEvents(const SessionEventListPtr &events)
{
    // Overwrites any list still waiting, and a running timer is not restarted. A stream faster
    // than the interval therefore still gets its frames instead of pushing them back forever.
    mIncoming = events;
    if (mIncomingFrame.isActive())
        return;
    // With an interval of 50 ms, a list arriving 20 ms after the last one shown waits 30 ms, and
    // one arriving after 50 ms or more is shown at once. A hidden list takes it at once too, since
    // nothing is laid out.
    const auto sinceShown = std::chrono::milliseconds(mLastEventsShown.isValid() ? mLastEventsShown.elapsed() : 0);
    if (!isVisible() || !mLastEventsShown.isValid() || sinceShown >= streamFrameInterval)
        showIncomingEvents();
    else
        mIncomingFrame.start(streamFrameInterval - sinceShown);
}

void EventListView::showIncomingEvents()
{
    if (!mIncoming)
        return;
    // Taken out before it is applied, so eventsPending() is already false for anyone called from
    // applyEvents, such as a receiver of findResultsChanged.
    const SessionEventListPtr events = std::exchange(mIncoming, nullptr);
    // Decided before the list changes, from the follow state as it was last measured; new entries
    // below the view would make a fresh measurement say the list had left its end.
    const bool keepEnd = mFollowTail && !mSelecting && isVisible();
    applyEvents(events, keepEnd);
    // The text under a selecting hand does not move away; the jump waits for the release. A hidden list
    // jumps once it is painted again.
    if (mFollowTail && mSelecting)
        mTailScrollAfterDrag = true;
    else if (mFollowTail && !keepEnd)
        scheduleTailScroll();
}

void EventListView::applyEvents(const SessionEventListPtr &events, bool keepEnd)
{
    // Compares the pointers, not the contents: the same list object again changes nothing and does
    // not restart the frame clock.
    if (events == mRows.events())
        return;
    mLastEventsShown.start();
    // Gives how much the new list has in common with the old one. Zero resets the position and the
    // selection, and the search later receives the same number.
    const std::size_t shared = mRows.setEvents(events);
    // Nothing shared: another session, or the list read again from the start.
    const bool reset = shared == 0;
    ++mEventsVersion;
    // Refreshed before anything uses the scroll model, which walks the rows between these two; old
    // values could name rows that no longer exist.
    mFirstRow = mRows.firstRow();
    mLastRow = mRows.lastRow();
    mScroll.setViewHeight(viewport()->height());
    mScroll.contentChanged();

    // Rows are identified by the index of their first event, so a selection can stay only while
    // the rows it refers to still start entries.
    if (reset || !mSelection.survives([&](std::size_t row) { return mRows.isRowStart(row); }))
        mSelection.clear();
    dropOutputBoxes(reset);

    // Example: the anchor is row 12 and its event now belongs to the entry starting at 10, so the
    // anchor becomes the top of row 10. If the new list holds only 12 events, index 12 is past the
    // end and the anchor goes to the tail.
    ListPosition anchor = mScroll.anchor();
    if (reset) {
        // A list that follows its end starts there (a position in the tail settles at the end once laid
        // out).
        anchor = mFollowTail ? ListPosition{} : mScroll.topPosition();
    } else if (anchor.row != ListPosition::tailRow && !mRows.isRowStart(anchor.row)) {
        // The entry at the top merged into the one before it, is no longer shown, or is gone.
        anchor = anchor.row >= mRows.eventCount() ? ListPosition{} : ListPosition{mRows.rowContaining(anchor.row), 0, 0};
    }
    mScroll.setAnchor(anchor);
    // Following the end, the new entries come into view in the same frame that lays them out.
    if (keepEnd)
        mScroll.setAnchor(mScroll.bottomPosition());
    // Clamped only now, because the anchor chosen above may leave the view past the content's end.
    clampAnchor();
    arrange();
    notifyAccessibility();
    if (mSearch.active()) {
        mSearch.eventsChanged(mRows, shared);
        Q_EMIT findResultsChanged();
    }
}

// Returns the entry laid out for the current width and style. A held entry is reused only if it
// was made from the same member payloads with the same rendering; otherwise a new one is built.
// The cache owns it, and arrange() may trim it, so the pointer must not be kept beyond that.
EventListItem *EventListView::item(std::size_t row)
{
    const EntryRendering rendering = renderingFor(row);
    EventListItem *found = mCache.obtain(
        row, mEventsVersion, [&](const EventListItem &held) { return held.isFor(rowMembers(row), rendering); },
        [&] { return std::make_unique<EventListItem>(mRows.entry(row), rowMembers(row), rendering); });
    found->prepare(contentWidth(), mStyle);
    const auto output = mOutputs.find(row);
    // Set on each call, not just when a box opens, so a folded box gives its space back. The box
    // pointer turns null when the box is deleted, which counts as height 0.
    found->setExpansionHeight(output != mOutputs.end() && output->second ? output->second->heightFor(contentWidth()) : 0);
    return found;
}

EntryRendering EventListView::renderingFor(std::size_t row) const
{
    // Only the last row can be streaming. When a new row follows it, the old last row asks for a
    // different rendering and its held layout no longer matches.
    return EntryRendering{!mRawText, mStreaming && row == mLastRow};
}

void EventListView::setRawText(bool raw)
{
    if (raw == mRawText)
        return;
    mRawText = raw;
    renderingChanged();
}

void EventListView::setStreaming(bool streaming)
{
    if (streaming == mStreaming)
        return;
    mStreaming = streaming;
    renderingChanged();
}

// Switching between raw and rendered text changes the characters an entry shows, so selected
// positions and found matches would point at the wrong places. The selection is dropped and the
// search is run again.
void EventListView::renderingChanged()
{
    ++mEventsVersion;
    mSelection.clear();
    mScroll.contentChanged();
    clampAnchor();
    arrange();
    if (mSearch.active()) {
        // The needle is kept in a copy because the next call clears it. Setting it anew makes the
        // search start over on the text as now shown, with the row at the top of the view passed
        // along, or the event count when the tail is there.
        const QString needle = mSearch.needle();
        mSearch.setNeedle(QString(), mRows);
        const std::size_t top = mScroll.anchor().row;
        mSearch.setNeedle(needle, mRows, top == ListPosition::tailRow ? mRows.eventCount() : top);
        Q_EMIT findResultsChanged();
    }
}

// Collects the payloads of all events merged into the row. item() and rowText() compare them with
// those of a held entry to tell whether it is still current.
std::vector<JsonPtr> EventListView::rowMembers(std::size_t row) const
{
    std::vector<JsonPtr> members;
    mRows.forEachMember(row, [&](std::size_t index) { members.push_back((*mRows.events())[index].payload); });
    return members;
}

QString EventListView::rowText(std::size_t row) const
{
    const EntryRendering rendering = renderingFor(row);
    // Only peeks at the cache and never lays an entry out, so searching or copying many rows does
    // not build items for them. The fallback below has to yield the same text as a laid out item,
    // since selection and find use positions in it.
    if (const EventListItem *held =
            mCache.peek(row, mEventsVersion, [&](const EventListItem &item) { return item.isFor(rowMembers(row), rendering); }))
        return held->text();
    const SessionEventItem entry = mRows.entry(row);
    const QString text = sessionEventDisplayText(entry);
    if (!rendering.markdown || entry.kind != SessionEventKinds::assistantMessage)
        return text;
    return (rendering.streaming ? renderStreamingMarkdown(text) : renderMarkdown(text)).text;
}

QString EventListView::accessibleText(std::size_t row) const
{
    const std::optional<QString> header = sessionEventHeaderText(mRows.entry(row));
    const QString text = rowText(row);
    return header ? *header + QLatin1Char('\n') + text : text;
}

// ---- Geometry ----

int EventListView::measureFooter() const
{
    // A hidden footer measures 0, so showing or hiding it counts as a change of height in
    // footerChanged().
    if (!mFooter || !mFooterShown)
        return 0;
    return mFooter->hasHeightForWidth() ? mFooter->heightForWidth(contentWidth()) : mFooter->sizeHint().height();
}

int EventListView::tailHeight() const
{
    // With a footer of 20 pixels the tail is 4 + 20 + 8 = 32 high below entries, and 8 more, 40,
    // in an empty list, where no first entry brings the top padding. Without a footer below
    // entries just the 8 at the bottom remain.
    return (mFirstRow == DisplayedEvents::none ? topPadding : 0)
        + (mFooter && mFooterShown ? footerSpacing + mFooterHeight : 0) + bottomPadding;
}

int EventListView::distanceBelowView(int limit)
{
    mScroll.setViewHeight(viewport()->height());
    return mScroll.distanceBelowView(limit);
}

void EventListView::clampAnchor()
{
    // Clamping needs the heights of entries and would lay them out. A hidden list keeps its anchor
    // as it is until showEvent clamps it.
    if (!isVisible())
        return;
    mScroll.setViewHeight(viewport()->height());
    mScroll.clampAnchor();
}

void EventListView::moveAnchor(int pixels)
{
    mScroll.setViewHeight(viewport()->height());
    mScroll.moveAnchor(pixels);
    arrange();
}

void EventListView::userScrolled()
{
    syncTailFollowState();
}

void EventListView::scrollByPixels(int pixels)
{
    moveAnchor(pixels);
    userScrolled();
}

// In a list short enough to have at most followDistance pixels below the view, going to the start
// still leaves it following its end.
void EventListView::scrollToStart()
{
    mScroll.setAnchor(mScroll.topPosition());
    clampAnchor();
    arrange();
    userScrolled();
}

void EventListView::scrollToEnd()
{
    mScroll.setViewHeight(viewport()->height());
    mScroll.setAnchor(mScroll.bottomPosition());
    arrange();
    userScrolled();
}

// Rebuilds everything that depends on the anchor: the placements, the footer's geometry, the
// output boxes and the scroll bar. Code that moves the anchor must call it before mPlaced is read
// again.
void EventListView::arrange()
{
    // Cleared even when hidden, because the placements hold plain pointers to cached entries that
    // may since have been replaced.
    mPlaced.clear();
    if (!isVisible())
        return;
    mScroll.setViewHeight(viewport()->height());
    std::optional<int> tailY;
    for (const ListScrollModel::Placed &placed : mScroll.place()) {
        const bool tail = placed.row == ListPosition::tailRow;
        mPlaced.push_back(Placed{placed.row, placed.segment, placed.y, placed.height, tail ? nullptr : item(placed.row)});
        if (tail)
            tailY = placed.y;
    }
    if (mFooter && mFooterShown) {
        const int view = viewport()->height();
        // With the tail at y 500 the footer starts at 504, or at 508 in an empty list. When the
        // tail is out of view, the footer is put at the viewport's bottom edge, where nothing of
        // it shows, and its visibility stays untouched.
        const int top = tailY ? *tailY + (mFirstRow == DisplayedEvents::none ? topPadding : footerSpacing) : view;
        mFooter->setGeometry(sidePadding(), top, contentWidth(), mFooterHeight);
    }
    placeOutputBoxes();
    // Entries on screen were used last; should the screen hold more than the cache, they stay.
    mCache.trim([&](std::size_t row) {
        // mPlaced points into the cache, so trimming a row on screen would leave paintEvent with a
        // dangling pointer.
        return std::any_of(mPlaced.begin(), mPlaced.end(), [&](const Placed &placed) { return placed.row == row; });
    });
    updateScrollBar();
    viewport()->update();
}

// ---- Scroll bar ----

void EventListView::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    const ListScrollModel::ScrollBarState state = mScroll.scrollBarState();
    // Stored before the bar is touched: setRange and setValue can change the value and call
    // scrollContentsBy, which must recognise these changes as the list's own.
    mSyncedScrollValue = state.value;
    mSyncingScrollBar = true;
    bar->setRange(0, state.maximum);
    bar->setPageStep(state.pageStep);
    // A thumb being dragged stays where the hand holds it.
    if (!bar->isSliderDown())
        bar->setValue(mSyncedScrollValue);
    mSyncingScrollBar = false;
}

// Ignores the deltas and reads the bar's value, which stands for a place among the entries and not
// for pixels.
void EventListView::scrollContentsBy(int, int)
{
    const int value = verticalScrollBar()->value();
    if (mSyncingScrollBar || value == mSyncedScrollValue)
        return;
    mScroll.setViewHeight(viewport()->height());
    // The end of the range goes straight to the bottom position, so a thumb pulled all the way
    // down shows the very end.
    mScroll.setAnchor(value >= verticalScrollBar()->maximum() ? mScroll.bottomPosition() : mScroll.positionOf(value));
    clampAnchor();
    arrange();
    userScrolled();
}

// ---- Tail following ----

void EventListView::syncTailFollowState()
{
    // Without a size the position cannot be measured, which counts as not following.
    if (viewport()->height() <= 0) {
        // resizeEvent moves to the end only while this flag is set, so a list measured at zero
        // height does not jump there when it gets its size.
        mFollowTail = false;
        return;
    }
    // With 40 pixels left below the view the list goes on following; with 65 or more it stops. The
    // limit lets the measurement end early, however long the list is.
    mFollowTail = distanceBelowView(followDistance) <= followDistance;
}

void EventListView::scheduleTailScroll()
{
    if (mTailScrollScheduled)
        return;
    // Further requests before the jump merge into this one. The repaint asked for here is what
    // gets the jump posted, so a list that is not painted keeps it waiting.
    mTailScrollScheduled = true;
    viewport()->update();
}

void EventListView::runScheduledTailScroll()
{
    // Several paints can each post a call before the first one runs; the later ones end here.
    if (!mTailScrollScheduled)
        return;
    mTailScrollScheduled = false;
    if (!isVisible() || !mFollowTail)
        return;
    if (mSelecting) {
        // The text under a selecting hand does not move away; the jump waits for the release.
        mTailScrollAfterDrag = true;
        return;
    }
    mScroll.setViewHeight(viewport()->height());
    const ListPosition bottom = mScroll.bottomPosition();
    // Already at the end, so there is no need to arrange and repaint.
    if (bottom == mScroll.anchor())
        return;
    mScroll.setAnchor(bottom);
    arrange();
    userScrolled();
}

// ---- Painting ----

void EventListView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const m3::ColorScheme &scheme = currentTheme().colorScheme;
    const QRect dirty = event->rect();
    for (const Placed &placed : mPlaced) {
        // The tail has no item and draws nothing here. QRect::bottom() is the last row of pixels
        // inside, hence the + 1: for a dirty area from 0 with height 100 it is 99, and a segment
        // at y 100 is skipped.
        if (!placed.item || placed.y + placed.height <= dirty.top() || placed.y >= dirty.bottom() + 1)
            continue;
        // The first segment of the first entry includes the padding above it, so its content is
        // drawn 8 pixels below its placed y.
        const int inset = placed.segment == 0 && placed.row == mFirstRow ? topPadding : 0;
        const QPoint origin(sidePadding(), placed.y + inset);
        const TextSpan selected = mSelection.spanIn(placed.row, placed.item->text().size());
        placed.item->paintSegment(painter, placed.segment, origin, selected, highlightsIn(placed.row), dirty);
    }
    if (focusIndicatorShown()) {
        // Inside the viewport, so that no neighbour paints over it; rounded like the panel's fields.
        const int width = focusRingWidth;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(qcolor(scheme.secondary), width));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path. Moving the path in by half the width, 1 pixel, keeps the
        // whole 2 pixel ring inside the viewport.
        painter.drawRoundedRect(QRectF(viewport()->rect()).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0),
                                focusRingRadius, focusRingRadius);
    }
    if (mTailScrollScheduled) {
        // The jump to the end comes after this frame is on screen.
        QMetaObject::invokeMethod(this, &EventListView::runScheduledTailScroll, Qt::QueuedConnection);
    }
}

void EventListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Measured before the scroll model is asked for anything: the footer's height can depend on
    // the new width, and it is part of the tail height from which the bottom position follows.
    mFooterHeight = measureFooter();
    mScroll.setViewHeight(viewport()->height());
    mScroll.contentChanged();
    // A list that follows its end keeps it in view when the view changes size.
    if (mFollowTail && isVisible())
        mScroll.setAnchor(mScroll.bottomPosition());
    clampAnchor();
    arrange();
}

void EventListView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        rebuildStyle();
        mFooterHeight = measureFooter();
        clampAnchor();
        arrange();
    }
    QAbstractScrollArea::changeEvent(event);
}

void EventListView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // Nothing is laid out while the list is hidden; it catches up here.
    mFooterHeight = measureFooter();
    // Width, style or events may have changed while hidden, so known heights are discarded before
    // clamping. The widget already counts as visible here, which lets clampAnchor and arrange do
    // their work.
    mScroll.contentChanged();
    clampAnchor();
    arrange();
}

void EventListView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // A click means the reader is at the text already; a ring there would only get in the way. Coming
    // back to the window, or from a menu, keeps what there was.
    if (event->reason() == Qt::MouseFocusReason)
        mFocusRing = false;
    else if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        mFocusRing = true;
    viewport()->update();
}

void EventListView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // Mirrors focusInEvent: switching windows or opening a menu leaves the flag alone, so the ring
    // returns with the focus.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        mFocusRing = false;
    viewport()->update();
}

bool EventListView::eventFilter(QObject *watched, QEvent *event)
{
    // The footer asks for another size (new text, another font): entries stay as they are laid out.
    if (watched == mFooter && event->type() == QEvent::LayoutRequest)
        footerChanged();
    return QAbstractScrollArea::eventFilter(watched, event);
}

// ---- Footer ----

void EventListView::setFooter(QWidget *footer)
{
    // The footer must not be null. It becomes a child of the viewport, which then owns it and in
    // whose coordinates arrange() places it.
    mFooter = footer;
    mFooter->setParent(viewport());
    // Has to follow setParent, which hides a widget.
    mFooter->setVisible(mFooterShown);
    mFooter->installEventFilter(this);
    footerChanged();
}

void EventListView::setFooterShown(bool shown)
{
    if (shown == mFooterShown)
        return;
    mFooterShown = shown;
    if (mFooter)
        mFooter->setVisible(shown);
    footerChanged();
}

void EventListView::footerChanged()
{
    const int height = measureFooter();
    // Layout requests often leave the height as it was; stopping here spares a new arrangement for
    // each change of the footer's text.
    if (height == mFooterHeight)
        return;
    mFooterHeight = height;
    mScroll.contentChanged();
    clampAnchor();
    arrange();
}

// ---- Accessibility ----

std::vector<EventListView::VisibleRow> EventListView::visibleRows() const
{
    std::vector<VisibleRow> rows;
    for (const Placed &placed : mPlaced) {
        if (!placed.item || placed.y >= viewport()->height())
            continue;
        const QRect rect(sidePadding(), placed.y, contentWidth(), placed.height);
        // Segments of an entry follow each other in mPlaced, so comparing with the last row is
        // enough. A header at y 0 with height 20 and a block at 20 with height 60 become one
        // rectangle 80 high.
        if (!rows.empty() && rows.back().row == placed.row)
            rows.back().rect |= rect;
        else
            rows.push_back(VisibleRow{placed.row, rect});
    }
    return rows;
}

QRect EventListView::rowRect(std::size_t row) const
{
    for (const VisibleRow &visible : visibleRows()) {
        if (visible.row == row)
            return visible.rect;
    }
    // An entry that is not on screen has an empty rectangle.
    return {};
}

void EventListView::notifyAccessibility()
{
    if (!QAccessible::isActive())
        return;
    // Sent after arrange(), so that a tool asking for the visible rows in response gets the new
    // ones.
    QAccessibleEvent event(viewport(), QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}
