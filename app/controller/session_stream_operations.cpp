// The live stream controller: reads a session's events from the paged list, keeps its event stream
// attached while it runs, merges streamed events, and catches up from the list after holes, breaks and
// execution ends.
#include "controller/maltrove_app_state.h"

#include "api/api_failures.h"
#include "api/session_event_stream.h"
#include "controller/client_guard.h"
#include "core/detached_task.h"
#include "core/logging.h"
#include "session/event_compaction.h"

#include <utility>
#include <variant>

namespace {

const QString streamInterruptedText = QStringLiteral("SSE 连接中断，正在补拉会话事件");
const QString catchUpFailedText = QStringLiteral("补拉会话事件失败");

template<typename... Handlers> struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template<typename... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Takes the detached pair by value, so that the coroutine owns what it ends even when started detached.
QCoro::Task<> closeDetached(DetachedSessionStream detached)
{
    if (detached.stream)
        detached.stream->close();
    if (detached.subscription)
        co_await detached.subscription->cancel();
}

} // namespace

SessionRuntimeState &MaltroveAppState::runtimeFor(const QString &sessionId)
{
    return mRuntimeStore.ensure(sessionId);
}

SessionEventListPtr MaltroveAppState::eventsForSession(const QString &sessionId) const
{
    const SessionRuntimeState *record = mRuntimeStore.lookup(sessionId);
    return record ? record->events() : emptySessionEventList();
}

std::optional<QDateTime> MaltroveAppState::runningSinceForSession(const SessionSummary &summary)
{
    SessionRuntimeState &record = runtimeFor(summary.sessionId);
    if (!summary.hasRunningExecution()) {
        record.runningSince = QDateTime();
        return std::nullopt;
    }
    if (!record.runningSince.isValid())
        record.runningSince = QDateTime::currentDateTime();
    return record.runningSince;
}

bool MaltroveAppState::isActiveSession(const QString &sessionId) const
{
    return mActiveSession && mActiveSession->sessionId == sessionId;
}

QCoro::Task<> MaltroveAppState::openSession(QString sessionId)
{
    if (!mClient)
        co_return;
    TaskFactory action = [this, sessionId] { return openSessionBusy(sessionId); };
    co_await runBusy(std::move(action));
}

QCoro::Task<> MaltroveAppState::openSessionBusy(QString sessionId)
{
    const ClientGuard guard(*this);
    const SessionSummary summary = co_await guard.client->getSession(sessionId);
    if (!guard.current())
        co_return;
    runtimeFor(sessionId);
    const auto list = upsertSessionSummary(*mSessions, summary);
    setState([&] {
        mWorkspaceLayout.setSelectedSessionId(0, sessionId);
        alignWorkspaceLayout(*list, sessionId);
        mSessions = list;
        mActiveSession = summary;
        runtimeFor(sessionId).lastError.reset();
    });
    noteSessionOpened(sessionId);
    co_await loadSessionEvents(summary, true);
    if (!guard.current())
        co_return;
    co_await syncSessionStream(summary);
}

QCoro::Task<> MaltroveAppState::refreshSessionFromBackend(QString sessionId)
{
    if (!mClient)
        co_return;
    // An answer for an earlier sign-in would put another backend's session into this one's list.
    const ClientGuard guard(*this);
    const SessionSummary summary = co_await guard.client->getSession(sessionId);
    if (!guard.current())
        co_return;
    installSessionSummary(summary);
    const SessionRuntimeState *record = mRuntimeStore.lookup(sessionId);
    co_await loadSessionEvents(summary, !record || record->events()->empty());
    if (!guard.current())
        co_return;
    co_await syncSessionStream(summary);
}

QCoro::Task<> MaltroveAppState::loadEvents(QString sessionId, bool replace, qint64 newestAfter)
{
    if (!mClient)
        co_return;
    const ClientGuard guard(*this);
    const SessionRuntimeState *held = &runtimeFor(sessionId);
    qint64 from = replace ? newestAfter : held->events()->empty() ? 0 : held->lastSeq();
    qint64 after = from;
    std::vector<SessionEventItem> fetched;
    for (;;) {
        const qint64 roundStart = after;
        for (;;) {
            SessionEventsPage page = co_await guard.client->listSessionEvents(sessionId, after);
            if (!guard.alive())
                co_return;
            for (SessionEventItem &item : page.items)
                fetched.push_back(std::move(item));
            // A page that does not move on would be asked for again forever.
            const bool movedOn = page.lastSeq > after;
            after = page.lastSeq;
            if (!page.hasMore || !movedOn)
                break;
        }
        if (!guard.current())
            co_return;
        if (replace && from > 0 && fetched.empty()) {
            // Nothing after the newest page's start (the history has a hole there): read it whole.
            from = after = 0;
            continue;
        }
        held = &runtimeFor(sessionId);
        // The record can change while the pages are read (its stream merges, another load ends). Read on
        // until nothing it holds would be dropped or left behind a hole.
        if (replace && held->lastSeq() > after && after > roundStart)
            continue; // streamed events went past the list read so far
        if (!replace && held->lastSeq() < from) {
            // Replaced by an older reading meanwhile: what was read would not join on; read again from there.
            from = after = held->lastSeq();
            fetched.clear();
            continue;
        }
        break;
    }
    setState([&] {
        SessionRuntimeState &record = runtimeFor(sessionId);
        if (replace) {
            record.setNewestEvents(std::span<const SessionEventItem>(fetched), from);
            return;
        }
        // Only events newer than what the record holds now: the stream may have merged some meanwhile.
        for (const SessionEventItem &item : fetched) {
            if (item.seq > record.lastSeq())
                record.appendEvent(item);
        }
    });
}

QCoro::Task<> MaltroveAppState::syncSessionStream(SessionSummary summary)
{
    if (!mClient)
        co_return;
    if (summary.hasRunningExecution())
        co_await openSessionStream(summary);
    else
        co_await closeSessionStream(summary.sessionId);
}

QCoro::Task<> MaltroveAppState::openSessionStream(SessionSummary summary)
{
    if (!mClient)
        co_return;
    const ClientGuard guard(*this);
    const QString sessionId = summary.sessionId;
    if (runtimeFor(sessionId).subscription)
        co_return;
    co_await closeSessionStream(sessionId);
    if (!guard.current())
        co_return;
    // Checked again after the close: an open that overlapped this one may have attached meanwhile, and one
    // session never keeps two connections.
    if (runtimeFor(sessionId).subscription)
        co_return;
    attachSessionStream(sessionId);
}

void MaltroveAppState::attachSessionStream(const QString &sessionId)
{
    SessionRuntimeState &record = runtimeFor(sessionId);
    const auto stream = mClient->openSessionEventStream(record.lastSeq(), sessionId);
    record.stream = stream;
    record.streamEndedByServer = false;
    const qint64 generation = ++record.streamGeneration;
    // The callbacks may run after the controller is gone: each checks the token before touching it.
    const AliveToken alive = aliveToken();
    record.subscription = stream->subscribe(
        [this, alive, sessionId, generation](const SessionStreamMessage &message) {
            if (alive)
                handleStreamMessage(sessionId, generation, message);
        },
        [this, alive, sessionId, generation](std::exception_ptr error) {
            if (alive)
                handleStreamError(sessionId, generation, std::move(error));
        },
        [this, alive, sessionId, generation] {
            if (alive)
                handleStreamDone(sessionId, generation);
        });
    mStreamWatchdog.watch(sessionId, generation, stream);
    qCDebug(lcStream) << "stream of session" << sessionId << "opened after" << record.lastSeq();
}

QCoro::Task<> MaltroveAppState::closeSessionStream(QString sessionId)
{
    co_await closeDetached(mRuntimeStore.detachStream(sessionId));
}

QCoro::Task<> MaltroveAppState::closeAllSessionStreams()
{
    std::vector<DetachedSessionStream> detached = mRuntimeStore.detachAllStreams();
    for (DetachedSessionStream &entry : detached)
        co_await closeDetached(std::move(entry));
}

void MaltroveAppState::dropAllSessionStreams()
{
    for (DetachedSessionStream &detached : mRuntimeStore.detachAllStreams())
        startDetached(closeDetached(std::move(detached)));
}

void MaltroveAppState::handleStreamMessage(const QString &sessionId, qint64 generation,
                                           const SessionStreamMessage &message)
{
    if (!isMounted())
        return;
    std::visit(Overloaded{
                   [&](const SessionStreamEvent &event) { mergeStreamEvent(sessionId, generation, event.item); },
                   [&](const SessionStreamEnd &end) {
                       if (mRuntimeStore.markStreamEndedByServer(end.sessionId, generation, sessionId)
                           == SessionRuntimeControlResult::accepted)
                           startDetached(recoverSessionFromRest(sessionId, false));
                   },
                   [&](const SessionStreamError &error) { failStream(sessionId, generation, true, error.message); },
               },
               message);
}

void MaltroveAppState::handleStreamError(const QString &sessionId, qint64 generation, std::exception_ptr error)
{
    if (!isMounted())
        return;
    qCInfo(lcStream) << "stream of session" << sessionId << "failed:" << failureSummary(error);
    failStream(sessionId, generation, false, failureMessage(error, streamInterruptedText));
}

void MaltroveAppState::failStream(const QString &sessionId, qint64 generation, bool endedByServer, const QString &text)
{
    if (mRuntimeStore.recordStreamError(endedByServer, text, generation, sessionId)
        != SessionRuntimeControlResult::accepted)
        return;
    qCInfo(lcStream) << "stream of session" << sessionId << (endedByServer ? "ended by the backend" : "broken");
    setState([&] {
        if (isActiveSession(sessionId))
            mErrorMessage = text;
        if (endedByServer)
            noteStreamFailure(sessionId);
    });
    // A stream the backend ended on purpose is caught up once and not reopened.
    if (endedByServer) {
        startDetached(recoverSessionFromRest(sessionId, false));
        return;
    }
    // A broken one is let go now, so that it reports nothing more, and repaired when the back-off allows.
    startDetached(closeSessionStream(sessionId));
    mStreamWatchdog.scheduleRepair(sessionId, true);
}

void MaltroveAppState::handleStreamDone(const QString &sessionId, qint64 generation)
{
    if (!isMounted())
        return;
    if (mRuntimeStore.markStreamDone(generation, sessionId) == SessionRuntimeStreamDoneResult::needsRecovery) {
        qCInfo(lcStream) << "stream of session" << sessionId << "closed without an end";
        mStreamWatchdog.scheduleRepair(sessionId, true);
    }
}

void MaltroveAppState::mergeStreamEvent(const QString &sessionId, qint64 generation, const SessionEventItem &event)
{
    if (!isMounted())
        return;
    switch (mRuntimeStore.mergeStreamEvent(event, generation, sessionId)) {
    case SessionRuntimeMergeResult::appended:
        mStreamWatchdog.noteSound(sessionId);
        if (event.isExecutionTerminal()) {
            flushStreamUiRefresh(true);
            startDetached(recoverSessionFromRest(sessionId, false));
        } else {
            scheduleStreamUiRefresh();
        }
        break;
    case SessionRuntimeMergeResult::gap:
        flushStreamUiRefresh();
        startDetached(recoverSessionFromRest(sessionId, true));
        break;
    case SessionRuntimeMergeResult::duplicateOrOld:
    case SessionRuntimeMergeResult::wrongSession:
    case SessionRuntimeMergeResult::staleStream:
        break;
    }
}

QCoro::Task<> MaltroveAppState::recoverSessionFromRest(QString sessionId, bool reopen)
{
    if (!mClient)
        co_return;
    const auto lease = mRuntimeStore.beginStreamRepair(sessionId);
    if (!lease)
        co_return; // a catch-up of this session is running
    const ClientGuard guard(*this);
    std::exception_ptr failure;
    try {
        co_await closeSessionStream(sessionId);
        if (guard.current())
            co_await loadEvents(sessionId, false);
        if (guard.current()) {
            const SessionSummary summary = co_await guard.client->getSession(sessionId);
            if (guard.current()) {
                installSessionSummary(summary);
                if (reopen && summary.hasRunningExecution())
                    co_await openSessionStream(summary);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Once the controller is gone nothing of it may be touched, the store included.
    if (!guard.alive())
        co_return;
    if (failure && guard.current()) {
        qCInfo(lcStream) << "catch-up of session" << sessionId << "failed:" << failureSummary(failure);
        setState([&] {
            const QString text = failureMessage(failure, catchUpFailedText);
            runtimeFor(sessionId).lastError = text;
            if (isActiveSession(sessionId))
                mErrorMessage = text;
        });
    }
    mRuntimeStore.finishStreamRepair(lease);
    // A backend that did not answer is asked again, later each time; one that refused has said its word.
    if (failure && isTransientFailure(failure) && guard.current())
        mStreamWatchdog.scheduleRepair(sessionId, reopen);
}

void MaltroveAppState::scheduleStreamUiRefresh()
{
    if (!isMounted() || mStreamUiRefreshScheduled)
        return;
    mStreamUiRefreshScheduled = true;
    if (!mStreamUiRefreshTimer.isActive())
        mStreamUiRefreshTimer.start();
}

void MaltroveAppState::flushStreamUiRefresh(bool force)
{
    mStreamUiRefreshTimer.stop();
    const bool due = std::exchange(mStreamUiRefreshScheduled, false) || force;
    if (due && isMounted())
        setState([] {});
}
