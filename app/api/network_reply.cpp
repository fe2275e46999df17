#include "api/network_reply.h"

#include "api/api_failures.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>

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

QCoro::Task<HttpResponse> readWholeResponse(QNetworkReply *reply)
{
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply,
                                                                          [](QNetworkReply *r) { r->deleteLater(); });
    if (!reply->isFinished())
        co_await reply;
    if (isTransportError(*reply))
        throw TransportFailure(reply->errorString());
    co_return HttpResponse{httpStatusOf(*reply), reply->readAll()};
}
