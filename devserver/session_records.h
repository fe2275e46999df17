#pragma once

#include "agent_script.h"
#include "json.h"
#include "outcome.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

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

// A run of the scripted agent: the steps still to emit and when the next one is due.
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

    bool running() const { return execution && execution->running(); }
    std::string executionStatus() const { return execution ? execution->status : "idle"; }
    std::int64_t lastSeq() const { return events.empty() ? 0 : events.back()->seq; }
    // The first event whose number is greater than `seq`.
    std::vector<SessionEventPtr>::const_iterator firstAfter(std::int64_t seq) const;
    // Stores the next event (numbered after the last) and counts it as activity with `activityOrder`.
    void appendEvent(const std::string &kind, Json payload, std::uint64_t activityOrder);
    // The session as the session list and the bootstrap report it.
    Json summary() const;
    // The "data" of an events page as JSON text: at most `limit` events after `afterSeq`.
    std::string eventsPage(std::int64_t afterSeq, int limit) const;
};

// Answers shared by the session endpoints: the refusal of an unknown session, and a repeated
// request's first answer marked as such.
Outcome sessionNotFound(const std::string &id);
Json deduplicated(Json firstAnswer);

} // namespace devserver
