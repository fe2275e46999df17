#pragma once

#include "backend.h"
#include "open_streams.h"
#include "options.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
} // namespace httplib

namespace devserver {

// The HTTP face of the backend: REST under /api/v1/ with the Bearer admin key, the per-session
// event streams, and the top-up pages. Listens on 127.0.0.1 only.
class Server {
public:
    explicit Server(Options options);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Binds 127.0.0.1:port (0 picks a free port) and serves on a background thread.
    bool start(std::string *error = nullptr);
    // Ends open streams (with a stream error, waiting for them to send it), stops listening and
    // waits for the worker threads. A stream asked for while stopping is answered 503.
    // An idle keep-alive connection still held by a client is waited out (at most two seconds), so
    // in-process tests release their clients first.
    void stop();

    int port() const { return mPort; }
    std::string baseUrl() const; // http://127.0.0.1:PORT
    const std::string &adminKey() const { return mOptions.adminKey; } // generated when the options had none
    Backend &backend() { return mBackend; }

    // Faults can be changed while running; a stream keeps the faults it was opened with.
    void setFaults(const FaultOptions &faults);
    FaultOptions faults() const;

private:
    void installRoutes();
    // Where the client of `req` reaches this server, behind a reverse proxy included.
    std::string publicBaseUrlOf(const httplib::Request &req) const;
    bool authorized(const std::string &authorization) const;
    bool injectRestFault(const std::string &path, std::string &body, int &status);

    Options mOptions;
    Backend mBackend;
    OpenStreams mOpenStreams;
    std::unique_ptr<httplib::Server> mHttp;
    std::thread mThread;
    int mPort = 0;
    mutable std::mutex mFaultsMutex;
    FaultOptions mFaults;
    std::atomic<std::uint64_t> mRestCalls{0};
};

} // namespace devserver
