/*
 * Turns a session's stored events into server-sent-event text and distorts that text by the faults
 * in force. Each pump copies the faults, waits for events after mCursor and passes them one by one
 * through send, which draws how each is written. Frames gather in an Output that lives for one
 * pump, while a Flow other than go travels back up to stop, which makes a Step of it. The cursor,
 * the counters, the silence and the held event carry over from pump to pump without a lock, so the
 * calls for one stream must not overlap.
 */
#include "event_stream.h"

#include "machine.h"
#include "random.h"

namespace devserver {

namespace {

constexpr std::size_t batchEvents = 256;
// Bounds how late a stopping server or a departed client is noticed.
constexpr std::chrono::milliseconds waitSlice{200};
constexpr std::uint64_t stallDice = 0x7374616c6c; // the stall decisions have dice of their own
constexpr std::size_t paddingPiece = 1 << 20;

// The blank line ends the frame. `data` has to be a single line, since a line break in it would
// end the data field early.
void appendFrame(std::string &out, std::string_view event, std::string_view data)
{
    out.append("event: ").append(event).append("\ndata: ").append(data).append("\n\n");
}

} // namespace

// What a pump writes: small frames gathered into one write; an oversized message goes out in pieces,
// so that its size is never held in memory.
class EventStream::Output {
public:
    explicit Output(const Write &write) : mWrite(write) { }

    std::string &pending() { return mPending; }
    // With nothing gathered this succeeds and leaves mWrote alone; pump relies on that to tell an
    // idle round from one that wrote.
    bool flush()
    {
        if (mPending.empty()) {
            return true;
        }
        mWrote = true;
        const bool written = mWrite(mPending);
        mPending.clear();
        return written;
    }
    bool writeNow(std::string_view text)
    {
        mWrote = true;
        // Frames gathered earlier go first, so the order on the wire stays the order of the calls.
        return flush() && mWrite(text);
    }
    bool writePadding(std::size_t bytes)
    {
        // One shared string serves every piece: 2.5 MiB of padding goes out as 1, 1 and 0.5 MiB.
        static const std::string spaces(paddingPiece, ' ');
        for (; bytes > 0; bytes -= std::min(bytes, paddingPiece)) {
            if (!writeNow(std::string_view(spaces).substr(0, std::min(bytes, paddingPiece)))) {
                return false;
            }
        }
        return true;
    }
    bool wrote() const { return mWrote; }

private:
    const Write &mWrite;
    std::string mPending;
    bool mWrote = false;
};

EventStream::EventStream(Backend &backend, std::string sessionId, std::int64_t afterSeq,
                         std::shared_ptr<const LiveFaults> faults, std::uint64_t streamKey,
                         std::chrono::seconds keepAliveEvery, std::function<bool()> clientGone)
    : mBackend(backend),
      mSessionId(std::move(sessionId)),
      mCursor(afterSeq),
      mLiveFaults(std::move(faults)),
      mStreamKey(streamKey),
      mKeepAliveEvery(keepAliveEvery),
      mClientGone(std::move(clientGone)),
      mLastWrite(std::chrono::steady_clock::now())
{
}

// Compares the events written so far with the limits of the current pump. The cut is tested first,
// so it wins when both limits are reached.
EventStream::Flow EventStream::countedLimits()
{
    if (mFaults.cutStreamAfterEvents && mSentEvents >= *mFaults.cutStreamAfterEvents) {
        if (!mCutCounted) {
            mCutCounted = true;
            mBackend.countFault(FaultKind::cutStream);
        }
        return Flow::cut;
    }
    if (mFaults.stallStreamAfterEvents && mSentEvents >= *mFaults.stallStreamAfterEvents) {
        // Needs no flag like the cut's: silence makes later pumps return before they get here.
        mBackend.countFault(FaultKind::stalledStream);
        return Flow::silent;
    }
    return Flow::go;
}

void EventStream::maybeSendUnknown(Output &out)
{
    if (!mUnknownSent && mFaults.unknownEventAfter && mSentEvents >= *mFaults.unknownEventAfter) {
        mUnknownSent = true;
        mBackend.countFault(FaultKind::unknownEvent);
        appendFrame(out.pending(), "heartbeat", encodeJson(Json{{"session_id", mSessionId}, {"now_unix", nowUnix()}}));
    }
}

EventStream::Flow EventStream::afterEvent(Output &out)
{
    ++mSentEvents;
    // Comes before the limits: with both the unknown event and the cut set to 5, the fifth event
    // is followed by the unknown one and only then by the cut.
    maybeSendUnknown(out);
    if (const Flow flow = countedLimits(); flow != Flow::go) {
        return flow;
    }
    if (mFaults.stallStreamRate > 0
        && faultDice(mFaults.seed, mStreamKey ^ stallDice, static_cast<std::uint64_t>(mSentEvents))
            < mFaults.stallStreamRate) {
        mBackend.countFault(FaultKind::stalledStream);
        return Flow::silent;
    }
    return Flow::go;
}

EventStream::Flow EventStream::writeEvent(const SessionEventPtr &event, Output &out)
{
    appendFrame(out.pending(), "session_event", event->wire);
    return afterEvent(out);
}

EventStream::Flow EventStream::writeOversized(const SessionEventPtr &event, Output &out)
{
    mBackend.countFault(FaultKind::oversizedMessage);
    const std::string_view wire = event->wire;
    // Never smaller than the event itself, so the subtractions below cannot wrap around. For a
    // 200-byte event and 1000 bytes asked for, the data is the brace, 800 spaces and the remaining
    // 199 bytes.
    const std::size_t size = std::max(mFaults.oversizedMessageBytes, wire.size());
    // The event's opening brace, then white space: either the rest of the event follows (JSON allows
    // the padding), or nothing ever does.
    if (!out.writeNow("event: session_event\ndata: {")) {
        return Flow::cut;
    }
    switch (mFaults.oversizedShape) {
    case OversizedShape::wellFormed:
        if (!out.writePadding(size - wire.size())) {
            return Flow::cut;
        }
        out.pending().append(wire.substr(1)).append("\n\n");
        return afterEvent(out);
    case OversizedShape::unterminatedThenSilence:
        return out.writePadding(size - 1) ? Flow::silent : Flow::cut;
    case OversizedShape::unterminatedThenClose:
        out.writePadding(size - 1);
        return Flow::cut;
    }
    return Flow::cut;
}

EventStream::Flow EventStream::flushHeld(Output &out)
{
    if (!mHeld) {
        return Flow::go;
    }
    // Emptied before writing, so the event cannot go out twice. It is written directly, without a
    // second draw in send.
    SessionEventPtr held = std::move(mHeld);
    mHeld.reset();
    return writeEvent(held, out);
}

EventStream::Flow EventStream::send(const SessionEventPtr &event, Output &out)
{
    // One draw decides how this event is sent; the rates share it, so they never overlap.
    double dice = faultDice(mFaults.seed, mStreamKey, mDecisions++);
    // The draw is used up rate by rate. With skip 0.1, repeat 0.2, reorder 0.1 and oversized 0.1,
    // a draw of 0.35 becomes 0.25, then 0.05, and the event is held; 0.45 ends at 0.15 and is
    // oversized.
    if (dice < mFaults.skipSeqRate) {
        mBackend.countFault(FaultKind::skippedEvent);
        return Flow::go;
    }
    dice -= mFaults.skipSeqRate;
    if (dice < mFaults.repeatSeqRate) {
        mBackend.countFault(FaultKind::repeatedEvent);
        // Both copies count as sent events, so a limit may strike between them.
        Flow flow = writeEvent(event, out);
        flow = flow == Flow::go ? writeEvent(event, out) : flow;
        return flow == Flow::go ? flushHeld(out) : flow;
    }
    dice -= mFaults.repeatSeqRate;
    const bool oversized = dice >= mFaults.reorderSeqRate && dice - mFaults.reorderSeqRate < mFaults.oversizedEventRate;
    // Only one event is held at a time; if one is waiting already, this event is written as usual
    // and the held one follows it.
    if (dice < mFaults.reorderSeqRate && !mHeld) {
        mHeld = event;
        mBackend.countFault(FaultKind::reorderedEvent);
        return Flow::go;
    }
    const Flow flow = oversized ? writeOversized(event, out) : writeEvent(event, out);
    return flow == Flow::go ? flushHeld(out) : flow;
}

EventStream::Step EventStream::stop(Flow flow, Output &out)
{
    if (flow == Flow::silent) {
        mSilent = true;
        return out.flush() ? Step::more : Step::cut;
    }
    // What was gathered before the cut still goes out; whether that succeeds no longer matters.
    out.flush();
    return Step::cut;
}

EventStream::Step EventStream::pump(const Write &write)
{
    // One copy serves the whole pump, so a change made meanwhile cannot mix old and new rates
    // within a draw.
    mFaults = mLiveFaults->current();
    if (mClientGone && mClientGone()) {
        return Step::cut;
    }
    if (mSilent) {
        // As a connection that went half-open looks from the client: nothing at all, until the
        // client gives up (noticed above) or the server stops.
        return mBackend.waitForShutdown(waitSlice) ? Step::cut : Step::more;
    }
    Output out(write);
    maybeSendUnknown(out);
    // Checked before waiting too, so that a limit of 0, or one set while the stream is idle, acts
    // without a further event.
    if (const Flow flow = countedLimits(); flow != Flow::go) {
        return stop(flow, out);
    }
    const StreamSnapshot snapshot = mBackend.waitForEvents(mSessionId, mCursor, batchEvents, waitSlice);
    if (snapshot.shuttingDown || !snapshot.sessionFound) {
        // The held event would otherwise be lost. The result is ignored because the stream
        // finishes either way.
        flushHeld(out);
        appendFrame(out.pending(), "stream_error",
                    snapshot.shuttingDown
                        ? encodeJson(Json{{"code", "server_shutdown"}, {"message", "开发后端正在关闭"}})
                        : encodeJson(Json{{"code", "session_not_found"}, {"message", "会话不存在"}}));
        out.flush();
        return Step::finished;
    }
    for (const auto &event : snapshot.events) {
        // Moves on before sending, so a skipped or held event is not fetched again.
        mCursor = event->seq;
        if (const Flow flow = send(event, out); flow != Flow::go) {
            return stop(flow, out);
        }
    }
    // The execution may be over while events remain: with a last number of 600 and the cursor at
    // 256, the stream goes on.
    const bool ended = !snapshot.executionRunning && mCursor >= snapshot.lastSeq;
    // A held event waits for its successor only while more are coming right away.
    if (snapshot.events.empty() || ended) {
        if (const Flow flow = flushHeld(out); flow != Flow::go) {
            return stop(flow, out);
        }
    }
    if (ended) {
        appendFrame(out.pending(), "stream_end",
                    encodeJson(Json{{"session_id", mSessionId},
                                    {"last_seq", snapshot.lastSeq},
                                    {"reason", snapshot.hadExecution ? "execution_finished" : "no_execution"}}));
    }
    const auto now = std::chrono::steady_clock::now();
    // A comment line: clients skip it, and it tells them (and any proxy between) the stream is alive.
    if (!out.wrote() && out.pending().empty() && mKeepAliveEvery.count() > 0 && now - mLastWrite >= mKeepAliveEvery) {
        out.pending() = ": keep-alive\n";
    }
    if (!out.flush()) {
        return Step::cut;
    }
    if (out.wrote()) {
        mLastWrite = now;
    }
    return ended ? Step::finished : Step::more;
}

} // namespace devserver
