#pragma once

#include <QByteArray>
#include <QSslServer>

// An HTTPS server on 127.0.0.1 whose certificate no one trusts (self-signed, from the fixtures). It
// answers every request with `page` and counts the requests that got through the handshake.
class HttpsPageServer {
public:
    explicit HttpsPageServer(QByteArray page);

    bool listening() const { return mServer.isListening(); }
    quint16 port() const { return mServer.serverPort(); }
    int requestsServed() const { return mRequestsServed; }

private:
    QSslServer mServer;
    QByteArray mPage;
    int mRequestsServed = 0;
};
