#pragma once

#include <QUrl>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace testsupport {

using NameValueList = std::vector<std::pair<std::string, std::string>>;

// A request as it crossed the wire: header order and body bytes exactly as sent.
struct RecordedRequest {
    std::string method;
    std::string target; // path and query as sent
    std::string path;
    std::string query; // raw, without "?"
    NameValueList headers;
    std::string body;

    // The first header of that name (case-insensitive), or "" when absent.
    std::string header(const std::string &name) const;
    // Header names in the order sent.
    std::vector<std::string> headerNames() const;
};

// Holds back an answer until the test opens it, so that a test orders the server's steps after its own
// instead of guessing how long the client takes. A latch never opened holds its answer back for as long
// as the server runs: what must not arrive during a test is held, not delayed by a time hoped to be long
// enough.
class Latch {
public:
    void open();
    // The server went past the latch: it sent what was held, or found the connection gone.
    bool passed() const;

    // Server side: true once open, false when the server stops first.
    bool wait(const std::atomic<bool> &stopping);
    void markPassed();

private:
    mutable std::mutex mMutex;
    std::condition_variable mOpened;
    bool mOpen = false;
    bool mPassed = false;
};

// One canned answer. A streamed answer writes `chunks` one by one with `chunkDelay` between them, so that
// the client sees them as separate reads; `cutAfterChunks` drops the connection instead of ending the body.
struct ScriptedResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::chrono::milliseconds delay{0};
    bool streamed = false;
    std::vector<std::string> chunks;
    std::chrono::milliseconds chunkDelay{15};
    bool cutAfterChunks = false;
    // When set, the answer waits for it: before anything is sent, or, for a streamed answer, before chunk
    // number `latchBeforeChunk` (0: before the response starts).
    NameValueList headers; // sent besides Content-Type
    std::shared_ptr<Latch> latch;
    std::size_t latchBeforeChunk = 0;
    // The request is handled (the handler ran, as a backend commits its work) but its answer never reaches
    // the client: the connection is reset instead.
    bool loseAnswer = false;
};

// An answer that sends the client to `location` with the redirect `status`.
ScriptedResponse redirectTo(std::string location, int status = 302);

using ScriptedHandler = std::function<ScriptedResponse(const RecordedRequest &)>;

// A real HTTP server on 127.0.0.1 for tests: canned answers per method and path, every request recorded
// byte-exact. cpp-httplib answers; a small relay in front of it records the raw requests and can cut a
// connection before any answer.
class ScriptedServer {
public:
    ScriptedServer();
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    // http://127.0.0.1:<port>/
    QUrl baseUrl() const;
    int port() const { return mRelayPort; }

    // Answers for `method` and `path` (without query); the latest registration wins. Unknown routes get 404.
    void respond(const std::string &method, const std::string &path, ScriptedResponse response);
    void respondWith(const std::string &method, const std::string &path, ScriptedHandler handler);
    // {"ok": true, "data": data} with status 200.
    void respondOk(const std::string &method, const std::string &path, const nlohmann::ordered_json &data);
    // {"ok": false, "error": {"code", "message"}} with `status`.
    void respondError(const std::string &method, const std::string &path, int status, const std::string &code,
                      const std::string &message);
    // Closes the connection as soon as such a request has arrived, without any answer.
    void cutConnection(const std::string &method, const std::string &path);
    // Answers the next `count` such requests as `response` would, then as before: for a failure that
    // passes (a lost answer, a refusal) followed by the usual answer.
    void respondOnce(const std::string &method, const std::string &path, ScriptedResponse response, int count = 1);

    std::vector<RecordedRequest> requests() const;
    // The requests for `path` (without query), in arrival order.
    std::vector<RecordedRequest> requestsTo(const std::string &path) const;
    void clearRequests();

    // A port on 127.0.0.1 where nothing listens.
    static int unusedPort();

private:
    struct Route {
        ScriptedHandler handler;
        bool cut = false;
    };

    void answer(const httplib::Request &request, httplib::Response &response);
    // Holds a server thread until the server shuts down.
    bool shouldCut(const RecordedRequest &request) const;
    void record(RecordedRequest request);
    void acceptLoop();
    void relay(int clientSocket);

    mutable std::mutex mMutex;
    std::map<std::pair<std::string, std::string>, Route> mRoutes;
    std::vector<RecordedRequest> mRequests;

    std::unique_ptr<httplib::Server> mServer;
    std::thread mServerThread;
    int mServerPort = 0;

    int mListenSocket = -1;
    int mRelayPort = 0;
    std::atomic<bool> mStopping{false};
    std::thread mAcceptThread;
    std::vector<std::thread> mRelayThreads;
};

// Envelope bodies.
std::string okEnvelope(const nlohmann::ordered_json &data);
std::string errorEnvelope(const std::string &code, const std::string &message);

} // namespace testsupport
