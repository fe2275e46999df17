/*
 * Serves one fixed page over TLS with a certificate and key read from the fixtures directory. The
 * constructor sets up TLS and the connection handler before it starts to listen on a port the
 * system picks. Each connection collects its request until the headers are complete, is counted,
 * gets the page and is closed. The count therefore covers only requests that arrived decrypted,
 * after a handshake.
 */
#include "https_page_server.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

#include <memory>

namespace {

// Gives an empty array when the file can't be opened, so a missing fixture shows up later, as an
// invalid certificate or key.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(WEBVIEW_FIXTURES_DIR "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

HttpsPageServer::HttpsPageServer(QByteArray page) : mPage(std::move(page))
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(fixture("untrusted_localhost.crt")));
    configuration.setPrivateKey(QSslKey(fixture("untrusted_localhost.key"), QSsl::Rsa));
    mServer.setSslConfiguration(configuration);
    QObject::connect(&mServer, &QSslServer::pendingConnectionAvailable, &mServer, [this] {
        while (mServer.hasPendingConnections()) {
            auto *socket = static_cast<QSslSocket *>(mServer.nextPendingConnection());
            // One buffer for each connection, shared with its handler: a request may arrive in
            // several pieces, and the blank line that ends the headers may be split between two of
            // them.
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, received] {
                received->append(socket->readAll());
                if (!received->contains("\r\n\r\n"))
                    return;
                ++mRequestsServed;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                              + QByteArray::number(mPage.size()) + "\r\n\r\n" + mPage);
                // Closes only after the bytes still waiting have been written, so the answer isn't
                // cut short. The disconnected signal then deletes the socket.
                socket->disconnectFromHost();
            });
        }
    });
    mServer.listen(QHostAddress::LocalHost);
}
