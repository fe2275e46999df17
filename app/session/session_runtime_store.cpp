/*
 * Keeps one runtime record per session and decides whether incoming stream events and stream
 * endings still apply to it. Stream callbacks pass the generation they were started with, and
 * current() finds a record only while that number matches, so callbacks from a detached stream
 * change nothing. Accepted events must continue the sequence without a hole, and each change to
 * the events installs a new list object. The lookup hash and the order vector are filled and
 * cleared together.
 */
#include "session/session_runtime_store.h"

#include "session/event_compaction.h"

#include <algorithm>

const DetachedSessionStream DetachedSessionStream::none{};

void SessionRuntimeState::appendEvent(const SessionEventItem &event)
{
    // The copy shares every entry with the current list; only the new or merged last entry is new.
    // Read before the old list can go: `event` may be one of its entries.
    const qint64 seq = event.seq;
    // Working on a copy leaves the old list untouched for anyone who still holds the pointer from
    // events().
    auto next = std::make_shared<SessionEventList>(*mEvents);
    appendCompactedSessionEvent(*next, event);
    mEvents = std::move(next);
    mLastSeq = seq;
}

template<typename Events> void SessionRuntimeState::assignEvents(const Events &events)
{
    // Read before the old list can go: `events` may be that list.
    const qint64 seq = events.empty() ? 0 : events.back().seq;
    // The sequence number comes from the input and not from the compacted list, so it is that of
    // the last raw event whatever the compaction merges.
    mEvents = std::make_shared<const SessionEventList>(compactSessionEvents(events));
    mLastSeq = seq;
    mOlderEvents.reset();
}

void SessionRuntimeState::setEvents(std::span<const SessionEventItem> events)
{
    assignEvents(events);
}

void SessionRuntimeState::setEvents(const SessionEventList &events)
{
    assignEvents(events);
}

void SessionRuntimeState::setNewestEvents(std::span<const SessionEventItem> events, qint64 before)
{
    assignEvents(events);
    // A positive `before` marks earlier history as missing. The maximum matters when no events
    // came: mLastSeq is then 0, and with `before` 40 newestSeq becomes 40.
    if (before > 0)
        mOlderEvents = std::make_shared<OlderSessionEvents>(OlderSessionEvents{.before = before, .newestSeq = std::max(mLastSeq, before)});
}

// Takes the older list by value and grows it into the new whole, so the list held until now is
// only read.
void SessionRuntimeState::prependOlderEvents(SessionEventList older)
{
    // The held events are appended under the compaction rules, so that an entry cut in two by the
    // boundary (one answer's deltas on both sides) becomes one again.
    for (const SessionEventItem &event : *mEvents)
        appendCompactedSessionEvent(older, event);
    mLastSeq = older.empty() ? 0 : older.back().seq;
    mEvents = std::make_shared<const SessionEventList>(std::move(older));
    mOlderEvents.reset();
}

void SessionRuntimeState::releaseEvents()
{
    mEvents = emptySessionEventList();
    mLastSeq = 0;
    mOlderEvents.reset();
}

void SessionRuntimeState::stopReadingOlderEvents()
{
    if (!mOlderEvents || !mOlderEvents->reading)
        return;
    // Carries both bounds over into a replacement object, so a later reading can start from the
    // same place, while a reading that holds the old object can see it is no longer the record's.
    mOlderEvents = std::make_shared<OlderSessionEvents>(
        OlderSessionEvents{.before = mOlderEvents->before, .newestSeq = mOlderEvents->newestSeq});
}

DetachedSessionStream SessionRuntimeState::detachStream()
{
    DetachedSessionStream detached{std::move(stream), std::move(subscription)};
    stream.reset();
    subscription.reset();
    streamEndedByServer = false;
    // Advances even when nothing was attached. Callbacks carrying the previous number then get
    // staleStream.
    ++streamGeneration;
    return detached;
}

const std::shared_ptr<SessionRuntimeState> &SessionRuntimeStore::ensureRecord(const QString &sessionId)
{
    // The lookup inserts a null pointer for an unknown identifier, which is filled at once and
    // recorded in mOrder, so both containers hold the same identifiers. The returned reference
    // points into the hash and should be used before another insertion; the record itself is on
    // the heap and does not move.
    auto &state = mStates[sessionId];
    if (!state) {
        state = std::make_shared<SessionRuntimeState>();
        mOrder.push_back(sessionId);
    }
    return state;
}

SessionRuntimeState &SessionRuntimeStore::ensure(const QString &sessionId)
{
    return *ensureRecord(sessionId);
}

SessionRuntimeState *SessionRuntimeStore::lookup(const QString &sessionId)
{
    // A const find adds no entry, unlike the indexing in ensureRecord.
    const auto found = mStates.constFind(sessionId);
    return found == mStates.cend() ? nullptr : found->get();
}

const SessionRuntimeState *SessionRuntimeStore::lookup(const QString &sessionId) const
{
    const auto found = mStates.constFind(sessionId);
    return found == mStates.cend() ? nullptr : found->get();
}

void SessionRuntimeStore::clear()
{
    mStates.clear();
    mOrder.clear();
}

std::vector<QString> SessionRuntimeStore::sessionIds() const
{
    return mOrder;
}

std::shared_ptr<SessionRuntimeRepairLease> SessionRuntimeStore::beginStreamRepair(const QString &sessionId)
{
    const auto &state = ensureRecord(sessionId);
    if (state->repairInProgress)
        return nullptr;
    // The flag stays set until finishStreamRepair gets this lease; dropping the lease does not
    // clear it.
    state->repairInProgress = true;
    return std::make_shared<SessionRuntimeRepairLease>(SessionRuntimeRepairLease{state});
}

void SessionRuntimeStore::finishStreamRepair(const std::shared_ptr<SessionRuntimeRepairLease> &lease)
{
    // A lease counts once. Without this check, finishing an old lease again could clear the flag
    // while a newer catch-up is running.
    if (!lease || lease->finished)
        return;
    // Goes through the lease's own record instead of looking up the identifier, so a record
    // created after clear() keeps its own flag.
    lease->state->repairInProgress = false;
    lease->finished = true;
}

SessionRuntimeState *SessionRuntimeStore::current(const QString &sessionId, qint64 generation)
{
    SessionRuntimeState *state = lookup(sessionId);
    return state && state->streamGeneration == generation ? state : nullptr;
}

SessionRuntimeMergeResult SessionRuntimeStore::mergeStreamEvent(const SessionEventItem &event, qint64 generation,
                                                                const QString &sessionId)
{
    // The checks run from the stream to the event: generation, session, then sequence. With
    // lastSeq 7, event 7 is duplicateOrOld, 8 is appended and 9 is a gap. Only the appended case
    // changes the record, so after a gap lastSeq still marks where to continue.
    SessionRuntimeState *state = current(sessionId, generation);
    if (!state)
        return SessionRuntimeMergeResult::staleStream;
    if (event.sessionId != sessionId)
        return SessionRuntimeMergeResult::wrongSession;
    if (event.seq <= state->lastSeq())
        return SessionRuntimeMergeResult::duplicateOrOld;
    // lastSeq + 1 cannot overflow here: the check above leaves lastSeq below the event's number.
    if (event.seq != state->lastSeq() + 1)
        return SessionRuntimeMergeResult::gap;
    state->appendEvent(event);
    return SessionRuntimeMergeResult::appended;
}

SessionRuntimeControlResult SessionRuntimeStore::recordStreamError(bool endedByServer, const QString &message,
                                                                   qint64 generation, const QString &sessionId)
{
    SessionRuntimeState *state = current(sessionId, generation);
    if (!state)
        return SessionRuntimeControlResult::staleStream;
    // Only ever sets the flag: a later error without a server end must not erase one already
    // noted, since markStreamDone reads it.
    if (endedByServer)
        state->streamEndedByServer = true;
    state->lastError = message;
    return SessionRuntimeControlResult::accepted;
}

SessionRuntimeControlResult SessionRuntimeStore::markStreamEndedByServer(const QString &endedSessionId,
                                                                         qint64 generation, const QString &sessionId)
{
    SessionRuntimeState *state = current(sessionId, generation);
    if (!state)
        return SessionRuntimeControlResult::staleStream;
    if (endedSessionId != sessionId)
        return SessionRuntimeControlResult::wrongSession;
    state->streamEndedByServer = true;
    return SessionRuntimeControlResult::accepted;
}

SessionRuntimeStreamDoneResult SessionRuntimeStore::markStreamDone(qint64 generation, const QString &sessionId)
{
    SessionRuntimeState *state = current(sessionId, generation);
    if (!state)
        return SessionRuntimeStreamDoneResult::staleStream;
    // Read before the reset below, because it decides the result: an end announced by the server
    // is final, any other needs recovery. The generation is not advanced here, unlike in
    // detachStream.
    const bool endedByServer = state->streamEndedByServer;
    state->stream.reset();
    state->subscription.reset();
    state->streamEndedByServer = false;
    return endedByServer ? SessionRuntimeStreamDoneResult::serverEnded : SessionRuntimeStreamDoneResult::needsRecovery;
}

DetachedSessionStream SessionRuntimeStore::detachStream(const QString &sessionId)
{
    SessionRuntimeState *state = lookup(sessionId);
    // An unknown session gets the empty result, and no record is created for it.
    return state ? state->detachStream() : DetachedSessionStream::none;
}

std::vector<DetachedSessionStream> SessionRuntimeStore::detachAllStreams()
{
    std::vector<DetachedSessionStream> detached;
    detached.reserve(mOrder.size());
    // Each identifier in mOrder has a record, so the value is not null here. The records stay in
    // the store with their events; only their streams are handed over.
    for (const QString &sessionId : mOrder)
        detached.push_back(mStates.value(sessionId)->detachStream());
    return detached;
}
