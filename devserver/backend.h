#pragma once

#include "agent_script.h"
#include "json.h"
#include "options.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace devserver {

struct ApiError {
    int status = 400;
    std::string code;
    std::string message;
};

// What an endpoint answers: the "data" of a success, or an error with its HTTP status.
struct Outcome {
    int status = 200;
    Json data = Json::object();
    // The "data" as JSON text, for answers assembled from texts encoded earlier; sent instead of `data`.
    std::optional<std::string> encodedData;
    std::optional<ApiError> error;

    static Outcome ok(Json data);
    static Outcome okEncoded(std::string dataText);
    static Outcome fail(int status, std::string code, std::string message);
    bool isOk() const { return !error.has_value(); }
    // {"ok":true,"data":…} or {"ok":false,"error":{"code":…,"message":…}} as JSON text; takes the
    // encoded data along rather than copying it.
    std::string envelope() &&;
};

// One event of a session. Immutable once stored; `wire` is its JSON text, encoded once and shared
// by every page and stream that sends it.
struct SessionEvent {
    std::string sessionId;
    std::int64_t seq = 0;
    std::optional<std::string> executionId;
    std::string kind;
    Json payload;
    std::int64_t createdAtUnix = 0;
    std::string wire;

    // {"session_id", "seq", "execution_id", "kind", "payload", "created_at_unix"} as JSON text.
    std::string encodeWire() const;
};
using SessionEventPtr = std::shared_ptr<const SessionEvent>;

// What a stream needs to send next, read under one lock so that "execution ended" and "all its
// events" always agree.
struct StreamSnapshot {
    bool sessionFound = false;
    bool shuttingDown = false;
    std::vector<SessionEventPtr> events; // seq > the asked-for number, in order
    bool hadExecution = false;
    bool executionRunning = false;
    std::int64_t lastSeq = 0;
};

// The faults injected so far, by kind (tests report them).
enum class FaultKind { skippedEvent, repeatedEvent, reorderedEvent, cutStream, unknownEvent, restFailure };
struct InjectedFaults {
    std::uint64_t skippedEvents = 0;
    std::uint64_t repeatedEvents = 0;
    std::uint64_t reorderedEvents = 0;
    std::uint64_t cutStreams = 0;
    std::uint64_t unknownEvents = 0;
    std::uint64_t restFailures = 0;
    std::uint64_t total() const;
};

// The in-memory backend: sessions, events, scripted executions and model-access state. Every
// public member is thread-safe; a background thread drives the scripted agent.
class Backend {
public:
    explicit Backend(Options options);
    ~Backend();
    Backend(const Backend &) = delete;
    Backend &operator=(const Backend &) = delete;

    // Wakes every waiting stream (they end with a stream error) and stops the agent.
    void shutdown();

    Outcome bootstrap();
    Outcome listSessions(int limit);
    Outcome getSession(const std::string &id);
    Outcome createSession(const Json &body);
    Outcome stopSession(const std::string &id);
    Outcome stopAllSessions();
    Outcome listEvents(const std::string &id, std::int64_t afterSeq, int limit);
    Outcome createExecution(const std::string &id, const Json &body);
    Outcome steerExecution(const std::string &id, const Json &body);
    Outcome uploadImage(const std::string &id, const std::string &contentType, std::string bytes);

    Outcome getMainChannel();
    Outcome saveMainChannel(const Json &body);
    Outcome getNewApiConnection();
    Outcome registerNewApi(const Json &body);
    // Top-up addresses are under `publicBaseUrl`, the address the asking client reached the server at.
    Outcome newApiRechargeFrame(const std::string &publicBaseUrl);
    Outcome getGiteeAiConnection(const std::string &publicBaseUrl);
    Outcome getGiteeAiSubscription();
    Outcome giteeAiRechargeFrame(const std::string &publicBaseUrl);

    // Top-up pages are opened in a web view that cannot send the admin key; each frame answer hands
    // out an unguessable page token instead, and only these calls accept it.
    std::optional<std::string> topUpPage(const std::string &provider, const std::string &token);
    Outcome payNewApi(const std::string &token, double amount);
    Outcome renewGiteeAi(const std::string &token, int days);

    bool sessionExists(const std::string &id);
    // Events after `afterSeq` (at most `maxEvents`). Waits up to `timeout` while there are none and
    // an execution still runs.
    StreamSnapshot waitForEvents(const std::string &id, std::int64_t afterSeq, std::size_t maxEvents,
                                 std::chrono::milliseconds timeout);

    // For tests and demos.
    std::vector<SessionEventPtr> sessionEvents(const std::string &id);
    std::map<std::string, std::vector<SessionEventPtr>> allSessionEvents();
    std::vector<std::string> sessionIds();
    void setAgentPaused(bool paused);
    // Emits up to `steps` pending steps of the session's execution now, due or not.
    int advanceAgent(const std::string &id, int steps);
    bool waitUntilIdle(const std::string &id, std::chrono::milliseconds timeout);
    double newApiBalance();
    // Identifies a new stream of the session by creation order, not by the random id, so that a
    // seed reproduces the same stream faults on every run.
    std::uint64_t nextStreamKey(const std::string &id);
    void countFault(FaultKind kind);
    InjectedFaults injectedFaults() const;

private:
    struct Execution {
        std::string id;
        std::string status; // starting, running, stopping, completed, interrupted
        bool turnStarted = false;
        std::chrono::steady_clock::time_point startedAt;
        std::chrono::steady_clock::time_point nextDue;
        std::deque<ScriptStep> steps;
        int floodNext = 0; // flood steps are made when due, after `steps`
        int floodCount = 0;
        int steerCount = 0;
        bool running() const;
        bool hasPendingStep() const;
        ScriptStep takeNextStep();
        void dropPendingSteps();
    };
    struct StoredImage {
        std::string relativePath;
        std::string contentType;
        std::string bytes;
    };
    struct Session {
        std::string id;
        std::string projectPath;
        std::optional<std::string> title;
        std::string status = "ready"; // ready, stopped (the agent process was shut down)
        bool threadStarted = false;
        std::int64_t createdAtUnix = 0;
        std::int64_t updatedAtUnix = 0;
        std::int64_t lastActiveAtUnix = 0;
        std::uint64_t activityOrder = 0; // orders sessions active within the same second
        std::optional<std::string> model;
        std::vector<SessionEventPtr> events;
        std::optional<Execution> execution;
        int executionCount = 0;
        std::map<std::string, Json> executionRequests; // request id → first answer
        std::map<std::string, Json> steerRequests;
        std::vector<StoredImage> images;
        std::uint64_t number = 0; // creation order
        std::uint64_t streamsOpened = 0;
    };
    enum class ChannelSource { none, manual, newApi };
    struct MainChannel {
        ChannelSource source = ChannelSource::none;
        bool enabled = false;
        std::string url;
        std::string model;
        std::int64_t maxContextTokens = 0;
        std::int64_t requestTimeoutMinutes = 0;
        std::string apiKey; // held in memory only; answers say whether one is set, never what it is
    };
    struct NewApiAccount {
        bool connected = false;
        std::string baseUrl;
        std::string username;
        std::string email;
        std::int64_t userId = 0;
        std::string model;
        std::int64_t maxContextTokens = 0;
        std::int64_t requestTimeoutMinutes = 0;
        double balance = 0.0;
        double usedQuota = 0.0;
    };
    struct PendingLaunch {
        std::string id;
        PendingLaunchOptions options;
        std::int64_t createdAtUnix = 0;
        std::int64_t expiresAtUnix = 0;
    };

    // What the shared first steps of an execution or correction post found.
    struct PromptPost {
        Session *session = nullptr;
        std::string requestId;
        std::string prompt;
        Json attachments;
    };

    Session *findLocked(const std::string &id);
    // Finds the session, answers a repeated request id with the first result and checks the prompt
    // body; an answer means the post ends there.
    std::optional<Outcome> beginPromptPostLocked(const std::string &id, const Json &body,
                                                 std::map<std::string, Json> Session::*answered, PromptPost &post);
    Json summaryLocked(const Session &session) const;
    std::vector<const Session *> newestFirstLocked(std::size_t limit) const;
    Session &createSessionLocked(const std::string &projectPath);
    static std::vector<std::string> imagePathsLocked(const Session &session);
    Outcome startExecutionLocked(Session &session, const std::string &prompt, const Json &attachments);
    void appendEventLocked(Session &session, const std::string &kind, Json payload);
    void emitStepLocked(Session &session, ScriptStep step);
    bool interruptLocked(Session &session);
    bool modelAccessConfiguredLocked() const;
    Json mainChannelLocked() const;
    Json newApiLocked() const;
    void settlePendingLaunchLocked();
    std::string issuePageTokenLocked(const std::string &provider);
    bool pageTokenKnownLocked(const std::string &provider, const std::string &token) const;
    // The provider's top-up page, whose pay or renew action is `pageAddress` + "/pay" or "/renew":
    // `pageAddress` is the page's absolute address, or its token when relative to the page itself.
    std::string topUpPageHtmlLocked(const std::string &provider, const std::string &pageAddress) const;
    Json frameLocked(const std::string &provider, const std::string &publicBaseUrl, const std::string &startupScript);
    void agentLoop();

    const Options mOptions;
    std::mutex mMutex;
    std::condition_variable mEventsChanged;
    std::condition_variable mAgentWake;
    bool mShuttingDown = false;
    bool mAgentPaused = false;
    std::map<std::string, Session> mSessions;
    std::map<std::string, Json> mSessionRequests; // request id → first answer
    MainChannel mMainChannel;
    NewApiAccount mNewApi;
    bool mGiteeAiConnected = false;
    std::int64_t mGiteeAiExpiresAtUnix = 0;
    std::optional<PendingLaunch> mPendingLaunch;
    std::deque<std::pair<std::string, std::string>> mPageTokens; // token, provider
    std::int64_t mNextUserId = 1001;
    std::uint64_t mActivityCounter = 0;
    std::thread mAgent;
    std::array<std::atomic<std::uint64_t>, 6> mFaultCounts{};
};

std::int64_t nowUnix();

} // namespace devserver
