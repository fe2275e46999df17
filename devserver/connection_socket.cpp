/*
 * Finds the descriptor of one connection by its two ports and acts on it with plain socket calls.
 * The search walks the process's descriptor folder and tests each number by asking the kernel for
 * both ends. The resulting object merely holds the number: it neither owns nor closes the socket.
 */
#include "connection_socket.h"

#include "options.h"

#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <memory>

namespace devserver {

namespace {

// The port of an IPv4 or IPv6 socket address; -1 for any other.
int portOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    }
    return -1;
}

bool hasPorts(int descriptor, int localPort, int remotePort)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // Descriptors that are not sockets fail here; a listening socket, which shares the local port,
    // fails below for want of a peer.
    if (getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0 || portOf(address) != localPort) {
        return false;
    }
    // getsockname stored the size it used in `length`, so the full size is set afresh.
    length = sizeof address;
    return getpeername(descriptor, reinterpret_cast<sockaddr *>(&address), &length) == 0
        && portOf(address) == remotePort;
}

} // namespace

std::optional<ConnectionSocket> ConnectionSocket::find(int localPort, int remotePort)
{
    const std::unique_ptr<DIR, int (*)(DIR *)> folder(opendir("/proc/self/fd"), closedir);
    if (!folder) {
        return std::nullopt;
    }
    while (const dirent *entry = readdir(folder.get())) {
        const auto descriptor = parseNumber<int>(entry->d_name);
        // The folder's own descriptor appears in its listing and is passed over.
        if (descriptor && *descriptor != dirfd(folder.get()) && hasPorts(*descriptor, localPort, remotePort)) {
            return ConnectionSocket(*descriptor);
        }
    }
    return std::nullopt;
}

bool ConnectionSocket::clientGone() const
{
    // The zero timeout makes this a mere look, and unread data alone does not count as leaving.
    pollfd watched{mDescriptor, POLLRDHUP, 0};
    return poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void ConnectionSocket::reset() const
{
    // With a zero linger, and disconnected by "connecting" to no address, a TCP socket sends a reset
    // instead of a FIN.
    const linger abort{1, 0};
    setsockopt(mDescriptor, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    sockaddr none{};
    none.sa_family = AF_UNSPEC;
    connect(mDescriptor, &none, sizeof none);
}

} // namespace devserver
