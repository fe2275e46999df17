// What one oversized event-stream message costs the client: run it under `/usr/bin/time -v` (maximum
// resident size) or heaptrack (peak heap).
//
//   oversized_stream_message valid|unterminated [megabytes]
//
// A local server thread answers the stream request with one message of that many megabytes, written in
// small pieces so that the server itself holds almost nothing: `valid` is a well-formed event whose tool
// output is that long, `unterminated` a data line that never ends before the connection closes. The
// program reports how the stream ended.
#include "api/api_failures.h"
#include "api/maltrove_api_client.h"
#include "api/session_event_stream.h"

#include <QCoreApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

bool writeAll(int fd, const std::string &text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::send(fd, text.data() + written, text.size() - written, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

void serveOnce(int listener, bool valid, std::size_t bytes)
{
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0)
        return;
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    bool open = writeAll(client, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n"
                                 "event: session_event\ndata: ");
    if (valid)
        open = open && writeAll(client, R"({"session_id":"s","seq":1,"kind":"tool_output","payload":{"text":")");
    const std::string piece(64 * 1024, 'x');
    for (std::size_t sent = 0; open && sent < bytes; sent += piece.size())
        open = writeAll(client, piece.substr(0, std::min(piece.size(), bytes - sent)));
    if (open && valid)
        writeAll(client, "\"}}\n\n");
    ::close(client);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2 || (std::strcmp(argv[1], "valid") != 0 && std::strcmp(argv[1], "unterminated") != 0)) {
        std::fprintf(stderr, "usage: %s valid|unterminated [megabytes]\n", argv[0]);
        return 2;
    }
    const bool valid = std::strcmp(argv[1], "valid") == 0;
    const std::size_t bytes = (argc > 2 ? std::stoul(argv[2]) : 50) * 1024 * 1024;

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 1;
    std::thread server(serveOnce, listener, valid, bytes);

    MaltroveApiClient client(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(ntohs(address.sin_port))),
                             QStringLiteral("key"));
    const auto stream = client.openSessionEventStream(0, QStringLiteral("s"));
    const auto subscription = stream->subscribe(
        [](const SessionStreamMessage &message) {
            if (const auto *event = std::get_if<SessionStreamEvent>(&message))
                std::printf("event %lld delivered\n", static_cast<long long>(event->item.seq));
        },
        [](std::exception_ptr failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception &error) {
                std::printf("stream failed: %s\n", error.what());
            }
        },
        [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); });
    const int status = application.exec();
    server.join();
    ::close(listener);
    return status;
}
