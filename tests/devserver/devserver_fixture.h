#pragma once

#include "server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devserver::testing {

// One message of an event stream as a client sees it.
struct SseMessage {
    std::string event;
    std::string data;
    Json json() const { return Json::parse(data); }
};

// Splits a raw event-stream body into messages (comments and partial trailing messages dropped).
std::vector<SseMessage> parseSse(const std::string &body);

struct HttpAnswer {
    int status = 0;
    Json body;
};

struct StreamAnswer {
    int status = 0;
    bool completed = false; // the server ended the body normally (not cut)
    std::string raw;
    std::vector<SseMessage> messages;
    std::vector<std::int64_t> eventSeqs() const;
};

// Reads one event stream on a background thread, so a test can act while it is open.
class StreamReader {
public:
    StreamReader(int port, const std::string &sessionId, std::int64_t afterSeq);
    ~StreamReader();
    // Waits (bounded, as a hang guard) until the stream has delivered `count` events.
    bool waitForEvents(std::size_t count);
    // Waits (bounded) until the raw body received so far contains `text`.
    bool waitForText(const std::string &text);
    // Waits for the response to end and answers what was received.
    StreamAnswer finish();
    void abandon(); // closes the connection from the client side

private:
    std::unique_ptr<httplib::Client> mClient;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::string mRaw;
    int mStatus = 0;
    bool mDone = false;
    bool mCompleted = false;
    std::thread mThread;
};

// A devserver on a free port of 127.0.0.1, talked to over real HTTP.
class DevserverTest : public ::testing::Test {
public:
    static constexpr const char *key = "test-admin-key";

protected:
    // Starts the server; tests that need other options call this again before their first request.
    void startServer(Options options = defaultOptions());
    static Options defaultOptions();
    void TearDown() override;

    Backend &backend() { return mServer->backend(); }
    Server &server() { return *mServer; }
    httplib::Client client(const std::string &authorization = std::string("Bearer ") + key) const;

    HttpAnswer get(const std::string &path) const;
    HttpAnswer post(const std::string &path, const Json &body) const;
    HttpAnswer postBytes(const std::string &path, const std::string &bytes, const std::string &contentType) const;
    StreamAnswer stream(const std::string &sessionId, std::int64_t afterSeq) const;

    // A fresh project folder under the test's temporary directory.
    std::string makeProject(const std::string &name = "project");
    std::string createSession(const std::string &requestId = "req-session");
    // Creates a session, runs one execution to its end and answers the session id.
    std::string sessionWithFinishedRun(const std::string &prompt = "hello");
    Json startExecution(const std::string &sessionId, const std::string &requestId, const std::string &prompt = "go");
    void waitIdle(const std::string &sessionId);
    // The backend's full list for a session, as wire JSON.
    std::vector<Json> backendEvents(const std::string &sessionId);

    std::unique_ptr<Server> mServer;
    std::filesystem::path mTempDir;
};

// Waits for `condition` to hold, checking it every few milliseconds; false when it still does not
// after a generous bound (a hang guard, not a speed check).
bool waitFor(const std::function<bool()> &condition);

// Asserts an error envelope with the given status and code.
void expectError(const HttpAnswer &answer, int status, const std::string &code);

} // namespace devserver::testing
