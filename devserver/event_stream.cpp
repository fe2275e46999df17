#include "event_stream.h"

#include "machine.h"
#include "random.h"

#include <string_view>

namespace devserver {

namespace {

constexpr std::size_t batchEvents = 256;
constexpr std::chrono::milliseconds waitSlice{200}; // bounds how late a closed server is noticed
constexpr std::chrono::milliseconds keepAliveEvery{1000}; // a comment, so a vanished client is noticed

void appendFrame(std::string &out, std::string_view event, std::string_view data)
{
    out.append("event: ").append(event).append("\ndata: ").append(data).append("\n\n");
}

} // namespace

EventStream::EventStream(Backend &backend, std::string sessionId, std::int64_t afterSeq, FaultOptions faults,
                         std::uint64_t streamKey)
    : mBackend(backend),
      mSessionId(std::move(sessionId)),
      mCursor(afterSeq),
      mFaults(faults),
      mStreamKey(streamKey),
      mLastWrite(std::chrono::steady_clock::now())
{
}

bool EventStream::cutReached()
{
    const bool reached = mFaults.cutStreamAfterEvents && mSentEvents >= *mFaults.cutStreamAfterEvents;
    if (reached && !mCutCounted) {
        mCutCounted = true;
        mBackend.countFault(FaultKind::cutStream);
    }
    return reached;
}

void EventStream::maybeSendUnknown(std::string &out)
{
    if (!mUnknownSent && mFaults.unknownEventAfter && mSentEvents >= *mFaults.unknownEventAfter) {
        mUnknownSent = true;
        mBackend.countFault(FaultKind::unknownEvent);
        appendFrame(out, "heartbeat", Json{{"session_id", mSessionId}, {"now_unix", nowUnix()}}.dump());
    }
}

bool EventStream::writeEvent(const SessionEventPtr &event, std::string &out)
{
    appendFrame(out, "session_event", event->wire);
    ++mSentEvents;
    maybeSendUnknown(out);
    return !cutReached();
}

bool EventStream::flushHeld(std::string &out)
{
    if (!mHeld) {
        return true;
    }
    SessionEventPtr held = std::move(mHeld);
    mHeld.reset();
    return writeEvent(held, out);
}

bool EventStream::send(const SessionEventPtr &event, std::string &out)
{
    double dice = faultDice(mFaults.seed, mStreamKey, mDecisions++);
    if (dice < mFaults.skipSeqRate) {
        mBackend.countFault(FaultKind::skippedEvent);
        return true;
    }
    dice -= mFaults.skipSeqRate;
    if (dice < mFaults.repeatSeqRate) {
        mBackend.countFault(FaultKind::repeatedEvent);
        return writeEvent(event, out) && writeEvent(event, out) && flushHeld(out);
    }
    dice -= mFaults.repeatSeqRate;
    if (dice < mFaults.reorderSeqRate && !mHeld) {
        mHeld = event;
        mBackend.countFault(FaultKind::reorderedEvent);
        return true;
    }
    return writeEvent(event, out) && flushHeld(out);
}

EventStream::Step EventStream::pump(const std::function<bool(const std::string &)> &write)
{
    std::string out;
    maybeSendUnknown(out);
    if (cutReached()) {
        write(out);
        return Step::cut;
    }
    const StreamSnapshot snapshot = mBackend.waitForEvents(mSessionId, mCursor, batchEvents, waitSlice);
    if (snapshot.shuttingDown || !snapshot.sessionFound) {
        flushHeld(out);
        appendFrame(out, "stream_error",
                    snapshot.shuttingDown ? Json{{"code", "server_shutdown"}, {"message", "开发后端正在关闭"}}.dump()
                                          : Json{{"code", "session_not_found"}, {"message", "会话不存在"}}.dump());
        write(out);
        return Step::finished;
    }
    for (const auto &event : snapshot.events) {
        mCursor = event->seq;
        if (!send(event, out)) {
            write(out);
            return Step::cut;
        }
    }
    const bool ended = !snapshot.executionRunning && mCursor >= snapshot.lastSeq;
    // A held event waits for its successor only while more are coming right away.
    if ((snapshot.events.empty() || ended) && !flushHeld(out)) {
        write(out);
        return Step::cut;
    }
    if (ended) {
        appendFrame(out, "stream_end",
                    Json{{"session_id", mSessionId},
                         {"last_seq", snapshot.lastSeq},
                         {"reason", snapshot.hadExecution ? "execution_finished" : "no_execution"}}
                        .dump());
    }
    const auto now = std::chrono::steady_clock::now();
    if (out.empty() && now - mLastWrite >= keepAliveEvery) {
        out = ": keep-alive\n\n";
    }
    if (!out.empty()) {
        if (!write(out)) {
            return Step::cut;
        }
        mLastWrite = now;
    }
    return ended ? Step::finished : Step::more;
}

} // namespace devserver
