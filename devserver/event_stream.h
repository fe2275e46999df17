#pragma once

#include "backend.h"
#include "live_faults.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace devserver {

// One open per-session event stream: replays the events after the asked-for number, then sends
// new ones as they come, and ends with "stream_end" once the execution has ended. While it has
// nothing to send it writes a keep-alive comment line now and then. The stream faults apply here
// and only here, as they are in force at each write.
class EventStream {
public:
    enum class Step {
        more, // call pump again
        finished, // the stream said its last word; close the response normally
        cut, // close the connection without an end (fault, or the client went away)
    };
    // Writes bytes to the client; false once the connection is gone.
    using Write = std::function<bool(std::string_view)>;

    // `keepAliveEvery` zero sends no keep-alive comments. `clientGone` tells whether the client has
    // closed its side, for the stretches in which nothing is written (null: never known).
    EventStream(Backend &backend, std::string sessionId, std::int64_t afterSeq,
                std::shared_ptr<const LiveFaults> faults, std::uint64_t streamKey,
                std::chrono::seconds keepAliveEvery, std::function<bool()> clientGone);

    // Waits briefly for news and writes it.
    Step pump(const Write &write);

private:
    // How the stream goes on after a message: as usual, closed abruptly, or silent from now on.
    enum class Flow { go, cut, silent };
    class Output;

    Flow send(const SessionEventPtr &event, Output &out);
    Flow writeEvent(const SessionEventPtr &event, Output &out);
    Flow writeOversized(const SessionEventPtr &event, Output &out);
    Flow afterEvent(Output &out);
    Flow flushHeld(Output &out);
    Flow countedLimits(); // the faults that act after a number of events
    void maybeSendUnknown(Output &out);
    Step stop(Flow flow, Output &out);

    Backend &mBackend;
    std::string mSessionId;
    std::int64_t mCursor; // last sequence number taken from the backend's list
    std::shared_ptr<const LiveFaults> mLiveFaults;
    FaultOptions mFaults; // as in force at the current pump
    std::uint64_t mStreamKey;
    std::chrono::seconds mKeepAliveEvery;
    std::function<bool()> mClientGone;
    std::uint64_t mDecisions = 0;
    int mSentEvents = 0;
    bool mUnknownSent = false;
    bool mCutCounted = false;
    bool mSilent = false;
    SessionEventPtr mHeld; // an event waiting to be sent after its successor
    std::chrono::steady_clock::time_point mLastWrite;
};

} // namespace devserver
