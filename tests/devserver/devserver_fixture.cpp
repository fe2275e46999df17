/*
 * Runs a devserver inside the test process and talks to it as a client would, over HTTP on the
 * loopback address. Ordinary requests each use a new client and come back as a status with parsed
 * JSON, while a stream is read on a thread of its own into a buffer that tests can wait on. That
 * buffer is guarded by a mutex until the thread has been joined. startServer() has to come before
 * any request, and it may be called again to replace the server within one test.
 */
#include "devserver_fixture.h"

#include <fstream>

namespace devserver::testing {

// Takes only messages closed by a blank line and leaves an unfinished tail out, so it can be run
// again and again on a growing buffer. "event: a\ndata: 1\n\nevent: b\nda" gives one message, a
// with data 1. Blocks without data are skipped.
std::vector<SseMessage> parseSse(const std::string &body)
{
    std::vector<SseMessage> messages;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = body.find("\n\n", start);
        if (end == std::string::npos) {
            break;
        }
        SseMessage message;
        std::size_t lineStart = start;
        while (lineStart < end) {
            std::size_t lineEnd = body.find('\n', lineStart);
            if (lineEnd == std::string::npos || lineEnd > end) {
                lineEnd = end;
            }
            const std::string line = body.substr(lineStart, lineEnd - lineStart);
            if (line.rfind("event: ", 0) == 0) {
                message.event = line.substr(7);
            } else if (line.rfind("data: ", 0) == 0) {
                message.data += line.substr(6);
            }
            lineStart = lineEnd + 1;
        }
        if (!message.data.empty()) {
            messages.push_back(std::move(message));
        }
        // Steps over both newlines of the blank line that closed the message.
        start = end + 2;
    }
    return messages;
}

// The request starts at once on the new thread, which uses this object's members, so the object
// must stay in place until the thread is joined.
StreamReader::StreamReader(int port, const std::string &sessionId, std::int64_t afterSeq)
    : mClient(std::make_unique<httplib::Client>("127.0.0.1", port))
{
    mClient->set_default_headers({{"Authorization", std::string("Bearer ") + DevserverTest::key}});
    // A stream that stays silent for 20 seconds ends with an error, which bounds the time finish()
    // can block on it.
    mClient->set_read_timeout(20, 0);
    const std::string path = "/api/v1/sessions/" + sessionId + "/stream?after_seq=" + std::to_string(afterSeq);
    mThread = std::thread([this, path] {
        const auto result = mClient->Get(
            path, {{"Accept", "text/event-stream"}},
            [this](const httplib::Response &response) {
                // Stored when the headers arrive, so the status is known even if the stream is cut
                // off later and no result comes back.
                std::lock_guard lock(mMutex);
                mStatus = response.status;
                return true;
            },
            [this](const char *data, std::size_t length) {
                std::lock_guard lock(mMutex);
                mRaw.append(data, length);
                mChanged.notify_all();
                return true;
            });
        std::lock_guard lock(mMutex);
        // A result exists only if the transfer came to its regular end; a cut connection leaves
        // this false.
        mCompleted = static_cast<bool>(result);
        if (result) {
            mStatus = result->status;
        }
        // Wakes the waiting functions also when the stream ends without the data they wait for, so
        // they need not sit out their timeout.
        mDone = true;
        mChanged.notify_all();
    });
}

StreamReader::~StreamReader()
{
    // The connection is dropped first, because the join would otherwise last as long as the stream
    // stays open.
    abandon();
    if (mThread.joinable()) {
        mThread.join();
    }
}

// The end of the stream satisfies the wait too, whatever the number of events, so a test checks
// the events themselves after finish(). False means that 20 seconds passed with the stream still
// open and too few events.
bool StreamReader::waitForEvents(std::size_t count)
{
    std::unique_lock lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(20), [&] {
        StreamAnswer answer;
        answer.messages = parseSse(mRaw);
        return mDone || answer.eventSeqs().size() >= count;
    });
}

// The text is looked for once more after the wait, so a stream that ended without it gives false.
bool StreamReader::waitForText(const std::string &text)
{
    std::unique_lock lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(20),
                             [&] { return mDone || mRaw.find(text) != std::string::npos; })
        && mRaw.find(text) != std::string::npos;
}

// Does not end the stream itself: it blocks until the server closes it or the read times out.
// After the join no other thread touches the members, so they are read without the lock.
StreamAnswer StreamReader::finish()
{
    if (mThread.joinable()) {
        mThread.join();
    }
    StreamAnswer answer;
    answer.status = mStatus;
    answer.completed = mCompleted;
    answer.raw = mRaw;
    answer.messages = parseSse(mRaw);
    return answer;
}

void StreamReader::abandon()
{
    // Called from the test's thread while the other one is inside Get(), which then returns.
    mClient->stop();
}

// Skips other messages such as stream_end, so the result can be compared directly with the seqs of
// the backend.
std::vector<std::int64_t> StreamAnswer::eventSeqs() const
{
    std::vector<std::int64_t> seqs;
    for (const auto &message : messages) {
        if (message.event == "session_event") {
            seqs.push_back(message.json()["seq"].get<std::int64_t>());
        }
    }
    return seqs;
}

Options DevserverTest::defaultOptions()
{
    Options options;
    // The system picks a free port, so tests can run side by side; the requests read the real one
    // from the server.
    options.port = 0;
    options.adminKey = key;
    options.stepDelay = std::chrono::milliseconds(0);
    return options;
}

void DevserverTest::startServer(Options options)
{
    // The old server is stopped before its successor is built, since the assignment below destroys
    // it only after the new one exists.
    if (mServer) {
        mServer->stop();
    }
    // Made once per test and kept over restarts, so project paths stay valid. Suite, test name and
    // process id make it unique, and leftovers of an earlier process with the same id are cleared.
    if (mTempDir.empty()) {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        mTempDir = std::filesystem::temp_directory_path()
            / ("devserver-" + std::string(info->test_suite_name()) + "-" + info->name() + "-"
               + std::to_string(::getpid()));
        std::filesystem::remove_all(mTempDir);
        std::filesystem::create_directories(mTempDir);
    }
    mServer = std::make_unique<Server>(std::move(options));
    std::string error;
    ASSERT_TRUE(mServer->start(&error)) << error;
}

void DevserverTest::TearDown()
{
    if (mServer) {
        mServer->stop();
    }
    if (!mTempDir.empty()) {
        std::filesystem::remove_all(mTempDir);
    }
}

httplib::Client DevserverTest::client(const std::string &authorization) const
{
    httplib::Client http("127.0.0.1", mServer->port());
    // An empty string sends no Authorization header at all.
    if (!authorization.empty()) {
        http.set_default_headers({{"Authorization", authorization}});
    }
    http.set_read_timeout(20, 0);
    return http;
}

namespace {

HttpAnswer toAnswer(const httplib::Result &result)
{
    EXPECT_TRUE(result) << "transport error " << httplib::to_string(result.error());
    // Without a result there is nothing to read, so the caller gets an empty answer after the
    // failure has been recorded.
    if (!result) {
        return {};
    }
    // Parsing with exceptions off turns a body that is not JSON into a discarded value, so the
    // test can still check the status.
    return {result->status, Json::parse(result->body, nullptr, false)};
}

} // namespace

HttpAnswer DevserverTest::get(const std::string &path) const
{
    return toAnswer(client().Get(path));
}

HttpAnswer DevserverTest::post(const std::string &path, const Json &body) const
{
    return toAnswer(client().Post(path, body.dump(), "application/json"));
}

HttpAnswer DevserverTest::postBytes(const std::string &path, const std::string &bytes,
                                    const std::string &contentType) const
{
    return toAnswer(client().Post(path, bytes, contentType));
}

// Suited to streams that end by themselves, as it returns only when the stream is over.
StreamAnswer DevserverTest::stream(const std::string &sessionId, std::int64_t afterSeq) const
{
    return StreamReader(mServer->port(), sessionId, afterSeq).finish();
}

// Calling it twice with the same name is harmless and gives the same path, which createSession()
// relies on.
std::string DevserverTest::makeProject(const std::string &name)
{
    const auto path = mTempDir / name;
    std::filesystem::create_directories(path / "src");
    std::ofstream(path / "README.md") << "demo\n";
    return path.string();
}

std::string DevserverTest::createSession(const std::string &requestId)
{
    const auto answer = post("/api/v1/sessions", Json{{"request_id", requestId}, {"project_path", makeProject()}});
    EXPECT_EQ(answer.status, 200) << answer.body.dump();
    return answer.body["data"]["session_id"].get<std::string>();
}

Json DevserverTest::startExecution(const std::string &sessionId, const std::string &requestId,
                                   const std::string &prompt)
{
    const auto answer =
        post("/api/v1/sessions/" + sessionId + "/executions", Json{{"request_id", requestId}, {"prompt", prompt}});
    EXPECT_EQ(answer.status, 200) << answer.body.dump();
    return answer.body["data"];
}

void DevserverTest::waitIdle(const std::string &sessionId)
{
    ASSERT_TRUE(backend().waitUntilIdle(sessionId, std::chrono::seconds(20)));
}

std::string DevserverTest::sessionWithFinishedRun(const std::string &prompt)
{
    const std::string id = createSession();
    startExecution(id, "req-run", prompt);
    waitIdle(id);
    return id;
}

// Parses the backend's own wire text, so the events can be compared as JSON with what a stream
// delivered.
std::vector<Json> DevserverTest::backendEvents(const std::string &sessionId)
{
    std::vector<Json> events;
    for (const auto &event : backend().sessionEvents(sessionId)) {
        events.push_back(Json::parse(event->wire));
    }
    return events;
}

// Tests the condition before looking at the clock, so one that already holds returns without
// sleeping.
bool waitFor(const std::function<bool()> &condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void expectError(const HttpAnswer &answer, int status, const std::string &code)
{
    EXPECT_EQ(answer.status, status) << answer.body.dump();
    // The default is true, so an answer with no "ok" field fails here instead of passing as an
    // error.
    EXPECT_EQ(answer.body.value("ok", true), false) << answer.body.dump();
    EXPECT_EQ(answer.body["error"].value("code", ""), code) << answer.body.dump();
    EXPECT_FALSE(answer.body["error"].value("message", "").empty()) << answer.body.dump();
}

} // namespace devserver::testing
