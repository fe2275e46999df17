// The event list's keys, wheel and mouse: scrolling, finding, selecting and its menu.
#include "screens/conversation/event_list_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace {

QString copyMenuText()
{
    return QStringLiteral("复制");
}

} // namespace

// ---- Input ----

void EventListView::wheelEvent(QWheelEvent *event)
{
    // Sideways (or with Shift) over a code block, the block scrolls along its long lines.
    const QPoint sideways = event->pixelDelta().isNull() ? event->angleDelta() / 4 : event->pixelDelta();
    // Shift turns the ordinary wheel sideways. A common notch of 120 without pixel deltas counts
    // as 30 pixels here.
    const int horizontal = event->modifiers() & Qt::ShiftModifier ? sideways.y() : sideways.x();
    if (horizontal != 0) {
        const EventListItem::Target target = targetAt(event->position().toPoint());
        const std::optional<Placed> placed = placedAt(event->position().toPoint());
        // When the block does not scroll, the event falls through and may still scroll the list by
        // its vertical part.
        if (target.codeBlock >= 0 && placed && placed->item->scrollCode(target.codeBlock, -horizontal)) {
            viewport()->update();
            event->accept();
            return;
        }
        // With Shift the vertical delta was meant sideways, so it must not move the list.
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
        // Multiplying before dividing keeps fine wheel steps: a delta of -15 with 3 lines of 20
        // pixels gives 7, where -15 / 120 alone would be 0. A full notch of -120 gives 60. The
        // sign flips because positive pixels scroll down.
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
    // A page keeps one line of the old view in sight: 580 pixels for a height of 600 and lines of
    // 20. In a view shorter than two lines it is still a whole line, so the keys always move.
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
    // Keys handled above return before this, or the base class would also turn arrows and page
    // keys into scroll bar steps.
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

// ---- Find ----

void EventListView::setFindText(const QString &text)
{
    // Setting the same text again must not throw the reader back from the current match to the
    // first one.
    if (text == mSearch.needle())
        return;
    // The first match from the entry at the top of the view on, as a reader expects.
    const std::size_t top = mScroll.anchor().row;
    // The tail anchor is a special value and not an event's row, so the event count is passed as
    // the starting row instead.
    mSearch.setNeedle(text, mRows, top == ListPosition::tailRow ? mRows.eventCount() : top);
    // Runs after the needle is set, since it reads the current match from the search.
    revealCurrentMatch();
    viewport()->update();
    Q_EMIT findResultsChanged();
}

// Steps first, then reveals what has become current. Without a current match nothing scrolls, but
// the signal still goes out.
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
    // The current match is recognized by its address, so matchesIn has to hand out the elements of
    // matches() themselves; a copy would never compare equal.
    const EventSearch::Match *currentMatch = current ? &mSearch.matches()[*current] : nullptr;
    // Spans end one past the last character: a match at 10 of length 4 becomes 10 to 14.
    for (const EventSearch::Match &match : mSearch.matchesIn(row))
        highlights.push_back(TextHighlight{{match.start, match.start + match.length}, &match == currentMatch});
    return highlights;
}

void EventListView::revealCurrentMatch()
{
    const std::optional<std::size_t> current = mSearch.current();
    // A hidden view is not scrolled; the match stays current in the search.
    if (!current || !isVisible())
        return;
    const EventSearch::Match &match = mSearch.matches()[*current];
    EventListItem *entry = item(match.row);
    const int segment = entry->segmentOf(match.start);
    // Only the first segment of the first entry has the list's padding above its text. hitTest
    // makes the same allowance, and the two must agree.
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
    // The segments are taken to run from top to bottom, and the last one starting at or above the
    // point wins. With tops at -30, 120 and 300, a y of 200 finds the one at 120. A point above
    // them all keeps the first, so a drag always has text to land on.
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
    // A point in the padding or above the segment is clamped to its first line.
    const QPoint inSegment(point.x() - sidePadding(), std::max(0, point.y() - hit->y - inset));
    return TextPoint{hit->row, hit->item->offsetAt(hit->segment, inSegment)};
}

bool EventListView::hasSelection() const
{
    return mSelection.active();
}

// Joins the selected part of each entry in reading order, whichever way the selection was dragged.
QString EventListView::selectedText() const
{
    if (!hasSelection())
        return QString();
    const auto [start, end] = mSelection.ordered();
    QStringList parts;
    // nextRow leads from entry to entry, so events that do not start one are passed over. The walk
    // ends after the last selected row or at the end of the list.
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
    // An empty list has no first row, and there is nothing for the two ends to point at.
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
    // Without a selection the clipboard keeps what it had.
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

// The press decides what the release will do. A button is only remembered in mPressedTarget, plain
// text starts a selection through mSelecting, and a link does both, because it may turn out to be
// a click or a drag.
void EventListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // The mouse hides the keyboard's ring but leaves the focused target as it is. The exchange
    // limits the repaint to when the ring was on.
    if (std::exchange(mFocusRing, false))
        viewport()->update();
    // Forgets a target left by a press whose release never arrived.
    mPressedTarget.reset();
    if (const std::optional<Placed> placed = placedAt(event->position().toPoint()); placed && placed->item) {
        const EventListItem::Target target = targetAt(event->position().toPoint());
        if (target.kind == EventListItem::Target::Kind::copyCode
            || target.kind == EventListItem::Target::Kind::toggleOutput) {
            // Buttons act on release, and select nothing.
            mPressedTarget = std::pair(placed->row, target);
            return;
        }
        // No return here: the selection starts as well, so that a link's text can be selected by
        // dragging from it.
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
    // Kept for autoScrollStep, which runs without a mouse event of its own.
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
    // Both ends of the word are handed over, so that a drag from here can grow the selection by
    // words and keep this one. The first click's release has already cleared mPressedTarget, so
    // the release that follows opens nothing.
    mSelection.pressWord(TextPoint{point->row, word.start}, TextPoint{point->row, word.end});
    mSelecting = true;
    viewport()->update();
}

void EventListView::extendSelectionTo(QPoint position)
{
    // Past an edge, the text at that edge is taken. The inner max keeps the upper bound from being
    // -1 in a view of no height, which std::clamp does not allow.
    const QPoint clamped(position.x(), std::clamp(position.y(), 0, std::max(0, viewport()->height() - 1)));
    const std::optional<TextPoint> point = hitTest(clamped);
    if (!point)
        return;
    // The word is looked up only for a selection begun by double click; otherwise an empty span is
    // passed.
    const TextSpan word = mSelection.extendsByWords() ? item(point->row)->wordAt(point->offset) : TextSpan{};
    mSelection.extendTo(*point, word);
    viewport()->update();
}

void EventListView::mouseMoveEvent(QMouseEvent *event)
{
    // The button is checked too, because a release can be missed while mSelecting is still set.
    // Such a move only updates the hover.
    if (!mSelecting || !(event->buttons() & Qt::LeftButton)) {
        showHover(event->position().toPoint());
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    mLastMouse = event->position().toPoint();
    extendSelectionTo(mLastMouse);
    const bool outside = mLastMouse.y() < 0 || mLastMouse.y() >= viewport()->height();
    // A running timer is left alone: starting it on every move would restart its interval and hold
    // back the scrolling while the mouse moves.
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
    // In a view 400 high, a pointer at 420 scrolls 21 pixels a step and one at -15 scrolls 15 up.
    // The limit of 120 keeps a far pointer from racing through the list.
    scrollByPixels(std::clamp(past, -120, 120));
    // The text has moved under a pointer that may be still, so the selection is extended without
    // waiting for a mouse move.
    extendSelectionTo(mLastMouse);
}

void EventListView::mouseReleaseEvent(QMouseEvent *event)
{
    // A target without mSelecting can only be a button, since the press on one returns before a
    // selection starts.
    if (event->button() == Qt::LeftButton && !mSelecting && mPressedTarget) {
        const auto [row, target] = *std::exchange(mPressedTarget, std::nullopt);
        const EventListItem::Target released = targetAt(event->position().toPoint());
        // Releasing away from the button calls the action off.
        if (released.kind == target.kind && released.codeBlock == target.codeBlock)
            activate(target, row);
        return;
    }
    if (event->button() != Qt::LeftButton || !mSelecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    // Cleared before the rest, so that the drag is over by the time a link opens or the tail
    // scroll is scheduled.
    mSelecting = false;
    mAutoScroll.stop();
    // A click on a link (not a drag from it) opens it.
    if (mPressedTarget && !hasSelection()) {
        const auto [row, target] = *std::exchange(mPressedTarget, std::nullopt);
        const EventListItem::Target released = targetAt(event->position().toPoint());
        // The address must match as well, so pressing on one link and releasing on another opens
        // neither.
        if (released.kind == target.kind && released.link == target.link)
            activate(target, row);
    }
    mPressedTarget.reset();
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The second clipboard that X11 pastes with the middle button; platforms without one report no
    // support.
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
    // A scroll to the tail that was put off during the drag is made up for now.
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
    // A menu opened from the keyboard has no entry under a pointer, so it offers only what
    // concerns the whole list.
    const bool byMouse = event->reason() == QContextMenuEvent::Mouse;
    const std::optional<Placed> placed = byMouse ? placedAt(event->pos()) : std::nullopt;
    if (placed && placed->item) {
        // The actions capture the row, target and texts by value, because the menu runs an event
        // loop in which the list can change and the placed segments with it.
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
    // Set before connecting, or showing the present state would itself send a request to change
    // it.
    raw->setChecked(mRawText);
    connect(raw, &QAction::toggled, this, &EventListView::rawTextRequested);
    // Blocks until the menu closes, which is why the menu can live on the stack.
    menu.exec(event->globalPos());
}
