#include "screens/conversation/event_list_view.h"

#include "screens/conversation/event_list_accessibility.h"
#include "session/session_event_texts.h"
#include "theme/maltrove_style.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

namespace {

// Entries kept laid out: several screens' worth, so that scrolling back and forth does not lay out again.
constexpr std::size_t cachedEntries = 256;
constexpr int topPadding = 8;
constexpr int bottomPadding = 8;
constexpr int footerSpacing = 4;
constexpr int autoScrollIntervalMs = 30;

QString copyMenuText()
{
    return QStringLiteral("复制");
}

} // namespace

EventListView::EventListView(QWidget *parent) : QAbstractScrollArea(parent)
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
}

EventListView::~EventListView() = default;

void EventListView::rebuildStyle()
{
    mStyle = EventListStyle::fromTheme(currentTheme(), ++mStyleGeneration);
    mBottom.reset();
}

void EventListView::setCompact(bool compact)
{
    if (compact == mCompact)
        return;
    mCompact = compact;
    mBottom.reset();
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
    mBottom.reset();

    const auto survives = [&](const std::optional<TextPoint> &point) {
        return !reset && point && mRows.isRowStart(point->row);
    };
    if (!survives(mSelectionAnchor) || !survives(mSelectionFocus)) {
        mSelectionAnchor.reset();
        mSelectionFocus.reset();
        mPressedWord.reset();
    }

    if (reset) {
        // A list that follows its end starts there (a position in the tail settles at the end once laid
        // out).
        mAnchor = mFollowTail ? ListPosition{} : topPosition();
    } else if (mAnchor.row != tailRow && !mRows.isRowStart(mAnchor.row)) {
        // The entry at the top merged into the one before it, is no longer shown, or is gone.
        mAnchor =
            mAnchor.row >= mRows.eventCount() ? ListPosition{} : ListPosition{mRows.rowContaining(mAnchor.row), 0, 0};
    }
    // Following the end, the new entries come into view in the same frame that lays them out.
    if (keepEnd)
        mAnchor = bottomPosition();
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
    auto found = mCache.find(row);
    if (found != mCache.end() && found->second.checkedVersion == mEventsVersion) {
        mUse.splice(mUse.begin(), mUse, found->second.use);
        found->second.item->prepare(contentWidth(), mStyle);
        return found->second.item.get();
    }
    std::vector<JsonPtr> members = rowMembers(row);
    if (found != mCache.end() && found->second.item->isFor(members)) {
        found->second.checkedVersion = mEventsVersion;
        mUse.splice(mUse.begin(), mUse, found->second.use);
        found->second.item->prepare(contentWidth(), mStyle);
        return found->second.item.get();
    }
    auto fresh = std::make_unique<EventListItem>(mRows.entry(row), std::move(members));
    if (found != mCache.end()) {
        // The row changed (more text streamed into it): what did not change keeps its layout.
        fresh->adoptLayoutsFrom(*found->second.item);
        found->second.item = std::move(fresh);
        found->second.checkedVersion = mEventsVersion;
        mUse.splice(mUse.begin(), mUse, found->second.use);
    } else {
        mUse.push_front(row);
        found = mCache.emplace(row, CacheEntry{std::move(fresh), mUse.begin(), mEventsVersion}).first;
    }
    found->second.item->prepare(contentWidth(), mStyle);
    return found->second.item.get();
}

std::vector<JsonPtr> EventListView::rowMembers(std::size_t row) const
{
    std::vector<JsonPtr> members;
    mRows.forEachMember(row, [&](std::size_t index) { members.push_back((*mRows.events())[index].payload); });
    return members;
}

void EventListView::trimCache()
{
    while (mCache.size() > cachedEntries) {
        const std::size_t oldest = mUse.back();
        // Entries on screen were used last; should the screen hold more than the cache, they stay.
        if (std::any_of(mPlaced.begin(), mPlaced.end(), [&](const Placed &placed) { return placed.row == oldest; }))
            return;
        mCache.erase(oldest);
        mUse.pop_back();
    }
}

QString EventListView::rowText(std::size_t row) const
{
    const auto found = mCache.find(row);
    if (found != mCache.end()
        && (found->second.checkedVersion == mEventsVersion || found->second.item->isFor(rowMembers(row))))
        return found->second.item->text();
    return sessionEventDisplayText(mRows.entry(row));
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

int EventListView::topInset(const ListPosition &position) const
{
    return position.row == mFirstRow && position.row != tailRow && position.segment == 0 ? topPadding : 0;
}

int EventListView::segmentCount(std::size_t row)
{
    return row == tailRow ? 1 : item(row)->segmentCount();
}

int EventListView::heightAt(const ListPosition &position)
{
    if (position.row == tailRow)
        return tailHeight();
    return item(position.row)->segmentHeight(position.segment) + topInset(position);
}

bool EventListView::next(ListPosition &position)
{
    if (position.row == tailRow)
        return false;
    position.offset = 0;
    if (position.segment + 1 < segmentCount(position.row)) {
        ++position.segment;
        return true;
    }
    const std::size_t row = position.row == mLastRow ? DisplayedEvents::none : mRows.nextRow(position.row);
    position = ListPosition{row, 0, 0};
    return true;
}

bool EventListView::previous(ListPosition &position)
{
    position.offset = 0;
    if (position.row == tailRow) {
        if (mLastRow == DisplayedEvents::none)
            return false;
        position = ListPosition{mLastRow, segmentCount(mLastRow) - 1, 0};
        return true;
    }
    if (position.segment > 0) {
        --position.segment;
        return true;
    }
    if (position.row == mFirstRow)
        return false;
    const std::size_t row = mRows.previousRow(position.row);
    if (row == DisplayedEvents::none)
        return false;
    position = ListPosition{row, segmentCount(row) - 1, 0};
    return true;
}

EventListView::ListPosition EventListView::topPosition() const
{
    return ListPosition{mFirstRow, 0, 0};
}

EventListView::ListPosition EventListView::bottomPosition()
{
    if (mBottom)
        return *mBottom;
    // Walk back from the end until the view is full.
    int remaining = viewport()->height();
    ListPosition position;
    int height = tailHeight();
    while (remaining > height) {
        remaining -= height;
        if (!previous(position)) {
            mBottom = topPosition();
            return *mBottom;
        }
        height = heightAt(position);
    }
    position.offset = height - remaining;
    mBottom = position;
    return position;
}

int EventListView::distanceBelowView(int limit)
{
    const int view = viewport()->height();
    ListPosition position = mAnchor;
    int bottom = -mAnchor.offset;
    while (true) {
        bottom += heightAt(position);
        if (bottom - view > limit)
            return limit + 1;
        if (!next(position))
            break;
    }
    return std::max(0, bottom - view);
}

void EventListView::clampAnchor()
{
    if (!isVisible())
        return;
    // The anchor's entry may have become shorter; then the view must not show space past the end.
    if (mAnchor.row != tailRow && mAnchor.segment >= segmentCount(mAnchor.row)) {
        mAnchor.segment = segmentCount(mAnchor.row) - 1;
        mAnchor.offset = std::max(0, heightAt(mAnchor) - 1);
    }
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
    const int view = viewport()->height();
    ListPosition position = mAnchor;
    int bottom = -mAnchor.offset;
    while (true) {
        bottom += heightAt(position);
        if (bottom >= view)
            return;
        if (!next(position))
            break;
    }
    mAnchor = bottomPosition();
}

void EventListView::moveAnchor(int pixels)
{
    ListPosition position = mAnchor;
    int offset = mAnchor.offset + pixels;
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
    clampAnchor();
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
    mAnchor = topPosition();
    clampAnchor();
    arrange();
    userScrolled();
}

void EventListView::scrollToEnd()
{
    mAnchor = bottomPosition();
    arrange();
    userScrolled();
}

void EventListView::arrange()
{
    mPlaced.clear();
    if (!isVisible())
        return;
    const int view = viewport()->height();
    ListPosition position = mAnchor;
    position.offset = 0;
    int y = -mAnchor.offset;
    std::optional<int> tailY;
    while (true) {
        const int height = heightAt(position);
        EventListItem *placed = position.row == tailRow ? nullptr : item(position.row);
        mPlaced.push_back(Placed{position.row, position.segment, y, height, placed});
        if (position.row == tailRow)
            tailY = y;
        y += height;
        if (y >= view || !next(position))
            break;
    }
    if (mFooter && mFooterShown) {
        const int top = tailY ? *tailY + (mFirstRow == DisplayedEvents::none ? topPadding : footerSpacing) : view;
        mFooter->setGeometry(sidePadding(), top, contentWidth(), mFooterHeight);
    }
    trimCache();
    updateScrollBar();
    viewport()->update();
}

// ---- Scroll bar ----

int EventListView::unitsPerEvent() const
{
    // As fine as the range allows: a power of two, so that it changes seldom as the list grows.
    const long long events = static_cast<long long>(mRows.eventCount()) + 2;
    int units = 1 << 16;
    while (units > 1 && events * units > INT_MAX / 2)
        units >>= 1;
    return units;
}

int EventListView::valueOf(const ListPosition &position)
{
    const int units = unitsPerEvent();
    const int height = std::max(1, heightAt(position));
    if (position.row == tailRow)
        return static_cast<int>(mRows.eventCount()) * units + position.offset * units / height;
    const std::size_t span = mRows.rowEnd(position.row) - position.row;
    const double fraction =
        (position.segment + static_cast<double>(position.offset) / height) / segmentCount(position.row);
    return static_cast<int>(position.row) * units + static_cast<int>(fraction * static_cast<double>(span) * units);
}

EventListView::ListPosition EventListView::positionOf(int value)
{
    const int units = unitsPerEvent();
    const std::size_t index = static_cast<std::size_t>(std::max(0, value)) / units;
    if (index >= mRows.eventCount() || mFirstRow == DisplayedEvents::none) {
        ListPosition tail;
        tail.offset = (value - static_cast<int>(mRows.eventCount()) * units) * tailHeight() / units;
        tail.offset = std::clamp(tail.offset, 0, std::max(0, tailHeight() - 1));
        return tail;
    }
    const std::size_t row = mRows.rowContaining(index);
    const std::size_t span = mRows.rowEnd(row) - row;
    const double fraction = std::clamp(
        (static_cast<double>(index - row) * units + value % units) / (static_cast<double>(span) * units), 0.0, 1.0);
    const int segments = segmentCount(row);
    const int segment = std::min(segments - 1, static_cast<int>(fraction * segments));
    ListPosition position{row, segment, 0};
    position.offset = static_cast<int>((fraction * segments - segment) * heightAt(position));
    return position;
}

void EventListView::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    const int maximum = valueOf(bottomPosition());
    const int total = (static_cast<int>(mRows.eventCount()) + 1) * unitsPerEvent();
    mSyncedScrollValue = std::min(valueOf(mAnchor), maximum);
    mSyncingScrollBar = true;
    bar->setRange(0, maximum);
    bar->setPageStep(std::max(unitsPerEvent(), total - maximum));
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
    mAnchor = value >= verticalScrollBar()->maximum() ? bottomPosition() : positionOf(value);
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
    const ListPosition bottom = bottomPosition();
    if (bottom.row == mAnchor.row && bottom.segment == mAnchor.segment && bottom.offset == mAnchor.offset)
        return;
    mAnchor = bottom;
    arrange();
    userScrolled();
}

// ---- Painting ----

void EventListView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const m3::ColorScheme &scheme = currentTheme().colorScheme;
    const QPalette &colors = palette();
    // Matches are marked the way readers know from browsers, yellow and the current one orange, in both
    // colour modes.
    const EventListItem::Colors itemColors{qcolor(scheme.onSurface),
                                           qcolor(scheme.onSurfaceVariant),
                                           qcolor(scheme.outlineVariant),
                                           colors.color(QPalette::Highlight),
                                           colors.color(QPalette::HighlightedText),
                                           QColor(0xff, 0xee, 0x58),
                                           QColor(0xff, 0x96, 0x32),
                                           QColor(Qt::black)};
    const QRect dirty = event->rect();
    for (const Placed &placed : mPlaced) {
        if (!placed.item || placed.y + placed.height <= dirty.top() || placed.y >= dirty.bottom() + 1)
            continue;
        const int inset = placed.segment == 0 && placed.row == mFirstRow ? topPadding : 0;
        const QPoint origin(sidePadding(), placed.y + inset);
        const TextSpan selected = selectedSpan(placed.row, placed.item->text().size());
        placed.item->paintSegment(painter, placed.segment, origin, selected, highlightsIn(placed.row), dirty,
                                  itemColors);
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
    mBottom.reset();
    // A list that follows its end keeps it in view when the view changes size.
    if (mFollowTail && isVisible())
        mAnchor = bottomPosition();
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
    mBottom.reset();
    clampAnchor();
    arrange();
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
    mBottom.reset();
    clampAnchor();
    arrange();
}

// ---- Input ----

void EventListView::wheelEvent(QWheelEvent *event)
{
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
    mSearch.setNeedle(text, mRows, mAnchor.row == tailRow ? mRows.eventCount() : mAnchor.row);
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
    mAnchor = ListPosition{match.row, segment, 0};
    moveAnchor(top - viewport()->height() / 3);
    userScrolled();
}

// ---- Selection ----

std::optional<EventListView::TextPoint> EventListView::hitTest(QPoint point)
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

std::pair<EventListView::TextPoint, EventListView::TextPoint> EventListView::orderedSelection() const
{
    return std::minmax(*mSelectionAnchor, *mSelectionFocus);
}

bool EventListView::hasSelection() const
{
    return mSelectionAnchor && mSelectionFocus && *mSelectionAnchor != *mSelectionFocus;
}

TextSpan EventListView::selectedSpan(std::size_t row, qsizetype textLength) const
{
    if (!hasSelection())
        return {};
    const auto [start, end] = orderedSelection();
    if (row < start.row || row > end.row)
        return {};
    return {row == start.row ? std::min(start.offset, textLength) : 0,
            row == end.row ? std::min(end.offset, textLength) : textLength};
}

QString EventListView::selectedText() const
{
    if (!hasSelection())
        return QString();
    const auto [start, end] = orderedSelection();
    QStringList parts;
    for (std::size_t row = start.row; row != DisplayedEvents::none && row <= end.row; row = mRows.nextRow(row)) {
        const QString text = rowText(row);
        const TextSpan span = selectedSpan(row, text.size());
        parts << text.mid(span.start, span.end - span.start);
    }
    // Entries are separated by a blank line.
    return parts.join(QStringLiteral("\n\n"));
}

void EventListView::selectAll()
{
    if (mFirstRow == DisplayedEvents::none)
        return;
    mSelectionAnchor = TextPoint{mFirstRow, 0};
    mSelectionFocus = TextPoint{mLastRow, rowText(mLastRow).size()};
    viewport()->update();
}

void EventListView::clearSelection()
{
    mSelectionAnchor.reset();
    mSelectionFocus.reset();
    mPressedWord.reset();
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
    const std::optional<TextPoint> point = hitTest(event->position().toPoint());
    mPressedWord.reset();
    if (!point) {
        clearSelection();
        return;
    }
    if (!(event->modifiers() & Qt::ShiftModifier) || !mSelectionAnchor)
        mSelectionAnchor = point;
    mSelectionFocus = point;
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
    mPressedWord = std::pair(TextPoint{point->row, word.start}, TextPoint{point->row, word.end});
    mSelectionAnchor = mPressedWord->first;
    mSelectionFocus = mPressedWord->second;
    mSelecting = true;
    viewport()->update();
}

void EventListView::extendSelectionTo(QPoint position)
{
    const QPoint clamped(position.x(), std::clamp(position.y(), 0, std::max(0, viewport()->height() - 1)));
    const std::optional<TextPoint> point = hitTest(clamped);
    if (!point)
        return;
    if (mPressedWord) {
        // After a double-click the selection grows by whole words from the word first chosen.
        const TextSpan word = item(point->row)->wordAt(point->offset);
        if (*point < mPressedWord->first) {
            mSelectionAnchor = mPressedWord->second;
            mSelectionFocus = TextPoint{point->row, word.start};
        } else {
            mSelectionAnchor = mPressedWord->first;
            mSelectionFocus = std::max(mPressedWord->second, TextPoint{point->row, word.end});
        }
    } else {
        mSelectionFocus = point;
    }
    viewport()->update();
}

void EventListView::mouseMoveEvent(QMouseEvent *event)
{
    if (!mSelecting || !(event->buttons() & Qt::LeftButton)) {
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
    if (event->button() != Qt::LeftButton || !mSelecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    mSelecting = false;
    mAutoScroll.stop();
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
    menu.exec(event->globalPos());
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
