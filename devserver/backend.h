#pragma once

#include "agent_script.h"
#include "json.h"
#include "machine.h"
#include "model_access.h"
#include "options.h"
#include "outcome.h"
#include "page_tokens.h"
#include "session_records.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace devserver {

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
enum class FaultKind {
    skippedEvent,
    repeatedEvent,
    reorderedEvent,
    cutStream,
    unknownEvent,
    restFailure,
    stalledStream,
    oversizedMessage,
    heldRequest,
    lostAnswer,
    count // the number of kinds
};
struct InjectedFaults {
    std::uint64_t skippedEvents = 0;
    std::uint64_t repeatedEvents = 0;
    std::uint64_t reorderedEvents = 0;
    std::uint64_t cutStreams = 0;
    std::uint64_t unknownEvents = 0;
    std::uint64_t restFailures = 0;
    std::uint64_t stalledStreams = 0;
    std::uint64_t oversizedMessages = 0;
    std::uint64_t heldRequests = 0;
    std::uint64_t lostAnswers = 0;
    std::uint64_t total() const;
};

// The in-memory backend: sessions, events, scripted executions and model-access state. Every
// public member is thread-safe; a background thread drives the scripted agent. Its members are
// defined by topic: backend_sessions.cpp, backend_executions.cpp (with the agent),
// backend_model_access.cpp (with the pending launch) and backend_top_up.cpp.
class Backend {
public:
    explicit Backend(Options options);
    ~Backend();
    Backend(const Backend &) = delete;
    Backend &operator=(const Backend &) = delete;

    // Wakes every waiting stream (they end with a stream error) and stops the agent.
    void shutdown();
    // Waits up to `timeout` for the shutdown; answers whether it has begun.
    bool waitForShutdown(std::chrono::milliseconds timeout);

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

    // The top-up pages and their actions, reached with the page token of a frame answer.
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
    std::vector<const Session *> newestFirstLocked(std::size_t limit) const;
    Session &createSessionLocked(const std::string &projectPath);
    void appendEventLocked(Session &session, const std::string &kind, Json payload);
    bool interruptLocked(Session &session);

    // Finds the session, answers a repeated request id with the first result and checks the prompt
    // body; an answer means the post ends there.
    std::optional<Outcome> beginPromptPostLocked(const std::string &id, const Json &body,
                                                 std::map<std::string, Json> Session::*answered, PromptPost &post);
    Outcome startExecutionLocked(Session &session, const std::string &prompt, const Json &attachments);
    // Runs the session's execution to its end at once (for sessions made at start).
    void finishExecutionLocked(Session &session);
    // A session made at start with a long finished history.
    void seedSessionLocked(const SeedSession &seed);
    void emitStepLocked(Session &session, ScriptStep step);
    void agentLoop();

    // The pending launch as the bootstrap reports it (null when there is none).
    Json pendingLaunchLocked() const;
    // Starts the pending launch once model access allows it; forgets it once it expired.
    void settlePendingLaunchLocked();

    // The provider's top-up page, whose pay or renew action is `pageAddress` + "/pay" or "/renew":
    // `pageAddress` is the page's absolute address, or its token when relative to the page itself.
    std::string topUpPageHtmlLocked(const std::string &provider, const std::string &pageAddress) const;
    Json frameLocked(const std::string &provider, const std::string &publicBaseUrl, const std::string &startupScript);

    const Options mOptions;
    std::mutex mMutex;
    std::condition_variable mEventsChanged;
    std::condition_variable mAgentWake;
    bool mShuttingDown = false;
    bool mAgentPaused = false;
    std::map<std::string, Session> mSessions;
    std::map<std::string, Json> mSessionRequests; // request id → first answer
    ModelAccess mModelAccess;
    std::optional<PendingLaunch> mPendingLaunch;
    PageTokens mPageTokens;
    std::uint64_t mActivityCounter = 0;
    std::thread mAgent;
    std::array<std::atomic<std::uint64_t>, static_cast<std::size_t>(FaultKind::count)> mFaultCounts{};
};

} // namespace devserver
