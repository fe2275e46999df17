#pragma once

#include "api/session_summary.h"
#include "session/session_event_list.h"

#include <QDateTime>
#include <QSettings>
#include <QString>

#include <chrono>
#include <optional>

// Which sessions need the operator: derived from what the backend reports of a session (its summary and
// events) and what the client saw of it (when events last arrived, whether a run ended while nobody
// looked). Pure; the controller evaluates it on every rebuild.

enum class SessionAttentionState {
    idle, // nothing running, nothing to look at
    running,
    finishedUnseen, // a run the client saw end, not shown with the window active since
    failed, // the last run's end reported a failure, or the backend reported an error on its stream
    stalled, // running, followed live, but no new event for a while
    stopped, // the last run was stopped, or the session itself
};

struct SessionAttention {
    SessionAttentionState state = SessionAttentionState::idle;
    // Counts in the window title and may notify: an unseen end or failure, or a stall.
    bool needsAttention = false;

    bool operator==(const SessionAttention &) const = default;
};

// What the client saw of a session beyond its summary and events.
struct SessionAttentionObservation {
    // The session's stream is attached: only then does a quiet session mean a stalled run.
    bool followed = false;
    // When the client last took in a new event of the session, or started following its run.
    QDateTime lastActivityAt;
    // The backend reported an error on the session's stream during the current run.
    bool streamFailed = false;
    // Shown with the window active since its run ended or its stream failed; true when the client did not
    // see that happen.
    bool seenSinceEnd = true;
    // Shown on screen right now, and whether the window is the active one.
    bool visible = false;
    bool windowActive = false;
};

constexpr std::chrono::minutes defaultStallAfter{5};

// How long a followed run may go quiet before it counts as stalled: "attention/stall_after_minutes" in the
// settings (a positive number of minutes, fractions allowed), else `defaultStallAfter`.
std::chrono::milliseconds stallAfterSetting(const QSettings &settings);

SessionAttention deriveSessionAttention(const SessionSummary &summary, const SessionEventList &events,
                                        const SessionAttentionObservation &observed, const QDateTime &now,
                                        std::chrono::milliseconds stallAfter = defaultStallAfter);

// How a run ended, from an execution end's "status" (or the session's execution status once it ended).
enum class ExecutionOutcome { ended, failed, stopped };
ExecutionOutcome executionOutcome(const QString &status);

// The "status" of the newest execution end the user has not written after; none without one.
std::optional<QString> latestExecutionEndStatus(const SessionEventList &events);

// The marker's accessible name: "运行中", "已完成，未查看", …
QString sessionAttentionLabel(SessionAttentionState state);
