#pragma once

#include "backend.h"
#include "live_faults.h"
#include "open_streams.h"
#include "options.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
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

    // The faults in force. Thread-safe: any thread may change them at any time while the server runs
    // (a chaos test flips them while a client works). A change applies to REST calls from the next
    // request on, and to open streams from their next write; a stream that already fell silent stays
    // silent, as a dead connection does. What was injected is counted in backend().injectedFaults().
    void setFaults(const FaultOptions &faults);
    // Changes some fields in one step, keeping the fields another thread set meanwhile.
    void changeFaults(const std::function<void(FaultOptions &)> &edit);
    FaultOptions faults() const;

private:
    void installRoutes();
    // Where the client of `req` reaches this server, behind a reverse proxy included.
    std::string publicBaseUrlOf(const httplib::Request &req) const;
    bool authorized(const std::string &authorization) const;
    // The answer a REST fault gives instead of the endpoint's (after holding it, for a held request);
    // nothing when the call goes through.
    std::optional<Outcome> injectRestFault(const httplib::Request &req);
    // Keeps a request unanswered until its client leaves or the server stops.
    void hold(const httplib::Request &req);
    // Answers a session post; a committed one may lose its answer to the lost-answer fault.
    void replyToPost(const httplib::Request &req, httplib::Response &res, Outcome outcome);
    void startStream(const httplib::Request &req, httplib::Response &res);

    Options mOptions;
    Backend mBackend;
    OpenStreams mOpenStreams;
    std::unique_ptr<httplib::Server> mHttp;
    std::thread mThread;
    int mPort = 0;
    std::shared_ptr<LiveFaults> mFaults;
    std::atomic<std::uint64_t> mRestCalls{0};
    std::atomic<std::uint64_t> mCommittedPosts{0};
};

} // namespace devserver
