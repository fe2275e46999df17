/*
 * Holds a search as two lists sorted by row, the kept row texts and the matches found in them,
 * plus the index of the current match. Starting a search fills both through indexFrom, a changed
 * needle only runs matchRow again over the kept texts, and changed events cut both lists at the
 * first row that may differ and refill them from there. While a search is on, eventsChanged must
 * be told of changes to the rows, since setNeedle then does not read them again.
 */
#include "screens/conversation/event_search.h"

#include "session/session_event_kinds.h"
#include "session/session_event_texts.h"

#include <algorithm>

namespace {

// The text an entry shows. A row of one event shows that event's own text; only rows that merge events
// kept apart by hidden ones need the merged entry.
QString rowText(const DisplayedEvents &rows, std::size_t row)
{
    std::size_t members = 0;
    rows.forEachMember(row, [&](std::size_t) { ++members; });
    return members == 1 ? sessionEventDisplayText((*rows.events())[row]) : sessionEventDisplayText(rows.entry(row));
}

// Compares by row first and by start within the row, the order in which mMatches is kept.
bool before(const EventSearch::Match &match, std::size_t row, qsizetype start)
{
    return match.row < row || (match.row == row && match.start < start);
}

} // namespace

void EventSearch::setNeedle(const QString &needle, const DisplayedEvents &rows, std::size_t fromRow)
{
    const bool wasActive = active();
    mNeedle = needle;
    mMatches.clear();
    mCurrent.reset();
    if (!active()) {
        mIndex = {};
        mMatches = {};
        mShownTerminalRow.reset();
        return;
    }
    if (!wasActive) {
        if (rows.firstRow() != DisplayedEvents::none)
            indexFrom(rows, rows.firstRow());
    } else {
        for (const IndexedRow &indexed : mIndex)
            matchRow(indexed);
    }
    if (mMatches.empty())
        return;
    // With matches in rows 2, 5 and 9, a fromRow of 4 picks index 1; a fromRow of 10 finds none
    // and falls back to index 2.
    const auto at =
        std::find_if(mMatches.begin(), mMatches.end(), [&](const Match &match) { return match.row >= fromRow; });
    mCurrent = at == mMatches.end() ? mMatches.size() - 1 : static_cast<std::size_t>(at - mMatches.begin());
}

void EventSearch::eventsChanged(const DisplayedEvents &rows, std::size_t shared)
{
    if (!active())
        return;
    const bool hadCurrent = mCurrent.has_value();
    // A copy, as the erasing below may remove the match that mCurrent points to.
    const Match held = hadCurrent ? mMatches[*mCurrent] : Match{};
    // Rows wholly inside the shared events are unchanged: only the row holding the last shared event may
    // have grown, and newer events may hide the execution end shown before.
    const std::size_t from = shared == 0 ? 0 : rows.rowContaining(shared - 1);
    // Rows before the cut keep their texts, so an execution end there that no longer starts a row
    // has to be taken out on its own.
    if (mShownTerminalRow && *mShownTerminalRow < from && !rows.isRowStart(*mShownTerminalRow))
        forgetRow(*mShownTerminalRow);
    // With 7 shared events and event 6 inside row 4, rows from 4 on are dropped and indexed again,
    // while earlier rows keep their texts and matches.
    mIndex.erase(std::lower_bound(mIndex.begin(), mIndex.end(), from,
                                  [](const IndexedRow &indexed, std::size_t row) { return indexed.row < row; }),
                 mIndex.end());
    mMatches.erase(std::lower_bound(mMatches.begin(), mMatches.end(), from,
                                    [](const Match &match, std::size_t row) { return match.row < row; }),
                   mMatches.end());
    if (mShownTerminalRow && *mShownTerminalRow >= from)
        mShownTerminalRow.reset();
    // With nothing shared the cut is at 0, which need not be a shown row, so the walk starts at
    // the first row there is.
    const std::size_t start = shared == 0 ? rows.firstRow() : from;
    if (start != DisplayedEvents::none)
        indexFrom(rows, start);

    mCurrent.reset();
    if (mMatches.empty())
        return;
    if (!hadCurrent) {
        mCurrent = 0;
        return;
    }
    // The same text if it is still there, else the match that follows where it was.
    const auto at = std::find_if(mMatches.begin(), mMatches.end(),
                                 [&](const Match &match) { return !before(match, held.row, held.start); });
    mCurrent = at == mMatches.end() ? mMatches.size() - 1 : static_cast<std::size_t>(at - mMatches.begin());
}

void EventSearch::forgetRow(std::size_t row)
{
    std::erase_if(mIndex, [&](const IndexedRow &indexed) { return indexed.row == row; });
    const std::span<const Match> gone = matchesIn(row);
    // matchesIn gives a view into mMatches, so its place is turned into an iterator before the
    // erase makes that view stale.
    const auto first = mMatches.begin() + (gone.data() - mMatches.data());
    mMatches.erase(first, first + static_cast<std::ptrdiff_t>(gone.size()));
    mShownTerminalRow.reset();
}

// Only appends, so the given row must come after the rows already held; the binary searches rely
// on both lists being sorted.
void EventSearch::indexFrom(const DisplayedEvents &rows, std::size_t row)
{
    for (; row != DisplayedEvents::none; row = rows.nextRow(row)) {
        if ((*rows.events())[row].kind == SessionEventKinds::executionTerminal)
            mShownTerminalRow = row;
        mIndex.push_back(IndexedRow{row, mTextOf ? mTextOf(rows, row) : rowText(rows, row)});
        matchRow(mIndex.back());
    }
}

// Goes on after the end of each match, so matches do not overlap: "aa" in "aaaa" is found at 0 and
// 2. The needle must not be empty, or the position would never advance.
void EventSearch::matchRow(const IndexedRow &indexed)
{
    const QStringView text(indexed.text);
    for (qsizetype at = text.indexOf(mNeedle, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(mNeedle, at + mNeedle.size(), Qt::CaseInsensitive))
        mMatches.push_back(Match{indexed.row, at, mNeedle.size()});
}

// A set mCurrent means there is at least one match, so the modulo never divides by zero.
void EventSearch::next()
{
    if (mCurrent)
        mCurrent = (*mCurrent + 1) % mMatches.size();
}

void EventSearch::previous()
{
    // The size is added before 1 is taken away, which keeps the unsigned index from wrapping: from
    // 0 of 3 matches it goes to (0 + 3 - 1) % 3 = 2.
    if (mCurrent)
        mCurrent = (*mCurrent + mMatches.size() - 1) % mMatches.size();
}

// The span points into mMatches and holds only until that list next changes; a row without matches
// gives an empty one.
std::span<const EventSearch::Match> EventSearch::matchesIn(std::size_t row) const
{
    const auto first = std::lower_bound(mMatches.begin(), mMatches.end(), row,
                                        [](const Match &match, std::size_t value) { return match.row < value; });
    auto last = first;
    while (last != mMatches.end() && last->row == row)
        ++last;
    return {first, last};
}
