#include "api/session_event_stream.h"

#include "api/api_failures.h"
#include "api/maltrove_api_client.h"
#include "api/network_reply.h"
#include "api/session_path.h"
#include "api/sse_body_reader.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <stdexcept>

// The state shared by a stream handle and its subscription. Every entry point holds a strong reference to
// itself while it runs, because a callback may release the last outside handle.
class SessionEventStreamCore : public QObject, public std::enable_shared_from_this<SessionEventStreamCore> {
public:
    SessionEventStreamCore(MaltroveApiClient *client, qint64 afterSeq, QString sessionId)
        : afterSeq(afterSeq),
          sessionId(std::move(sessionId)),
          mClient(client),
          mLimits(client ? client->limits() : ApiClientLimits()),
          mBody(static_cast<std::size_t>(mLimits.maxStreamMessageBytes))
    {
        mSinceActivity.start();
    }

    ~SessionEventStreamCore() override { stopReading(); }

    void subscribe(SessionStreamMessageHandler onMessage, SessionStreamErrorHandler onError,
                   SessionStreamDoneHandler onDone);
    void close();
    void cancel();

    std::chrono::milliseconds silentFor() const { return std::chrono::milliseconds(mSinceActivity.elapsed()); }

    const qint64 afterSeq;
    const QString sessionId;

private:
    void onReadyRead();
    void onFinished();
    // Reads and decodes what the reply holds, a bounded amount per turn of the event loop.
    void scheduleDrain();
    void drain();
    // The body is over and everything of it was read: the last message, then the end.
    void completeBody();
    // Feeds body bytes; false when the stream stopped meanwhile (failure, close or cancel).
    bool consume(std::string_view bytes, bool bodyComplete);
    bool deliver(SessionStreamMessage &&message);
    void stopReading();
    void end(std::exception_ptr failure);
    // Ends on the next turn of the event loop, so that no callback runs inside close() or the client's close().
    void endSoon(std::exception_ptr failure);
    void releaseHandlers();

    template<typename Handler, typename... Args> void invoke(const Handler &handler, Args &&...args);

    QPointer<MaltroveApiClient> mClient;
    const ApiClientLimits mLimits;
    QPointer<QNetworkAccessManager> mNetwork;
    QPointer<QNetworkReply> mReply;
    SseBodyReader mBody;
    QElapsedTimer mSinceActivity; // since the request went out or the last bytes arrived
    QByteArray mRefusalBody; // the body of an answer other than 200, read as it comes
    const SseBodyReader::MessageSink mSink = [this](SessionStreamMessage &&message) {
        return deliver(std::move(message));
    };

    SessionStreamMessageHandler mOnMessage;
    SessionStreamErrorHandler mOnError;
    SessionStreamDoneHandler mOnDone;
    int mCallbackDepth = 0;
    bool mReleasePending = false;

    bool mSubscribed = false;
    bool mClosed = false;
    bool mCancelled = false;
    bool mReading = false; // the request is out and its response still being read
    bool mEnded = false;

    bool mDrainScheduled = false;
    bool mBodyOver = false; // the reply finished; what it still holds is read before the end
    std::exception_ptr mBodyFailure; // how the body ended when it broke off
    QByteArray mPiece; // reused read buffer
};

namespace {

// A flood of events must not hold the event loop (and so the screens) for long: at most this much of
// the body is read, or this long spent on it, before the rest waits for the next turn of the loop.
constexpr qint64 pieceBytes = 16 * 1024;
constexpr qint64 bytesPerTurn = 128 * 1024;
constexpr qint64 nanosecondsPerTurn = 4'000'000;
// What the network layer may hold for us before it stops reading the connection: a backend faster than
// the reading waits for it instead of filling memory. Room for bursts of a few thousand events.
constexpr qint64 replyBufferBytes = qint64(8) << 20;

std::exception_ptr transportFailure(const QString &text)
{
    return std::make_exception_ptr(TransportFailure(text));
}

HeaderList streamHeaders(HeaderList headers)
{
    for (auto &[name, value] : headers) {
        if (name == "Accept")
            value = QByteArrayLiteral("text/event-stream");
    }
    return headers;
}

} // namespace

void SessionEventStreamCore::subscribe(SessionStreamMessageHandler onMessage, SessionStreamErrorHandler onError,
                                       SessionStreamDoneHandler onDone)
{
    if (mSubscribed)
        throw std::logic_error("a session event stream has only one subscription");
    mSubscribed = true;
    mOnMessage = std::move(onMessage);
    mOnError = std::move(onError);
    mOnDone = std::move(onDone);
    if (mClosed) {
        endSoon(transportFailure(QStringLiteral("the event stream was closed before its request was sent")));
        return;
    }
    QUrl url;
    HeaderList headers;
    try {
        if (!mClient)
            throw TransportFailure(QStringLiteral("the HTTP client is gone"));
        mClient->ensureOpen();
        url = mClient->endpoint(sessionPath(sessionId, u"/stream"),
                                {{QStringLiteral("after_seq"), QString::number(afterSeq)}});
        headers = streamHeaders(mClient->headers());
    } catch (...) {
        endSoon(std::current_exception());
        return;
    }
    // A stream holds its connection for as long as the execution runs. Qt opens at most six connections
    // per host and manager, so streams sharing the client's manager would starve its REST requests once
    // six sessions stream at once; each stream gets a manager of its own. It is a child of the client's
    // manager, so closing the client still aborts the stream.
    mNetwork = new QNetworkAccessManager(mClient->network());
    mReply = mNetwork->get(MaltroveApiClient::buildRequest(url, headers));
    mReply->setReadBufferSize(replyBufferBytes);
    mReading = true;
    mSinceActivity.restart();
    connect(mReply, &QNetworkReply::metaDataChanged, this, [this] { mSinceActivity.restart(); });
    connect(mReply, &QNetworkReply::readyRead, this, [this] { onReadyRead(); });
    connect(mReply, &QNetworkReply::finished, this, [this] { onFinished(); });
}

void SessionEventStreamCore::close()
{
    const auto guard = shared_from_this();
    if (mClosed)
        return;
    mClosed = true;
    if (!mReading)
        return; // not sent yet (and now never will be), or already over
    stopReading();
    endSoon(transportFailure(QStringLiteral("the event stream was closed")));
}

void SessionEventStreamCore::cancel()
{
    const auto guard = shared_from_this();
    if (mCancelled)
        return;
    mCancelled = true;
    stopReading();
    releaseHandlers();
}

void SessionEventStreamCore::onReadyRead()
{
    // Any bytes, comments included, show that the connection is alive.
    mSinceActivity.restart();
    if (!mReply)
        return;
    if (httpStatusOf(*mReply) == 200) {
        scheduleDrain();
        return;
    }
    // The body of a refused stream is decoded once it is complete; read as it comes, since the network
    // layer holds only so much, and only up to what an answer may hold.
    mRefusalBody += mReply->readAll();
    if (mRefusalBody.size() > mLimits.maxResponseBytes) {
        const int status = httpStatusOf(*mReply);
        stopReading();
        endSoon(std::make_exception_ptr(responseTooLarge(status, mLimits.maxResponseBytes)));
    }
}

void SessionEventStreamCore::onFinished()
{
    // Nothing here calls back at once: the client's close() may deliver this while it aborts its replies.
    const auto guard = shared_from_this();
    QNetworkReply *const reply = mReply;
    if (!reply)
        return;
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        // Aborted from outside: the client was closed, possibly from inside one of our own callbacks.
        const QString text = reply->errorString();
        stopReading();
        endSoon(transportFailure(text));
        return;
    }
    const int status = httpStatusOf(*reply);
    if (isTransportError(*reply)) {
        if (status == 200) {
            // Events that arrived before the connection broke are still delivered, then the failure.
            mBodyFailure = transportFailure(reply->errorString());
            mBodyOver = true;
            scheduleDrain();
            return;
        }
        const QString text = reply->errorString();
        stopReading();
        endSoon(transportFailure(text));
        return;
    }
    if (status != 200) {
        const QByteArray body = mRefusalBody + reply->readAll();
        stopReading();
        const std::string_view text(body.constData(), static_cast<std::size_t>(body.size()));
        Utf8StreamValidator validator;
        if (validator.feed(text) != text.size() || !validator.atCharacterBoundary()) {
            endSoon(std::make_exception_ptr(DecodeFailure(QStringLiteral("the error body is not valid UTF-8"))));
            return;
        }
        endSoon(std::make_exception_ptr(decodeApiExceptionText(status, text)));
        return;
    }
    mBodyOver = true;
    scheduleDrain();
}

void SessionEventStreamCore::scheduleDrain()
{
    if (mDrainScheduled)
        return;
    mDrainScheduled = true;
    // Queued: a drain runs on a turn of its own, after what the loop already had to do, so that readyRead
    // signals arriving in a burst add no work to the turn they arrive in.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const auto guard = shared_from_this();
            mDrainScheduled = false;
            drain();
        },
        Qt::QueuedConnection);
}

void SessionEventStreamCore::drain()
{
    if (!mReading || !mReply)
        return;
    QElapsedTimer turn;
    turn.start();
    qint64 readThisTurn = 0;
    for (;;) {
        if (readThisTurn >= bytesPerTurn || turn.nsecsElapsed() >= nanosecondsPerTurn) {
            scheduleDrain();
            return;
        }
        mPiece.resize(pieceBytes);
        const qint64 count = mReply->read(mPiece.data(), pieceBytes);
        if (count <= 0)
            break;
        readThisTurn += count;
        if (!consume(std::string_view(mPiece.constData(), static_cast<std::size_t>(count)), false) || !mReply)
            return;
    }
    if (mBodyOver)
        completeBody();
}

void SessionEventStreamCore::completeBody()
{
    if (mBodyFailure) {
        const std::exception_ptr failure = mBodyFailure;
        stopReading();
        end(failure);
        return;
    }
    if (!consume({}, true))
        return;
    stopReading();
    end(nullptr);
}

bool SessionEventStreamCore::consume(std::string_view bytes, bool bodyComplete)
{
    try {
        if (!bytes.empty() && !mBody.feed(bytes, mSink))
            return false;
        if (bodyComplete && !mBody.finish(mSink))
            return false;
    } catch (...) {
        if (!mReading)
            return false;
        stopReading();
        end(std::current_exception());
        return false;
    }
    return mReading;
}

bool SessionEventStreamCore::deliver(SessionStreamMessage &&message)
{
    if (!mReading || mCancelled)
        return false;
    invoke(mOnMessage, message);
    return mReading && !mCancelled;
}

void SessionEventStreamCore::stopReading()
{
    mReading = false;
    if (QNetworkReply *const reply = mReply) {
        mReply = nullptr;
        // Disconnected first: abort() reports `finished` at once, and that must not come back here.
        reply->disconnect(this);
        abortUnlessOver(*reply);
    }
    // The reply goes with its manager; deleted later because we may be inside one of the reply's signals.
    if (QNetworkAccessManager *const network = mNetwork) {
        mNetwork = nullptr;
        network->deleteLater();
    }
}

void SessionEventStreamCore::end(std::exception_ptr failure)
{
    if (mEnded)
        return;
    mEnded = true;
    mReading = false;
    if (failure && !mCancelled)
        invoke(mOnError, failure);
    if (!mCancelled)
        invoke(mOnDone);
    releaseHandlers();
}

void SessionEventStreamCore::endSoon(std::exception_ptr failure)
{
    mReading = false;
    QTimer::singleShot(0, this, [this, failure] {
        const auto guard = shared_from_this();
        end(failure);
    });
}

template<typename Handler, typename... Args> void SessionEventStreamCore::invoke(const Handler &handler, Args &&...args)
{
    if (!handler)
        return;
    struct Depth {
        SessionEventStreamCore *core;
        explicit Depth(SessionEventStreamCore *core) : core(core) { ++core->mCallbackDepth; }
        ~Depth()
        {
            if (--core->mCallbackDepth == 0 && core->mReleasePending)
                core->releaseHandlers();
        }
    } depth(this);
    handler(std::forward<Args>(args)...);
}

void SessionEventStreamCore::releaseHandlers()
{
    // A handler that is running must not be destroyed under its own feet: wait until it has returned.
    if (mCallbackDepth > 0) {
        mReleasePending = true;
        return;
    }
    mReleasePending = false;
    // Moved out first: what the handlers hold may be released in turn while they are destroyed.
    [[maybe_unused]] const auto onMessage = std::move(mOnMessage);
    [[maybe_unused]] const auto onError = std::move(mOnError);
    [[maybe_unused]] const auto onDone = std::move(mOnDone);
    mOnMessage = nullptr;
    mOnError = nullptr;
    mOnDone = nullptr;
}

SessionStreamSubscription::SessionStreamSubscription(std::shared_ptr<SessionEventStreamCore> core)
    : mCore(std::move(core))
{
}

QCoro::Task<> SessionStreamSubscription::cancel()
{
    // Aborting stops the reading at once, so the task is complete when this returns.
    mCore->cancel();
    co_return;
}

SessionEventStream::SessionEventStream(MaltroveApiClient *client, qint64 afterSeq, QString sessionId)
    : mCore(std::make_shared<SessionEventStreamCore>(client, afterSeq, std::move(sessionId)))
{
}

std::shared_ptr<SessionStreamSubscription> SessionEventStream::subscribe(SessionStreamMessageHandler onMessage,
                                                                         SessionStreamErrorHandler onError,
                                                                         SessionStreamDoneHandler onDone)
{
    mCore->subscribe(std::move(onMessage), std::move(onError), std::move(onDone));
    return std::make_shared<SessionStreamSubscription>(mCore);
}

void SessionEventStream::close()
{
    mCore->close();
}

qint64 SessionEventStream::afterSeq() const
{
    return mCore->afterSeq;
}

std::chrono::milliseconds SessionEventStream::silentFor() const
{
    return mCore->silentFor();
}

const QString &SessionEventStream::sessionId() const
{
    return mCore->sessionId;
}

std::shared_ptr<SessionEventStream> MaltroveApiClient::openSessionEventStream(qint64 afterSeq, QString sessionId)
{
    return std::make_shared<SessionEventStream>(this, afterSeq, std::move(sessionId));
}
