#pragma once

#include "screens/conversation/displayed_events.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// Finds a text in the entries a conversation shows: case-insensitive (Latin letters fold, Chinese text
// matches as written), matches in order of the entries and of the text within each. The texts of the
// entries are kept while a search is on, so that typing another letter or a new event costs a scan of
// kept texts, or the new entries only; they are let go when the search ends.
class EventSearch {
public:
    struct Match {
        std::size_t row; // as DisplayedEvents names rows
        qsizetype start;
        qsizetype length;
    };

    // The text a row shows, which is what is searched (rendered Markdown, not its marks).
    using TextOf = std::function<QString(const DisplayedEvents &rows, std::size_t row)>;
    // The entries' own display texts unless told otherwise.
    void setTextSource(TextOf textOf) { mTextOf = std::move(textOf); }

    bool active() const { return !mNeedle.isEmpty(); }
    const QString &needle() const { return mNeedle; }

    // Searches the entries for `needle`; an empty one ends the search. The current match becomes the
    // first one at or after `fromRow`, else the last.
    void setNeedle(const QString &needle, const DisplayedEvents &rows, std::size_t fromRow = 0);
    // The entries changed; `shared` leading events are the same as before. The current match stays on
    // the text it was on while that text is still found.
    void eventsChanged(const DisplayedEvents &rows, std::size_t shared);

    const std::vector<Match> &matches() const { return mMatches; }
    // Index into matches(); none without matches.
    std::optional<std::size_t> current() const { return mCurrent; }
    // Steps through the matches, wrapping around at either end.
    void next();
    void previous();
    // The matches inside one row.
    std::span<const Match> matchesIn(std::size_t row) const;

private:
    struct IndexedRow {
        std::size_t row;
        QString text;
    };
    // Indexes the rows from `row` on and appends their matches.
    void indexFrom(const DisplayedEvents &rows, std::size_t row);
    void matchRow(const IndexedRow &indexed);
    void forgetRow(std::size_t row);

    TextOf mTextOf;
    QString mNeedle;
    std::vector<IndexedRow> mIndex;
    std::vector<Match> mMatches;
    std::optional<std::size_t> mCurrent;
    // The one execution end among the indexed rows: a later message or end hides it.
    std::optional<std::size_t> mShownTerminalRow;
};
