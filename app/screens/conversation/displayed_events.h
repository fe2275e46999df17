#pragma once

#include "session/session_event_list.h"

#include <cstddef>
#include <optional>

// The entries a conversation shows for a session's events (what displaySessionEvents gives), worked out
// only where they are looked at, so that showing a list costs the same for ten entries and for a
// hundred thousand.
//
// An entry shown is a row. A row is named by the index of its first event in the events list, and
// covers every event up to the next row: the events merged into it and the hidden ones after it. Whether
// an event merges into the row before it depends only on that row's last event, so rows are found by
// walking the list from any point. The one thing that depends on the whole list, which execution end
// is still shown, is kept up to date from the events a new list adds.
class DisplayedEvents {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    DisplayedEvents();

    // Takes the session's new events list and gives how many leading events it shares with the previous
    // one (the same event objects): rows that end within them are unchanged.
    std::size_t setEvents(SessionEventListPtr events);
    const SessionEventListPtr &events() const { return mEvents; }
    std::size_t eventCount() const { return mEvents->size(); }

    bool empty() const { return firstRow() == none; }
    std::size_t firstRow() const;
    std::size_t lastRow() const;
    // `none` past the last row, or before the first.
    std::size_t nextRow(std::size_t row) const;
    std::size_t previousRow(std::size_t row) const;
    // The row whose events include `index` (the first row for hidden events before it).
    std::size_t rowContaining(std::size_t index) const;
    // The index after the row's last event, hidden ones included.
    std::size_t rowEnd(std::size_t row) const;
    bool isRowStart(std::size_t index) const;

    // The row's entry, its events merged under the compaction rules.
    SessionEventItem entry(std::size_t row) const;
    // Calls `visit` with the index of every shown event merged into the row, in order.
    template<typename Visit> void forEachMember(std::size_t row, Visit visit) const
    {
        const SessionEventList &events = *mEvents;
        std::size_t last = row;
        visit(row);
        for (std::size_t i = row + 1; i < events.size(); ++i) {
            if (!isShown(i))
                continue;
            if (!merges(last, i))
                return;
            visit(i);
            last = i;
        }
    }

    bool isShown(std::size_t index) const;

private:
    bool merges(std::size_t previous, std::size_t next) const;
    // The shown event at or before `index`, or none.
    std::size_t shownAtOrBefore(std::size_t index) const;
    // The start of the row whose merged events end with the shown event `index`.
    std::size_t rowStartOf(std::size_t shownIndex) const;

    SessionEventListPtr mEvents;
    std::size_t mLastUserMessage = none;
    std::size_t mLastTerminal = none;
    std::optional<qint64> mKeptTerminalSeq;
};
