// What the event list offers besides text: links, code blocks and a tool output shown in full.
#include "screens/conversation/event_list_view.h"

#include "session/event_compaction.h"
#include "session/session_event_kinds.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QToolTip>

namespace {

// The item a tool output entry belongs to.
std::optional<QString> itemIdOf(const SessionEventItem &entry)
{
    return payloadString(entry.payloadValue());
}

} // namespace

// ---- Links, code and full tool output ----

std::optional<EventListView::Placed> EventListView::placedAt(QPoint point) const
{
    // The bottom edge is exclusive, so a point on the border of two segments belongs to the lower
    // one. Below or above everything placed there is no result.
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
    // The space above the first row is counted in its first segment's placed height, so it is
    // taken off before the item sees the point.
    const int inset = placed->segment == 0 && placed->row == mFirstRow ? topPadding : 0;
    return placed->item->targetAt(placed->segment, QPoint(point.x() - sidePadding(), point.y() - placed->y - inset));
}

// Opening a link is left to whoever receives the signal. Plain text and the code area need no
// action on activation.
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
    // The tooltip is touched only when the link under the pointer changes, so moving along one
    // link does not show it again and again.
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
    // Forgetting the link lets the tooltip appear again when the pointer comes back onto the same
    // one.
    mHoveredLink.clear();
}

void EventListView::copyCode(std::size_t row, int codeBlock)
{
    QGuiApplication::clipboard()->setText(item(row)->rendered().codeText(codeBlock));
}

// Adds an empty box under the row and asks for its content. Does nothing when the row is already
// expanded, its output is not cut, or the entry yields no item id.
void EventListView::expandToolOutput(std::size_t row)
{
    if (mOutputs.contains(row) || !item(row)->canExpandOutput())
        return;
    const SessionEventItem entry = mRows.entry(row);
    const std::optional<QString> itemId = itemIdOf(entry);
    if (!itemId)
        return;
    const std::size_t before = row == 0 ? DisplayedEvents::none : row - 1;
    // The request is bounded by the event just before this one in the list: if that has seq 40 and
    // this entry 47, it carries 40 and 47. The first row has none before it and uses 0.
    const qint64 afterSeq = before == DisplayedEvents::none ? 0 : (*mRows.events())[before].seq;
    auto *box = new ToolOutputBox(viewport());
    mOutputs[row] = box;
    connect(box, &ToolOutputBox::cancelRequested, this, [this, row] { foldToolOutput(row); });
    // A change of height moves everything below the box, so the scroll range is updated first,
    // then the anchor is brought within it, then the segments are placed.
    connect(box, &ToolOutputBox::heightChanged, this, [this] {
        mScroll.contentChanged();
        clampAnchor();
        arrange();
    });
    mScroll.contentChanged();
    clampAnchor();
    arrange();
    // Sent last, when the box is already registered and arranged, so a receiver may fill it
    // straight away.
    Q_EMIT toolOutputRequested(ToolOutputRequest{entry.sessionId, *itemId, entry.executionId, afterSeq, entry.seq}, box);
}

void EventListView::foldToolOutput(std::size_t row)
{
    const auto found = mOutputs.find(row);
    if (found == mOutputs.end())
        return;
    if (found->second) {
        // Hidden at once because deleteLater() waits for the event loop. Deleting directly is not
        // possible here: the call may come from the box's own cancelRequested signal.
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
    // A box is visible only while its row's expansion segment is among the placed ones; scrolled
    // out of reach, it is hidden but kept with its content.
    for (const auto &[row, box] : mOutputs) {
        if (!box)
            continue;
        bool shown = false;
        for (const Placed &placed : mPlaced) {
            if (placed.row == row && placed.item && placed.segment == placed.item->expansionSegment()) {
                // The same indent the item uses for its text, so the box lines up with the line
                // above it.
                const int indent = mStyle.ruleWidth + mStyle.textIndent;
                box->setGeometry(sidePadding() + indent, placed.y, contentWidth() - indent,
                                 box->heightFor(contentWidth()));
                shown = true;
            }
        }
        box->setVisible(shown);
    }
}

// Drops boxes whose row no longer starts an entry or no longer holds a tool output, or every box
// when `all` is set. Unlike foldToolOutput() it does not arrange the list again.
void EventListView::dropOutputBoxes(bool all)
{
    for (auto it = mOutputs.begin(); it != mOutputs.end();) {
        // The order of the tests matters: the row is confirmed to start an entry before it is used
        // to index the events.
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
