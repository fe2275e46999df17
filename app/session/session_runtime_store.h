#pragma once

#include "api/session_event_item.h"
#include "session/older_session_events.h"
#include "session/session_event_list.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <span>
#include <vector>

class SessionEventStream;
class SessionStreamSubscription;

enum class SessionRuntimeMergeResult { appended, duplicateOrOld, gap, wrongSession, staleStream };
enum class SessionRuntimeControlResult { accepted, wrongSession, staleStream };
enum class SessionRuntimeStreamDoneResult { serverEnded, needsRecovery, staleStream };

// What was attached to a record when it was detached; the caller closes it.
struct DetachedSessionStream {
    std::shared_ptr<SessionEventStream> stream;
    std::shared_ptr<SessionStreamSubscription> subscription;

    // The shared result for a session without a record: nothing attached.
    static const DetachedSessionStream none;
};

// The client-side runtime record of one session. Its fields are read and written directly by the stream
// controller and the prompt code, except `events` and `lastSeq`, which change together only through
// `appendEvent` and `setEvents` so that `lastSeq` always matches the events taken in.
class SessionRuntimeState {
public:
    // The compacted events; a new list object after every change, never null.
    const SessionEventListPtr &events() const { return mEvents; }
    // Sequence number of the last raw event taken in; 0 when there are no events.
    qint64 lastSeq() const { return mLastSeq; }

    // Takes one event in under the compaction rules.
    void appendEvent(const SessionEventItem &event);
    // Replaces the events by the compaction of `events` (raw or already compacted): the whole history.
    void setEvents(std::span<const SessionEventItem> events);
    void setEvents(const SessionEventList &events);
    // Replaces the events by the session's newest ones, those after `before`; the older ones are missing
    // until prependOlderEvents brings them.
    void setNewestEvents(std::span<const SessionEventItem> events, qint64 before);
    // Puts the older history (compacted, every event up to `olderEvents->before`) in front of the events
    // held: the history is whole again.
    void prependOlderEvents(SessionEventList older);
    // Lets the events go (and with them `lastSeq`): the next load reads them from the start.
    void releaseEvents();
    // What is missing before the events held; null while they start at the session's beginning. A new
    // object for every new reading, so that a reading can tell whether the record is still its own.
    const std::shared_ptr<OlderSessionEvents> &olderEvents() const { return mOlderEvents; }
    // Stops the reading of the older events, if one runs: the record still says what is missing.
    void stopReadingOlderEvents();

    // Hands over the attached stream and subscription and moves the generation on, so that callbacks of
    // the detached stream become stale.
    DetachedSessionStream detachStream();

    QString draftPrompt;
    std::shared_ptr<SessionEventStream> stream;
    // A stream counts as attached exactly while this is set.
    std::shared_ptr<SessionStreamSubscription> subscription;
    bool streamEndedByServer = false;
    bool repairInProgress = false;
    std::optional<QString> lastError;
    // When the client first saw the session's execution running; invalid while it is not seen running.
    QDateTime runningSince;
    qint64 streamGeneration = 0;

private:
    template<typename Events> void assignEvents(const Events &events);

    SessionEventListPtr mEvents = emptySessionEventList();
    qint64 mLastSeq = 0;
    std::shared_ptr<OlderSessionEvents> mOlderEvents;
};

// Proof that its holder runs the session's only catch-up. It keeps its record alive, so giving it back
// after the store was cleared is harmless.
struct SessionRuntimeRepairLease {
    std::shared_ptr<SessionRuntimeState> state;
    bool finished = false;
};

// The runtime records of every session the client has touched, in the order they were first touched.
// References returned by `ensure` and `lookup` stay valid until `clear`.
class SessionRuntimeStore {
public:
    SessionRuntimeState &ensure(const QString &sessionId);
    SessionRuntimeState *lookup(const QString &sessionId);
    const SessionRuntimeState *lookup(const QString &sessionId) const;
    // Removes every record without closing anything: callers detach streams first.
    void clear();

    // Session identifiers in insertion order.
    std::vector<QString> sessionIds() const;
    std::size_t size() const { return mOrder.size(); }

    // None (a null pointer) while another catch-up of the session holds its lease.
    std::shared_ptr<SessionRuntimeRepairLease> beginStreamRepair(const QString &sessionId);
    void finishStreamRepair(const std::shared_ptr<SessionRuntimeRepairLease> &lease);

    SessionRuntimeMergeResult mergeStreamEvent(const SessionEventItem &event, qint64 generation,
                                               const QString &sessionId);
    SessionRuntimeControlResult recordStreamError(bool endedByServer, const QString &message, qint64 generation,
                                                  const QString &sessionId);
    SessionRuntimeControlResult markStreamEndedByServer(const QString &endedSessionId, qint64 generation,
                                                        const QString &sessionId);
    SessionRuntimeStreamDoneResult markStreamDone(qint64 generation, const QString &sessionId);

    DetachedSessionStream detachStream(const QString &sessionId);
    // One entry per record, in the store's order, also for records with nothing attached.
    std::vector<DetachedSessionStream> detachAllStreams();

private:
    const std::shared_ptr<SessionRuntimeState> &ensureRecord(const QString &sessionId);
    // The record when it exists and carries `generation`.
    SessionRuntimeState *current(const QString &sessionId, qint64 generation);

    QHash<QString, std::shared_ptr<SessionRuntimeState>> mStates;
    std::vector<QString> mOrder;
};
