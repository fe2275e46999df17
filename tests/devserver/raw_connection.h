#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace devserver::testing {

struct RawResponse {
    int status = 0;
    std::string head; // status line and headers
    std::string body;
};

// One TCP connection to the server on 127.0.0.1, written and read byte for byte, for requests no HTTP
// client would send and for watching what happens to the connection itself.
class RawConnection {
public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool send(const std::string &bytes);
    // Reads one response (headers, then a Content-Length or chunked body). Nothing when the server
    // closed or reset the connection first; `closedByServer()` then tells which it was.
    std::optional<RawResponse> readResponse();
    // Reads what arrives within `wait` (or until the server closes), as it comes.
    std::string readFor(std::chrono::milliseconds wait);
    // Whether the server ended the connection (EOF or reset), and whether it reset it.
    bool ended() const { return mEnded; }
    bool wasReset() const { return mReset; }
    int localPort() const;

private:
    enum class Read { data, timedOut, ended };
    Read receive(); // reads more into mBuffer
    bool fill(); // reads more; false when nothing came (ended, or the hang guard ran out)
    int mSocket = -1;
    std::string mBuffer;
    bool mEnded = false;
    bool mReset = false;
};

} // namespace devserver::testing
