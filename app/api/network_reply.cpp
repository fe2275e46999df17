#include "api/network_reply.h"

#include "api/api_failures.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QTimer>

#include <memory>

bool isTransportError(const QNetworkReply &reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError)
        return false;
    // Codes from 201 up are Qt's names for HTTP error statuses (400 is "invalid operation", 5xx "server
    // errors"), whose bodies carry the backend's envelope; below 200 the connection itself failed.
    const bool connectionFailed = error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure
        || error == QNetworkReply::ProtocolUnknownError;
    return connectionFailed || httpStatusOf(reply) == 0;
}

void abortUnlessOver(QNetworkReply &reply)
{
    if (reply.isFinished())
        return;
    // The network thread may have reported the reply's failure in a call still queued for it. Aborting
    // first would set a second error when that call arrives, which Qt refuses with a warning; delivered
    // first, it tells whether the reply still runs.
    QCoreApplication::sendPostedEvents(&reply, QEvent::MetaCall);
    if (!reply.isFinished() && reply.error() == QNetworkReply::NoError)
        reply.abort();
}

int httpStatusOf(const QNetworkReply &reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

namespace {

// What the network layer holds for a reply before it stops reading its connection: the body is taken out
// as it comes, so that its size is known (and refused) before much more than the limit is in memory.
constexpr qint64 replyBufferBytes = qint64(1) << 20;

// Reads its reply's body as it arrives, and aborts the reply when no byte moves for the transfer time-out
// or the body goes past its limit, remembering which, so that the failure says so rather than "operation
// canceled".
class ReplyReader : public QObject {
public:
    ReplyReader(QNetworkReply *reply, ReplyLimits limits) : QObject(reply), mReply(reply), mLimits(limits)
    {
        reply->setReadBufferSize(replyBufferBytes);
        mIdle.setSingleShot(true);
        mIdle.setInterval(limits.transferTimeout);
        connect(&mIdle, &QTimer::timeout, this, [this] { stop(Stop::timedOut); });
        connect(reply, &QNetworkReply::uploadProgress, this, [this] { mIdle.start(); });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            mIdle.start();
            // An announced length beyond the limit fails before the body comes; one within it is made room
            // for at once.
            const qint64 announced = mReply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (announced > mLimits.maxBodyBytes)
                stop(Stop::tooLarge);
            else if (announced > mBody.capacity())
                mBody.reserve(announced);
        });
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            mIdle.start();
            take();
        });
        connect(reply, &QNetworkReply::finished, &mIdle, &QTimer::stop);
        mIdle.start();
    }

    enum class Stop { none, timedOut, tooLarge };
    Stop stopped() const { return mStopped; }

    // The whole body, once the reply has finished.
    QByteArray body()
    {
        take();
        return std::move(mBody);
    }

private:
    void take()
    {
        if (mStopped != Stop::none)
            return;
        mBody += mReply->readAll();
        if (mBody.size() > mLimits.maxBodyBytes)
            stop(Stop::tooLarge);
    }

    void stop(Stop why)
    {
        if (mStopped != Stop::none)
            return;
        mStopped = why;
        mIdle.stop();
        mBody = QByteArray();
        abortUnlessOver(*mReply);
    }

    QNetworkReply *mReply;
    ReplyLimits mLimits;
    QTimer mIdle;
    QByteArray mBody;
    Stop mStopped = Stop::none;
};

} // namespace

QCoro::Task<HttpResponse> readWholeResponse(QNetworkReply *reply, ReplyLimits limits)
{
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply,
                                                                          [](QNetworkReply *r) { r->deleteLater(); });
    auto *reader = new ReplyReader(reply, limits);
    if (!reply->isFinished())
        co_await reply;
    QByteArray body = reader->body(); // what came after the last readyRead, and a body too large after all
    const int status = httpStatusOf(*reply);
    switch (reader->stopped()) {
    case ReplyReader::Stop::timedOut:
        throw requestTimedOut(limits.transferTimeout);
    case ReplyReader::Stop::tooLarge:
        throw responseTooLarge(status ? std::optional<int>(status) : std::nullopt, limits.maxBodyBytes);
    case ReplyReader::Stop::none:
        break;
    }
    if (isTransportError(*reply))
        throw TransportFailure(reply->errorString());
    co_return HttpResponse{status, std::move(body), QString::fromUtf8(reply->rawHeader("Location"))};
}
