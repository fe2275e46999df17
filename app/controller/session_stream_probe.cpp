// The controller's side of the stream watchdog: what a silent stream means, and the repairs that the
// back-off put off.
//
// Silence alone says little: an agent may think for minutes without an event. So a silent stream costs one
// question to the backend: does the session hold events after the last one the stream brought? If it does,
// the connection is dead although nobody said so (a laptop that slept, a proxy that dropped it) and the
// stream is repaired like a broken one; if not, the stream is kept and watched again. A stream is thus found
// dead within the silence period and one request, whether or not the backend sends keep-alive comments.
#include "controller/maltrove_app_state.h"

#include "api/api_failures.h"
#include "api/session_event_stream.h"
#include "controller/client_guard.h"
#include "core/detached_task.h"
#include "core/logging.h"

#include <QElapsedTimer>

namespace {

const QString streamSilentText = QStringLiteral("SSE 连接没有响应，正在补拉会话事件");

} // namespace

bool MaltroveAppState::isLiveStream(const QString &sessionId, qint64 generation) const
{
    const SessionRuntimeState *record = mRuntimeStore.lookup(sessionId);
    return record && record->streamGeneration == generation && record->subscription && record->stream
        && !record->streamEndedByServer;
}

QCoro::Task<> MaltroveAppState::probeSilentStream(QString sessionId, qint64 generation)
{
    if (!mClient || !isLiveStream(sessionId, generation))
        co_return;
    const ClientGuard guard(*this);
    const SessionRuntimeState &record = runtimeFor(sessionId);
    const std::shared_ptr<SessionEventStream> stream = record.stream;
    const qint64 heldSeq = record.lastSeq();
    qCDebug(lcStream) << "stream of session" << sessionId << "silent for" << stream->silentFor().count()
                      << "ms; asking the backend";

    QElapsedTimer asking;
    asking.start();
    std::optional<SessionSummary> summary;
    std::exception_ptr failure;
    try {
        summary = co_await guard.client->getSession(sessionId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard.current() || !isLiveStream(sessionId, generation))
        co_return;
    // Bytes that came while the backend was asked show the connection alive, whatever the answer says.
    if (stream->silentFor().count() < asking.elapsed()) {
        mStreamWatchdog.rearm(sessionId, generation);
        co_return;
    }
    if (failure) {
        qCInfo(lcStream) << "stream of session" << sessionId << "silent and the backend not answering:"
                         << failureSummary(failure);
        failStream(sessionId, generation, false, failureMessage(failure, streamSilentText));
        co_return;
    }
    if (summary->lastSeq > heldSeq) {
        qCInfo(lcStream) << "stream of session" << sessionId << "silent while the backend went on to" << summary->lastSeq
                         << "from" << heldSeq << "; repairing it";
        failStream(sessionId, generation, false, streamSilentText);
        co_return;
    }
    // Nothing missed.
    mStreamWatchdog.noteSound(sessionId);
    if (summary->hasRunningExecution()) {
        mStreamWatchdog.rearm(sessionId, generation); // the agent is thinking: the stream stays
        co_return;
    }
    // The run is over and the stream never said so: read the session once more and let the stream go.
    startDetached(recoverSessionFromRest(sessionId, false));
}

void MaltroveAppState::runDueStreamRepair(const QString &sessionId, bool reopen)
{
    // Followed again meanwhile (a refresh or an opening attached a stream): that stream, opened after the
    // events held, brings what the repair would have read.
    const SessionRuntimeState *record = mRuntimeStore.lookup(sessionId);
    if (!isMounted() || !mClient || (record && record->subscription))
        return;
    startDetached(recoverSessionFromRest(sessionId, reopen));
}
