#include "api/network_reply.h"

#include "api/api_failures.h"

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

int httpStatusOf(const QNetworkReply &reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QCoro::Task<HttpResponse> readWholeResponse(QNetworkReply *reply)
{
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });
    if (!reply->isFinished())
        co_await reply;
    if (isTransportError(*reply))
        throw TransportFailure(reply->errorString());
    co_return HttpResponse{httpStatusOf(*reply), reply->readAll()};
}
