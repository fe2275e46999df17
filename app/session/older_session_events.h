#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The part of a session's history not yet taken in. An opening shows the session's newest events at
// once and reads the older ones behind them; until they are in, the record says what is missing and how
// far the reading has come.
struct OlderSessionEvents {
    // The events held start after this sequence number; those up to it are missing.
    qint64 before = 0;
    // The newest sequence number when the newest events were read: the whole the progress counts towards.
    qint64 newestSeq = 0;
    // The older events are read up to this sequence number.
    qint64 readUpTo = 0;
    // A reading is under way.
    bool reading = false;
    // The last reading stopped on this failure; shown until a new reading starts.
    std::optional<QString> failure;

    // How many of the session's events are in, counted by sequence number (the history may have holes).
    qint64 loaded() const { return readUpTo + (newestSeq - before); }
};

// The panel's line: the progress ("正在载入更早的事件 12,300 / 50,000") or the failure.
QString olderSessionEventsText(const OlderSessionEvents &older);
