/*
 * Holds one loopback socket and turns what arrives on it into raw bytes or parsed responses. The
 * read methods pull bytes through receive(), which appends to mBuffer and records how the
 * connection ended. readResponse() cuts one response off the front of that buffer and leaves later
 * bytes for the next call, while readFor() hands over the whole buffer.
 */
#include "raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace devserver::testing {

namespace {

// A hang guard, not a speed check: a read that waits this long means the answer never came.
constexpr int readGuardSeconds = 20;

std::size_t contentLength(const std::string &head)
{
    // Header names are case-insensitive; the devserver writes "Content-Length".
    const std::size_t at = head.find("Content-Length: ");
    // The 16 skips the name, colon and space. Without the header the length is 0, so the body is
    // taken as empty.
    return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 16, nullptr, 10);
}

} // namespace

RawConnection::RawConnection(int port) : mSocket(::socket(AF_INET, SOCK_STREAM, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval guard{readGuardSeconds, 0};
    ::setsockopt(mSocket, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    // A failed connect counts as ended, so later reads return at once instead of waiting on the
    // socket.
    if (::connect(mSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        mEnded = true;
    }
}

RawConnection::~RawConnection()
{
    ::close(mSocket);
}

bool RawConnection::send(const std::string &bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
        // peer into an error instead of a SIGPIPE that would kill the test process.
        const ssize_t n = ::send(mSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

RawConnection::Read RawConnection::receive()
{
    if (mEnded) {
        return Read::ended;
    }
    char chunk[64 * 1024];
    const ssize_t n = ::recv(mSocket, chunk, sizeof chunk, 0);
    if (n > 0) {
        mBuffer.append(chunk, static_cast<std::size_t>(n));
        return Read::data;
    }
    // A timeout leaves mEnded false, so the connection can still be read later.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return Read::timedOut;
    }
    mEnded = true;
    mReset = n < 0 && errno == ECONNRESET;
    return Read::ended;
}

bool RawConnection::fill()
{
    return receive() == Read::data;
}

std::optional<RawResponse> RawConnection::readResponse()
{
    std::size_t headEnd;
    while ((headEnd = mBuffer.find("\r\n\r\n")) == std::string::npos) {
        if (!fill()) {
            return std::nullopt;
        }
    }
    RawResponse response;
    response.head = mBuffer.substr(0, headEnd);
    response.status = std::atoi(response.head.c_str() + response.head.find(' ') + 1);
    std::size_t at = headEnd + 4;
    if (response.head.find("Transfer-Encoding: chunked") != std::string::npos) {
        while (true) {
            std::size_t lineEnd;
            while ((lineEnd = mBuffer.find("\r\n", at)) == std::string::npos) {
                if (!fill()) {
                    return std::nullopt;
                }
            }
            // The size is hexadecimal. For "5\r\nhello\r\n" at 0, lineEnd is 1, the data starts at
            // 3 and the next chunk at 10. The final chunk of size 0 also passes here, so its
            // closing blank line is consumed.
            const std::size_t size = std::strtoul(mBuffer.c_str() + at, nullptr, 16);
            while (mBuffer.size() < lineEnd + 2 + size + 2) {
                if (!fill()) {
                    return std::nullopt;
                }
            }
            response.body.append(mBuffer, lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
            if (size == 0) {
                break;
            }
        }
    } else {
        const std::size_t length = contentLength(response.head);
        while (mBuffer.size() < at + length) {
            if (!fill()) {
                return std::nullopt;
            }
        }
        response.body = mBuffer.substr(at, length);
        at += length;
    }
    mBuffer.erase(0, at);
    return response;
}

std::string RawConnection::readFor(std::chrono::milliseconds wait)
{
    // The timeout applies to each recv, so data that keeps arriving keeps the loop going. 1500 ms
    // becomes 1 s and 500000 µs.
    timeval slice{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    ::setsockopt(mSocket, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    while (receive() == Read::data) {
    }
    // Puts the long guard back for later readResponse() calls.
    timeval guard{readGuardSeconds, 0};
    ::setsockopt(mSocket, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    std::string read = std::move(mBuffer);
    mBuffer.clear();
    return read;
}

int RawConnection::localPort() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(mSocket, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

} // namespace devserver::testing
