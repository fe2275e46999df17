#pragma once

#include "backend.h"
#include "options.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace devserver {

// One open per-session event stream: replays the events after the asked-for number, then sends
// new ones as they come, and ends with "stream_end" once the execution has ended. The stream
// faults apply here and only here.
class EventStream {
public:
    enum class Step {
        more, // call pump again
        finished, // the stream said its last word; close the response normally
        cut, // close the connection without an end (fault, or the client went away)
    };

    EventStream(Backend &backend, std::string sessionId, std::int64_t afterSeq, FaultOptions faults,
                std::uint64_t streamKey);

    // Waits briefly for news and writes it. `write` returns false once the connection is gone.
    Step pump(const std::function<bool(const std::string &)> &write);

private:
    bool send(const SessionEventPtr &event, std::string &out);
    bool writeEvent(const SessionEventPtr &event, std::string &out);
    bool flushHeld(std::string &out);
    bool cutReached(); // counts the cut once
    void maybeSendUnknown(std::string &out);

    Backend &mBackend;
    std::string mSessionId;
    std::int64_t mCursor; // last sequence number taken from the backend's list
    FaultOptions mFaults;
    std::uint64_t mStreamKey;
    std::uint64_t mDecisions = 0;
    int mSentEvents = 0;
    bool mUnknownSent = false;
    bool mCutCounted = false;
    SessionEventPtr mHeld; // an event waiting to be sent after its successor
    std::chrono::steady_clock::time_point mLastWrite;
};

} // namespace devserver
