#include "screens/conversation/event_list_view.h"

#include "screens/conversation/event_list_accessibility.h"
#include "screens/conversation/markdown/markdown_renderer.h"
#include "session/event_compaction.h"
#include "session/session_event_kinds.h"
#include "session/session_event_texts.h"
#include "theme/maltrove_style.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Entries kept laid out: several screens' worth, so that scrolling back and forth does not lay out again.
constexpr std::size_t cachedEntries = 256;
constexpr int topPadding = 8;
constexpr int bottomPadding = 8;
constexpr int footerSpacing = 4;
constexpr int autoScrollIntervalMs = 30;
constexpr int focusRingWidth = 2;
constexpr qreal focusRingRadius = 8;

QString copyMenuText()
{
    return QStringLiteral("复制");
}

// The first tool output event's text of a row; entries are read whole here only when they are not laid
// out, so this stays cheap.
std::optional<QString> itemIdOf(const SessionEventItem &entry)
{
    return payloadString(entry.payloadValue());
}

} // namespace

// The rows and segments of the list as the scroll model walks them.
class EventListView::Content : public ScrollContent {
public:
    explicit Content(EventListView &view) : mView(view) { }

    std::size_t firstRow() const override { return mView.mFirstRow; }
    std::size_t lastRow() const override { return mView.mLastRow; }
    std::size_t nextRow(std::size_t row) const override { return mView.mRows.nextRow(row); }
    std::size_t previousRow(std::size_t row) const override { return mView.mRows.previousRow(row); }
    int segmentCount(std::size_t row) override { return mView.item(row)->segmentCount(); }
    int segmentHeight(std::size_t row, int segment) override { return mView.item(row)->segmentHeight(segment); }
    int tailHeight() const override { return mView.tailHeight(); }
    std::size_t eventCount() const override { return mView.mRows.eventCount(); }
    std::size_t rowContaining(std::size_t index) const override { return mView.mRows.rowContaining(index); }
    std::size_t rowEnd(std::size_t row) const override { return mView.mRows.rowEnd(row); }

private:
    EventListView &mView;
};

EventListView::EventListView(QWidget *parent)
    : QAbstractScrollArea(parent),
      mCache(cachedEntries),
      mContent(std::make_unique<Content>(*this)),
      mScroll(*mContent, topPadding)
{
    setViewport(new EventListViewport(this));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("会话事件"));
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    rebuildStyle();

    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
        // Steps and pages move by pixels, as the wheel and the keys do, not by entries.
        const int line = QFontMetrics(mStyle.body).lineSpacing();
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
        default:
            return;
        }
        moveAnchor(pixels);
        mSyncingScrollBar = true;
        verticalScrollBar()->setSliderPosition(mSyncedScrollValue);
        mSyncingScrollBar = false;
        userScrolled();
    });
    mAutoScroll.setInterval(autoScrollIntervalMs);
    connect(&mAutoScroll, &QTimer::timeout, this, &EventListView::autoScrollStep);
    mIncomingFrame.setSingleShot(true);
    connect(&mIncomingFrame, &QTimer::timeout, this, &EventListView::showIncomingEvents);
    mSearch.setTextSource([this](const DisplayedEvents &, std::size_t row) { return rowText(row); });
    viewport()->setMouseTracking(true);
}

EventListView::~EventListView() = default;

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
    mScroll.contentChanged();
    arrange();
}

int EventListView::sidePadding() const
{
    return mCompact ? 8 : 16;
}

int EventListView::contentWidth() const
{
    return std::max(1, viewport()->width() - 2 * sidePadding());
}

// ---- Content ----

void EventListView::setEvents(const SessionEventListPtr &events)
{
    mIncomingFrame.stop();
    mIncoming = nullptr;
    applyEvents(events, false);
}

void EventListView::followEvents(const SessionEventListPtr &events)
{
    mIncoming = events;
    if (mIncomingFrame.isActive())
        return;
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
    const SessionEventListPtr events = std::exchange(mIncoming, nullptr);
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
    if (events == mRows.events())
        return;
    mLastEventsShown.start();
    const std::size_t shared = mRows.setEvents(events);
    // Nothing shared: another session, or the list read again from the start.
    const bool reset = shared == 0;
    ++mEventsVersion;
    mFirstRow = mRows.firstRow();
    mLastRow = mRows.lastRow();
    mScroll.setViewHeight(viewport()->height());
    mScroll.contentChanged();

    if (reset || !mSelection.survives([&](std::size_t row) { return mRows.isRowStart(row); }))
        mSelection.clear();
    dropOutputBoxes(reset);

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
    clampAnchor();
    arrange();
    notifyAccessibility();
    if (mSearch.active()) {
        mSearch.eventsChanged(mRows, shared);
        Q_EMIT findResultsChanged();
    }
}

EventListItem *EventListView::item(std::size_t row)
{
    const EntryRendering rendering = renderingFor(row);
    EventListItem *found = mCache.obtain(
        row, mEventsVersion, [&](const EventListItem &held) { return held.isFor(rowMembers(row), rendering); },
        [&] { return std::make_unique<EventListItem>(mRows.entry(row), rowMembers(row), rendering); });
    found->prepare(contentWidth(), mStyle);
    const auto output = mOutputs.find(row);
    found->setExpansionHeight(output != mOutputs.end() && output->second ? output->second->heightFor(contentWidth()) : 0);
    return found;
}

EntryRendering EventListView::renderingFor(std::size_t row) const
{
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

void EventListView::renderingChanged()
{
    ++mEventsVersion;
    mSelection.clear();
    mScroll.contentChanged();
    clampAnchor();
    arrange();
    if (mSearch.active()) {
        const QString needle = mSearch.needle();
        mSearch.setNeedle(QString(), mRows);
        const std::size_t top = mScroll.anchor().row;
        mSearch.setNeedle(needle, mRows, top == ListPosition::tailRow ? mRows.eventCount() : top);
        Q_EMIT findResultsChanged();
    }
}

std::vector<JsonPtr> EventListView::rowMembers(std::size_t row) const
{
    std::vector<JsonPtr> members;
    mRows.forEachMember(row, [&](std::size_t index) { members.push_back((*mRows.events())[index].payload); });
    return members;
}

QString EventListView::rowText(std::size_t row) const
{
    const EntryRendering rendering = renderingFor(row);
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
    if (!mFooter || !mFooterShown)
        return 0;
    return mFooter->hasHeightForWidth() ? mFooter->heightForWidth(contentWidth()) : mFooter->sizeHint().height();
}

int EventListView::tailHeight() const
{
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

void EventListView::arrange()
{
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
        const int top = tailY ? *tailY + (mFirstRow == DisplayedEvents::none ? topPadding : footerSpacing) : view;
        mFooter->setGeometry(sidePadding(), top, contentWidth(), mFooterHeight);
    }
    placeOutputBoxes();
    // Entries on screen were used last; should the screen hold more than the cache, they stay.
    mCache.trim([&](std::size_t row) {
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
    mSyncedScrollValue = state.value;
    mSyncingScrollBar = true;
    bar->setRange(0, state.maximum);
    bar->setPageStep(state.pageStep);
    // A thumb being dragged stays where the hand holds it.
    if (!bar->isSliderDown())
        bar->setValue(mSyncedScrollValue);
    mSyncingScrollBar = false;
}

void EventListView::scrollContentsBy(int, int)
{
    const int value = verticalScrollBar()->value();
    if (mSyncingScrollBar || value == mSyncedScrollValue)
        return;
    mScroll.setViewHeight(viewport()->height());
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
        mFollowTail = false;
        return;
    }
    mFollowTail = distanceBelowView(followDistance) <= followDistance;
}

void EventListView::scheduleTailScroll()
{
    if (mTailScrollScheduled)
        return;
    mTailScrollScheduled = true;
    viewport()->update();
}

void EventListView::runScheduledTailScroll()
{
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
        if (!placed.item || placed.y + placed.height <= dirty.top() || placed.y >= dirty.bottom() + 1)
            continue;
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
    mFooter = footer;
    mFooter->setParent(viewport());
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
    if (height == mFooterHeight)
        return;
    mFooterHeight = height;
    mScroll.contentChanged();
    clampAnchor();
    arrange();
}

// ---- Input ----

void EventListView::wheelEvent(QWheelEvent *event)
{
    // Sideways (or with Shift) over a code block, the block scrolls along its long lines.
    const QPoint sideways = event->pixelDelta().isNull() ? event->angleDelta() / 4 : event->pixelDelta();
    const int horizontal = event->modifiers() & Qt::ShiftModifier ? sideways.y() : sideways.x();
    if (horizontal != 0) {
        const EventListItem::Target target = targetAt(event->position().toPoint());
        const std::optional<Placed> placed = placedAt(event->position().toPoint());
        if (target.codeBlock >= 0 && placed && placed->item->scrollCode(target.codeBlock, -horizontal)) {
            viewport()->update();
            event->accept();
            return;
        }
        if (event->modifiers() & Qt::ShiftModifier) {
            event->ignore();
            return;
        }
    }
    int pixels = 0;
    if (!event->pixelDelta().isNull()) {
        pixels = -event->pixelDelta().y();
    } else {
        const int line = QFontMetrics(mStyle.body).lineSpacing();
        pixels = -event->angleDelta().y() * QApplication::wheelScrollLines() * line / 120;
    }
    if (pixels == 0) {
        event->ignore();
        return;
    }
    scrollByPixels(pixels);
    event->accept();
}

void EventListView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const int line = QFontMetrics(mStyle.body).lineSpacing();
    const int page = std::max(line, viewport()->height() - line);
    switch (event->key()) {
    case Qt::Key_PageDown:
        scrollByPixels(page);
        return;
    case Qt::Key_PageUp:
        scrollByPixels(-page);
        return;
    case Qt::Key_Down:
        scrollByPixels(line);
        return;
    case Qt::Key_Up:
        scrollByPixels(-line);
        return;
    case Qt::Key_Home:
        scrollToStart();
        return;
    case Qt::Key_End:
        scrollToEnd();
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

// ---- Find ----

void EventListView::setFindText(const QString &text)
{
    if (text == mSearch.needle())
        return;
    // The first match from the entry at the top of the view on, as a reader expects.
    const std::size_t top = mScroll.anchor().row;
    mSearch.setNeedle(text, mRows, top == ListPosition::tailRow ? mRows.eventCount() : top);
    revealCurrentMatch();
    viewport()->update();
    Q_EMIT findResultsChanged();
}

void EventListView::findNext()
{
    mSearch.next();
    revealCurrentMatch();
    viewport()->update();
    Q_EMIT findResultsChanged();
}

void EventListView::findPrevious()
{
    mSearch.previous();
    revealCurrentMatch();
    viewport()->update();
    Q_EMIT findResultsChanged();
}

std::vector<TextHighlight> EventListView::highlightsIn(std::size_t row) const
{
    std::vector<TextHighlight> highlights;
    if (!mSearch.active())
        return highlights;
    const std::optional<std::size_t> current = mSearch.current();
    const EventSearch::Match *currentMatch = current ? &mSearch.matches()[*current] : nullptr;
    for (const EventSearch::Match &match : mSearch.matchesIn(row))
        highlights.push_back(TextHighlight{{match.start, match.start + match.length}, &match == currentMatch});
    return highlights;
}

void EventListView::revealCurrentMatch()
{
    const std::optional<std::size_t> current = mSearch.current();
    if (!current || !isVisible())
        return;
    const EventSearch::Match &match = mSearch.matches()[*current];
    EventListItem *entry = item(match.row);
    const int segment = entry->segmentOf(match.start);
    const int inset = segment == 0 && match.row == mFirstRow ? topPadding : 0;
    const int top = inset + entry->lineTop(match.start);
    const int lineHeight = QFontMetrics(mStyle.body).lineSpacing();
    for (const Placed &placed : mPlaced) {
        // Already in full view: the list stays where the reader has it.
        if (placed.row == match.row && placed.segment == segment && placed.y + top >= 0
            && placed.y + top + lineHeight <= viewport()->height())
            return;
    }
    // A third of the way down, with what leads up to it above.
    mScroll.setAnchor(ListPosition{match.row, segment, 0});
    moveAnchor(top - viewport()->height() / 3);
    userScrolled();
}

// ---- Selection ----

std::optional<TextPoint> EventListView::hitTest(QPoint point)
{
    if (mPlaced.empty())
        return std::nullopt;
    const Placed *hit = &mPlaced.front();
    for (const Placed &placed : mPlaced) {
        if (point.y() >= placed.y)
            hit = &placed;
    }
    if (!hit->item) {
        // Past the last entry: the end of its text.
        if (mLastRow == DisplayedEvents::none)
            return std::nullopt;
        return TextPoint{mLastRow, item(mLastRow)->text().size()};
    }
    const int inset = hit->segment == 0 && hit->row == mFirstRow ? topPadding : 0;
    const QPoint inSegment(point.x() - sidePadding(), std::max(0, point.y() - hit->y - inset));
    return TextPoint{hit->row, hit->item->offsetAt(hit->segment, inSegment)};
}

bool EventListView::hasSelection() const
{
    return mSelection.active();
}

QString EventListView::selectedText() const
{
    if (!hasSelection())
        return QString();
    const auto [start, end] = mSelection.ordered();
    QStringList parts;
    for (std::size_t row = start.row; row != DisplayedEvents::none && row <= end.row; row = mRows.nextRow(row)) {
        const QString text = rowText(row);
        const TextSpan span = mSelection.spanIn(row, text.size());
        parts << text.mid(span.start, span.end - span.start);
    }
    // Entries are separated by a blank line.
    return parts.join(QStringLiteral("\n\n"));
}

void EventListView::selectAll()
{
    if (mFirstRow == DisplayedEvents::none)
        return;
    mSelection.select(TextPoint{mFirstRow, 0}, TextPoint{mLastRow, rowText(mLastRow).size()});
    viewport()->update();
}

void EventListView::clearSelection()
{
    mSelection.clear();
    viewport()->update();
}

void EventListView::copySelection() const
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void EventListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    if (std::exchange(mFocusRing, false))
        viewport()->update();
    mPressedTarget.reset();
    if (const std::optional<Placed> placed = placedAt(event->position().toPoint()); placed && placed->item) {
        const EventListItem::Target target = targetAt(event->position().toPoint());
        if (target.kind == EventListItem::Target::Kind::copyCode
            || target.kind == EventListItem::Target::Kind::toggleOutput) {
            // Buttons act on release, and select nothing.
            mPressedTarget = std::pair(placed->row, target);
            return;
        }
        if (target.kind == EventListItem::Target::Kind::link)
            mPressedTarget = std::pair(placed->row, target);
    }
    const std::optional<TextPoint> point = hitTest(event->position().toPoint());
    if (!point) {
        clearSelection();
        return;
    }
    mSelection.press(*point, event->modifiers() & Qt::ShiftModifier);
    mSelecting = true;
    mLastMouse = event->position().toPoint();
    viewport()->update();
}

void EventListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const std::optional<TextPoint> point = hitTest(event->position().toPoint());
    if (!point)
        return;
    const TextSpan word = item(point->row)->wordAt(point->offset);
    mSelection.pressWord(TextPoint{point->row, word.start}, TextPoint{point->row, word.end});
    mSelecting = true;
    viewport()->update();
}

void EventListView::extendSelectionTo(QPoint position)
{
    const QPoint clamped(position.x(), std::clamp(position.y(), 0, std::max(0, viewport()->height() - 1)));
    const std::optional<TextPoint> point = hitTest(clamped);
    if (!point)
        return;
    const TextSpan word = mSelection.extendsByWords() ? item(point->row)->wordAt(point->offset) : TextSpan{};
    mSelection.extendTo(*point, word);
    viewport()->update();
}

void EventListView::mouseMoveEvent(QMouseEvent *event)
{
    if (!mSelecting || !(event->buttons() & Qt::LeftButton)) {
        showHover(event->position().toPoint());
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    mLastMouse = event->position().toPoint();
    extendSelectionTo(mLastMouse);
    const bool outside = mLastMouse.y() < 0 || mLastMouse.y() >= viewport()->height();
    if (outside && !mAutoScroll.isActive())
        mAutoScroll.start();
    else if (!outside)
        mAutoScroll.stop();
}

void EventListView::autoScrollStep()
{
    // Faster the further the pointer is past the edge.
    const int past = mLastMouse.y() < 0 ? mLastMouse.y() : mLastMouse.y() - viewport()->height() + 1;
    if (!mSelecting || past == 0) {
        mAutoScroll.stop();
        return;
    }
    scrollByPixels(std::clamp(past, -120, 120));
    extendSelectionTo(mLastMouse);
}

void EventListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !mSelecting && mPressedTarget) {
        const auto [row, target] = *std::exchange(mPressedTarget, std::nullopt);
        const EventListItem::Target released = targetAt(event->position().toPoint());
        if (released.kind == target.kind && released.codeBlock == target.codeBlock)
            activate(target, row);
        return;
    }
    if (event->button() != Qt::LeftButton || !mSelecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    mSelecting = false;
    mAutoScroll.stop();
    // A click on a link (not a drag from it) opens it.
    if (mPressedTarget && !hasSelection()) {
        const auto [row, target] = *std::exchange(mPressedTarget, std::nullopt);
        const EventListItem::Target released = targetAt(event->position().toPoint());
        if (released.kind == target.kind && released.link == target.link)
            activate(target, row);
    }
    mPressedTarget.reset();
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
    if (mTailScrollAfterDrag) {
        mTailScrollAfterDrag = false;
        scheduleTailScroll();
    }
}

void EventListView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(copyMenuText());
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(hasSelection());
    connect(copy, &QAction::triggered, this, &EventListView::copySelection);
    const bool byMouse = event->reason() == QContextMenuEvent::Mouse;
    const std::optional<Placed> placed = byMouse ? placedAt(event->pos()) : std::nullopt;
    if (placed && placed->item) {
        const std::size_t row = placed->row;
        const EventListItem::Target target = targetAt(event->pos());
        if (target.kind == EventListItem::Target::Kind::link) {
            connect(menu.addAction(QStringLiteral("打开链接")), &QAction::triggered, this,
                    [this, target, row] { activate(target, row); });
            connect(menu.addAction(QStringLiteral("复制链接地址")), &QAction::triggered, this,
                    [link = target.link] { QGuiApplication::clipboard()->setText(link); });
        }
        if (target.codeBlock >= 0)
            connect(menu.addAction(QStringLiteral("复制代码")), &QAction::triggered, this,
                    [this, row, block = target.codeBlock] { copyCode(row, block); });
        if (placed->item->rendersMarkdown())
            connect(menu.addAction(QStringLiteral("复制为 Markdown")), &QAction::triggered, this,
                    [source = placed->item->sourceText()] { QGuiApplication::clipboard()->setText(source); });
    }
    menu.addSeparator();
    QAction *raw = menu.addAction(QStringLiteral("显示原始文本"));
    raw->setCheckable(true);
    raw->setChecked(mRawText);
    connect(raw, &QAction::toggled, this, &EventListView::rawTextRequested);
    menu.exec(event->globalPos());
}

// ---- Links, code and full tool output ----

std::optional<EventListView::Placed> EventListView::placedAt(QPoint point) const
{
    for (const Placed &placed : mPlaced) {
        if (point.y() >= placed.y && point.y() < placed.y + placed.height)
            return placed;
    }
    return std::nullopt;
}

EventListItem::Target EventListView::targetAt(QPoint point)
{
    const std::optional<Placed> placed = placedAt(point);
    if (!placed || !placed->item)
        return {};
    const int inset = placed->segment == 0 && placed->row == mFirstRow ? topPadding : 0;
    return placed->item->targetAt(placed->segment, QPoint(point.x() - sidePadding(), point.y() - placed->y - inset));
}

void EventListView::activate(const EventListItem::Target &target, std::size_t row)
{
    switch (target.kind) {
    case EventListItem::Target::Kind::link:
        Q_EMIT linkActivated(QUrl(target.link));
        break;
    case EventListItem::Target::Kind::copyCode:
        copyCode(row, target.codeBlock);
        break;
    case EventListItem::Target::Kind::toggleOutput:
        if (mOutputs.contains(row))
            foldToolOutput(row);
        else
            expandToolOutput(row);
        break;
    default:
        break;
    }
}

void EventListView::showHover(QPoint point)
{
    const EventListItem::Target target = targetAt(point);
    const bool button = target.kind == EventListItem::Target::Kind::link
        || target.kind == EventListItem::Target::Kind::copyCode || target.kind == EventListItem::Target::Kind::toggleOutput;
    viewport()->setCursor(button ? Qt::PointingHandCursor : Qt::IBeamCursor);
    // The address shows before the click, as in a browser.
    const QString link = target.kind == EventListItem::Target::Kind::link ? target.link : QString();
    if (link == mHoveredLink)
        return;
    mHoveredLink = link;
    if (link.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(viewport()->mapToGlobal(point), link, viewport());
}

void EventListView::leaveEvent(QEvent *event)
{
    QAbstractScrollArea::leaveEvent(event);
    mHoveredLink.clear();
}

void EventListView::copyCode(std::size_t row, int codeBlock)
{
    QGuiApplication::clipboard()->setText(item(row)->rendered().codeText(codeBlock));
}

void EventListView::expandToolOutput(std::size_t row)
{
    if (mOutputs.contains(row) || !item(row)->canExpandOutput())
        return;
    const SessionEventItem entry = mRows.entry(row);
    const std::optional<QString> itemId = itemIdOf(entry);
    if (!itemId)
        return;
    const std::size_t before = row == 0 ? DisplayedEvents::none : row - 1;
    const qint64 afterSeq = before == DisplayedEvents::none ? 0 : (*mRows.events())[before].seq;
    auto *box = new ToolOutputBox(viewport());
    mOutputs[row] = box;
    connect(box, &ToolOutputBox::cancelRequested, this, [this, row] { foldToolOutput(row); });
    connect(box, &ToolOutputBox::heightChanged, this, [this] {
        mScroll.contentChanged();
        clampAnchor();
        arrange();
    });
    mScroll.contentChanged();
    clampAnchor();
    arrange();
    Q_EMIT toolOutputRequested(ToolOutputRequest{entry.sessionId, *itemId, entry.executionId, afterSeq, entry.seq}, box);
}

void EventListView::foldToolOutput(std::size_t row)
{
    const auto found = mOutputs.find(row);
    if (found == mOutputs.end())
        return;
    if (found->second) {
        found->second->hide();
        found->second->deleteLater();
    }
    mOutputs.erase(found);
    mScroll.contentChanged();
    clampAnchor();
    arrange();
}

ToolOutputBox *EventListView::toolOutputBox(std::size_t row) const
{
    const auto found = mOutputs.find(row);
    return found == mOutputs.end() ? nullptr : found->second.data();
}

void EventListView::placeOutputBoxes()
{
    for (const auto &[row, box] : mOutputs) {
        if (!box)
            continue;
        bool shown = false;
        for (const Placed &placed : mPlaced) {
            if (placed.row == row && placed.item && placed.segment == placed.item->expansionSegment()) {
                const int indent = mStyle.ruleWidth + mStyle.textIndent;
                box->setGeometry(sidePadding() + indent, placed.y, contentWidth() - indent,
                                 box->heightFor(contentWidth()));
                shown = true;
            }
        }
        box->setVisible(shown);
    }
}

void EventListView::dropOutputBoxes(bool all)
{
    for (auto it = mOutputs.begin(); it != mOutputs.end();) {
        if (all || !it->second || !mRows.isRowStart(it->first)
            || (*mRows.events())[it->first].kind != SessionEventKinds::toolOutput) {
            if (it->second)
                it->second->deleteLater();
            it = mOutputs.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- Accessibility ----

std::vector<EventListView::VisibleRow> EventListView::visibleRows() const
{
    std::vector<VisibleRow> rows;
    for (const Placed &placed : mPlaced) {
        if (!placed.item || placed.y >= viewport()->height())
            continue;
        const QRect rect(sidePadding(), placed.y, contentWidth(), placed.height);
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
    return {};
}

void EventListView::notifyAccessibility()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(viewport(), QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}
