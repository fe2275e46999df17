#pragma once

#include <QtGlobal>

#include <chrono>

// How long the backend client waits and how much it takes in. The defaults suit an operator's backend on
// this machine or the local network; tests shorten them.
struct ApiClientLimits {
    // A REST request fails when no byte has moved either way for this long, so a backend that stopped
    // answering ends the operation with a clear error instead of leaving it (and the busy flag) hanging.
    // The event stream has none: it lives for hours, and its silence is the stream watchdog's business.
    std::chrono::milliseconds transferTimeout{30'000};
    // Image uploads: a large image takes longer to send, and to store on the other side.
    std::chrono::milliseconds uploadTransferTimeout{120'000};
    // The largest REST answer body. Twice the stream's message limit, because an event page holds up to
    // a hundred events and an event the stream refused must still come through the catch-up.
    qint64 maxResponseBytes = qint64(64) << 20;
    // The largest event-stream message (its data lines together) and the longest line of one.
    qint64 maxStreamMessageBytes = qint64(32) << 20;
};
