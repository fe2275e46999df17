#include "screens/conversation/displayed_events.h"

#include "session/event_compaction.h"
#include "session/session_event_kinds.h"
#include "session/session_event_texts.h"

namespace {

// Lists derived from one another share their event objects; a payload is never shared by two different
// events of one session.
bool sameEvent(const SessionEventItem &a, const SessionEventItem &b)
{
    return a.payload == b.payload && a.seq == b.seq && a.kind == b.kind;
}

// How many leading events two lists share. Lists held in state only ever grow at the end or replace
// their last event, so the shared events form a prefix; it is found from the end, then by halving.
std::size_t sharedPrefix(const SessionEventList &previous, const SessionEventList &next)
{
    const std::size_t common = std::min(previous.size(), next.size());
    if (common == 0)
        return 0;
    if (sameEvent(previous[common - 1], next[common - 1]))
        return common;
    if (common == 1)
        return 0;
    if (sameEvent(previous[common - 2], next[common - 2]))
        return common - 1;
    // Shared: fewer than common - 1. Find the largest count whose last event is shared.
    std::size_t low = 0;
    std::size_t high = common - 2;
    while (low < high) {
        const std::size_t middle = low + (high - low + 1) / 2;
        if (sameEvent(previous[middle - 1], next[middle - 1]))
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

// The index of the last event of `kind`: the new part of the list is searched, then the previous answer
// is taken when it lies in the shared part, else the shared part is searched.
std::size_t lastOfKind(const SessionEventList &events, const QString &kind, std::size_t previous, std::size_t shared)
{
    for (std::size_t i = events.size(); i-- > shared;) {
        if (events[i].kind == kind)
            return i;
    }
    if (previous == DisplayedEvents::none || previous < shared)
        return previous;
    for (std::size_t i = shared; i-- > 0;) {
        if (events[i].kind == kind)
            return i;
    }
    return DisplayedEvents::none;
}

} // namespace

DisplayedEvents::DisplayedEvents() : mEvents(emptySessionEventList())
{
}

std::size_t DisplayedEvents::setEvents(SessionEventListPtr events)
{
    if (!events)
        events = emptySessionEventList();
    const std::size_t shared = sharedPrefix(*mEvents, *events);
    mEvents = std::move(events);
    const SessionEventList &list = *mEvents;
    mLastUserMessage = lastOfKind(list, SessionEventKinds::userMessage, mLastUserMessage, shared);
    mLastTerminal = lastOfKind(list, SessionEventKinds::executionTerminal, mLastTerminal, shared);
    // The newest execution end stays shown until the user writes again (compared by sequence number).
    mKeptTerminalSeq.reset();
    if (mLastTerminal != none && (mLastUserMessage == none || list[mLastTerminal].seq >= list[mLastUserMessage].seq))
        mKeptTerminalSeq = list[mLastTerminal].seq;
    return shared;
}

bool DisplayedEvents::isShown(std::size_t index) const
{
    const SessionEventItem &event = (*mEvents)[index];
    if (event.kind == SessionEventKinds::executionTerminal)
        return event.seq == mKeptTerminalSeq;
    return shouldDisplaySessionEvent(event);
}

bool DisplayedEvents::merges(std::size_t previous, std::size_t next) const
{
    const SessionEventItem &a = (*mEvents)[previous];
    const SessionEventItem &b = (*mEvents)[next];
    return canMergeAssistantDelta(a, b) || canMergeToolOutput(a, b);
}

std::size_t DisplayedEvents::shownAtOrBefore(std::size_t index) const
{
    for (std::size_t i = index + 1; i-- > 0;) {
        if (isShown(i))
            return i;
    }
    return none;
}

std::size_t DisplayedEvents::rowStartOf(std::size_t shownIndex) const
{
    std::size_t start = shownIndex;
    while (start > 0) {
        const std::size_t before = shownAtOrBefore(start - 1);
        if (before == none || !merges(before, start))
            break;
        start = before;
    }
    return start;
}

std::size_t DisplayedEvents::firstRow() const
{
    for (std::size_t i = 0; i < mEvents->size(); ++i) {
        if (isShown(i))
            return i;
    }
    return none;
}

std::size_t DisplayedEvents::lastRow() const
{
    if (mEvents->empty())
        return none;
    const std::size_t last = shownAtOrBefore(mEvents->size() - 1);
    return last == none ? none : rowStartOf(last);
}

std::size_t DisplayedEvents::nextRow(std::size_t row) const
{
    const SessionEventList &events = *mEvents;
    std::size_t last = row;
    for (std::size_t i = row + 1; i < events.size(); ++i) {
        if (!isShown(i))
            continue;
        if (!merges(last, i))
            return i;
        last = i;
    }
    return none;
}

std::size_t DisplayedEvents::previousRow(std::size_t row) const
{
    if (row == 0)
        return none;
    const std::size_t before = shownAtOrBefore(row - 1);
    return before == none ? none : rowStartOf(before);
}

std::size_t DisplayedEvents::rowContaining(std::size_t index) const
{
    if (mEvents->empty())
        return none;
    const std::size_t shown = shownAtOrBefore(std::min(index, mEvents->size() - 1));
    return shown == none ? firstRow() : rowStartOf(shown);
}

std::size_t DisplayedEvents::rowEnd(std::size_t row) const
{
    const std::size_t next = nextRow(row);
    return next == none ? mEvents->size() : next;
}

bool DisplayedEvents::isRowStart(std::size_t index) const
{
    if (index >= mEvents->size() || !isShown(index))
        return false;
    const std::size_t before = index == 0 ? none : shownAtOrBefore(index - 1);
    return before == none || !merges(before, index);
}

SessionEventItem DisplayedEvents::entry(std::size_t row) const
{
    // The same rule that built the whole list, applied to the row's events only.
    SessionEventList merged;
    forEachMember(row, [&](std::size_t index) { appendCompactedSessionEvent(merged, (*mEvents)[index]); });
    return merged.back();
}
