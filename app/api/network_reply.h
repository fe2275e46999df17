#pragma once

#include "api/maltrove_api_client.h"

#include <QNetworkReply>

#include <qcoro/qcorotask.h>

#include <chrono>

// True when the reply failed below HTTP (no complete response): refused, reset, aborted, protocol failure.
// HTTP error statuses are not transport failures: their bodies carry the backend's error envelope.
bool isTransportError(const QNetworkReply &reply);

// Aborts a reply that is still running. A reply whose failure the network already reported finishes on
// its own: aborting it too would report a second error, which Qt refuses with a warning. What the network
// reported is delivered to the reply first, so its receivers' slots may run inside this call.
void abortUnlessOver(QNetworkReply &reply);

// The reply's HTTP status, or 0 when no status line arrived.
int httpStatusOf(const QNetworkReply &reply);

// What one REST reply may take: time without any byte moving, and body size.
struct ReplyLimits {
    std::chrono::milliseconds transferTimeout;
    qint64 maxBodyBytes;
};

// Waits for the reply to finish and returns its status and whole body; a transport error raises
// TransportFailure, a reply that stalls or grows past `limits` is aborted and raises requestTimedOut or
// responseTooLarge. The reply is released with deleteLater.
QCoro::Task<HttpResponse> readWholeResponse(QNetworkReply *reply, ReplyLimits limits);
