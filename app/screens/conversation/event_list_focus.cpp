// The keyboard's way through the event list's targets (links, copy buttons, fold actions): Tab and
// Shift+Tab, acting on the target, leaving it, and the ring that shows where the keyboard is.
#include "screens/conversation/event_list_view.h"

#include "screens/conversation/event_list_accessibility.h"
#include "theme/maltrove_style.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int ringWidth = 2;
constexpr int ringSpacing = 2; // between the target and its ring
constexpr qreal ringRadius = 4;

QRect boundingRect(const std::vector<QRect> &rects)
{
    QRect bounds;
    for (const QRect &rect : rects)
        bounds |= rect;
    return bounds;
}

} // namespace

bool EventListView::focusedTargetCurrent()
{
    if (!mFocusedTarget)
        return false;
    const std::vector<EventListItem::Target> targets = targetsOf(mFocusedTarget->row);
    const bool found = std::any_of(targets.begin(), targets.end(), [&](const EventListItem::Target &target) {
        return target.sameAs(mFocusedTarget->target);
    });
    // The entry changed under the keyboard (rendered again, or gone): the target is gone with it.
    if (!found)
        mFocusedTarget.reset();
    return found;
}

EventListView::Side EventListView::sideOf(std::size_t row, const EventListItem::Target &target)
{
    const int segment = item(row)->targetSegment(target);
    if (placedSegment(row, segment)) {
        const QRect bounds = boundingRect(targetRects(row, target));
        if (bounds.bottom() < 0)
            return Side::above;
        return bounds.top() >= viewport()->height() ? Side::below : Side::inView;
    }
    // A segment of an entry on screen that is not placed lies before or after the ones that are.
    const bool before = std::any_of(mPlaced.begin(), mPlaced.end(), [&](const Placed &placed) {
        return placed.row == row && placed.segment > segment;
    });
    return before ? Side::above : Side::below;
}

std::optional<EventListView::RowTarget> EventListView::targetBeside(bool next)
{
    // The targets of the entries on screen, in reading order, each with where it lies against the view.
    std::vector<std::pair<RowTarget, Side>> candidates;
    for (const VisibleRow &visible : visibleRows()) {
        for (const EventListItem::Target &target : targetsOf(visible.row))
            candidates.emplace_back(RowTarget{visible.row, target}, sideOf(visible.row, target));
    }
    if (focusedTargetCurrent()) {
        const auto current = std::find_if(candidates.begin(), candidates.end(), [&](const auto &candidate) {
            return candidate.first.row == mFocusedTarget->row && candidate.first.target.sameAs(mFocusedTarget->target);
        });
        if (current != candidates.end()) {
            if (next)
                return current + 1 == candidates.end() ? std::nullopt : std::optional((current + 1)->first);
            return current == candidates.begin() ? std::nullopt : std::optional((current - 1)->first);
        }
    }
    // From the list itself (or a target scrolled away): the first target from the top of the view down,
    // or going back, the last one from its bottom up.
    if (next) {
        const auto first = std::find_if(candidates.begin(), candidates.end(),
                                        [](const auto &candidate) { return candidate.second != Side::above; });
        return first == candidates.end() ? std::nullopt : std::optional(first->first);
    }
    const auto last = std::find_if(candidates.rbegin(), candidates.rend(),
                                   [](const auto &candidate) { return candidate.second != Side::below; });
    return last == candidates.rend() ? std::nullopt : std::optional(last->first);
}

bool EventListView::focusNextPrevChild(bool next)
{
    if (hasFocus()) {
        if (const std::optional<RowTarget> beside = targetBeside(next)) {
            focusTarget(beside->row, beside->target);
            return true;
        }
        // No target left that way: the focus goes on through the window, without a target to come back to.
        mFocusedTarget.reset();
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

bool EventListView::focusTarget(std::size_t row, const EventListItem::Target &target)
{
    const std::vector<EventListItem::Target> targets = targetsOf(row);
    const auto found = std::find_if(targets.begin(), targets.end(),
                                    [&](const EventListItem::Target &candidate) { return candidate.sameAs(target); });
    if (found == targets.end())
        return false;
    mFocusedTarget = RowTarget{row, *found};
    mFocusRing = true;
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    revealTarget(row, *found);
    viewport()->update();
    announceFocusedTarget(*this);
    return true;
}

void EventListView::clearFocusedTarget()
{
    if (!mFocusedTarget)
        return;
    mFocusedTarget.reset();
    viewport()->update();
    announceFocusedTarget(*this);
}

void EventListView::revealTarget(std::size_t row, const EventListItem::Target &target)
{
    const Side side = sideOf(row, target);
    const int height = viewport()->height();
    const QRect bounds = boundingRect(targetRects(row, target));
    if (side == Side::inView && bounds.top() >= 0 && bounds.bottom() < height)
        return;
    // A line of what follows (or leads up to) the target comes into view with it.
    const int margin = QFontMetrics(mStyle.body).lineSpacing() + ringSpacing + ringWidth;
    // Measured from the top of the target's segment; a target taller than the view shows its top.
    EventListItem *entry = item(row);
    const int segment = entry->targetSegment(target);
    const QRect inSegment = boundingRect(entry->targetRects(target)).translated(0, segmentInset(row, segment));
    mScroll.setAnchor(ListPosition{row, segment, 0});
    const bool fromAbove = side == Side::above || (side == Side::inView && bounds.top() < 0);
    const int shift = fromAbove || inSegment.height() + 2 * margin > height ? inSegment.top() - margin
                                                                            : inSegment.bottom() + 1 + margin - height;
    moveAnchor(shift);
    userScrolled();
}

bool EventListView::keyOnTarget(QKeyEvent *event)
{
    if (!focusedTargetCurrent())
        return false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (!event->isAutoRepeat())
            activateTarget(mFocusedTarget->row, mFocusedTarget->target);
        return true;
    case Qt::Key_Escape:
        clearFocusedTarget();
        return true;
    default:
        return false;
    }
}

QPoint EventListView::keyboardMenuPosition()
{
    if (focusedTargetCurrent()) {
        const std::vector<QRect> rects = targetRects(mFocusedTarget->row, mFocusedTarget->target);
        if (!rects.empty())
            return viewport()->mapToGlobal(rects.front().bottomLeft() + QPoint(0, ringSpacing));
    }
    return viewport()->mapToGlobal(QPoint(sidePadding(), topPadding));
}

void EventListView::paintTargetRing(QPainter &painter)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(qcolor(currentTheme().colorScheme.secondary), ringWidth));
    painter.setBrush(Qt::NoBrush);
    // Around a link's text; a button's ring stays inside its padding, so that it keeps to the entry's
    // edge.
    const qreal grow = ringSpacing + ringWidth / 2.0;
    const qreal sideways = mFocusedTarget->target.kind == EventListItem::Target::Kind::link ? grow : -ringWidth / 2.0;
    for (const QRect &rect : targetRects(mFocusedTarget->row, mFocusedTarget->target))
        painter.drawRoundedRect(QRectF(rect).adjusted(-sideways, -grow / 2, sideways, grow / 2), ringRadius, ringRadius);
    painter.restore();
}
