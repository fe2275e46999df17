#pragma once

#include "api/sse_session_messages.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

class MaltroveApiClient;
class SessionEventStreamCore;

using SessionStreamMessageHandler = std::function<void(const SessionStreamMessage &)>;
using SessionStreamErrorHandler = std::function<void(std::exception_ptr)>;
using SessionStreamDoneHandler = std::function<void()>;

// The listener of a subscribed stream.
class SessionStreamSubscription {
public:
    explicit SessionStreamSubscription(std::shared_ptr<SessionEventStreamCore> core);

    // After this call no callback runs any more and the request is stopped at once; the task is complete
    // when the reading has stopped. Calling it again does nothing.
    QCoro::Task<> cancel();

private:
    std::shared_ptr<SessionEventStreamCore> mCore;
};

// One session's live event stream over server-sent events: created idle by
// MaltroveApiClient::openSessionEventStream, started by `subscribe`, stopped by `close`.
//
// Delivery: zero or more messages, then the end exactly once: an error followed by done, or done alone
// when the backend closed the response. Callbacks never run inside `subscribe`, `close` or `cancel`,
// only from the event loop, and a callback may close or cancel the stream or release every handle to it.
// The stream keeps running while either the stream or its subscription is held; when both are released
// the request is aborted.
//
// The body is read a bounded amount per turn of the event loop (a few milliseconds' worth at most), so a
// flood of events never holds the loop, and the screens, for long; the rest follows on the next turns.
// A message larger than the client's limit ends the stream with streamMessageTooLarge, an answer other
// than 200 larger than its answer limit with responseTooLarge (api_failures.h).
class SessionEventStream {
public:
    SessionEventStream(MaltroveApiClient *client, qint64 afterSeq, QString sessionId);
    SessionEventStream(const SessionEventStream &) = delete;
    SessionEventStream &operator=(const SessionEventStream &) = delete;

    // Sends the request. Only one subscription per stream: a second call throws std::logic_error.
    std::shared_ptr<SessionStreamSubscription> subscribe(SessionStreamMessageHandler onMessage,
                                                         SessionStreamErrorHandler onError,
                                                         SessionStreamDoneHandler onDone);

    // Aborts the request at once, before or while the response arrives; the stream then ends with a
    // TransportFailure unless the subscription is cancelled first. Before `subscribe`, the request is never
    // sent. Calling it again, or after the stream ended, does nothing.
    void close();

    qint64 afterSeq() const;
    const QString &sessionId() const;
    // How long nothing has arrived: no headers, no bytes of the body (comments count). Measured from the
    // subscription until the request goes out.
    std::chrono::milliseconds silentFor() const;

private:
    std::shared_ptr<SessionEventStreamCore> mCore;
};
