#pragma once

#include <optional>

namespace devserver {

// The server's socket of one accepted connection. The HTTP server hands a handler the connection's
// two ports but not its socket; what acts on the connection itself (resetting it on purpose, or
// noticing that its client left while nothing is being written) finds the socket by those ports
// among the process's open sockets (Linux /proc). Use it only on the thread that serves the
// connection, while it serves it: only then can the socket not be closed and its number reused.
class ConnectionSocket {
public:
    // The socket whose own port is `localPort` and whose peer's port is `remotePort`; nothing when
    // there is none (or the process's sockets cannot be listed).
    static std::optional<ConnectionSocket> find(int localPort, int remotePort);

    // The client closed or reset its side of the connection.
    bool clientGone() const;
    // Ends the connection at once with a reset, without a word; the server's own answer then fails
    // to be written.
    void reset() const;
    int descriptor() const { return mDescriptor; }

private:
    explicit ConnectionSocket(int descriptor) : mDescriptor(descriptor) { }
    int mDescriptor;
};

} // namespace devserver
