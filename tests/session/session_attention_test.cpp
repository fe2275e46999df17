/*
 * Checks how one attention state is worked out for a session from three sources: the session
 * summary, the events held, and what the client has observed, such as when it last heard from the
 * stream and whether the user has looked since the end. deriveSessionAttention gets all of these
 * and the current time as arguments, so each case is a plain table row. Further tests cover the
 * stall time, both as an argument and as read from settings, and the mapping of status words to
 * outcomes.
 */
#include "session/session_attention.h"

#include "session_event_fixtures.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using State = SessionAttentionState;

// The execution status and the session status are separate inputs: the first tells how the run
// stands, the second can by itself mark the session as "stopped" or leave it "ready".
SessionSummary summaryWith(const char *executionStatus, const char *sessionStatus = "ready")
{
    SessionSummary summary;
    summary.sessionId = QStringLiteral("s1");
    summary.status = QString::fromLatin1(sessionStatus);
    summary.currentExecutionStatus = QString::fromLatin1(executionStatus);
    summary.canStartExecution = true;
    return summary;
}

SessionEventItem terminal(qint64 seq, const char *status)
{
    return makeEvent(seq, QStringLiteral("execution_terminal"), Json{{"status", status}, {"elapsed_seconds", 12}});
}

// Marks the start of a run in the event list. Where it stands relative to a terminal event decides
// whether that end still describes the session.
SessionEventItem userMessage(qint64 seq)
{
    return makeEvent(seq, QStringLiteral("user_message"), Json{{"text", "继续"}});
}

// A fixed moment passed into each call, so that the age of the last activity is exact and does not
// depend on how long the tests take.
const QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0));

} // namespace

TEST(SessionAttention, DerivedFromSummaryEventsAndWhatTheClientSaw)
{
    // expected pairs the state with a flag for whether the session asks for the user. They vary
    // separately: a failure remains State::failed after it was seen, but the flag goes to false.
    struct Case {
        const char *name;
        SessionSummary summary;
        SessionEventList events;
        SessionAttentionObservation observed;
        SessionAttention expected;
    };
    const SessionEventList completedRun{userMessage(1), assistantDelta(2, "好了"), terminal(3, "completed")};
    // An observation left empty behaves as if the end had been seen, so cases about an unseen end
    // have to set this to false explicitly.
    const SessionAttentionObservation unseenEnd{.seenSinceEnd = false};
    const SessionAttentionObservation followedFor4Minutes{.followed = true, .lastActivityAt = now.addSecs(-4 * 60)};
    // The two ages lie on either side of the default stall time: at 4 minutes the run is still
    // running, at exactly 5 it is stalled, so the boundary belongs to stalled.
    const SessionAttentionObservation followedFor5Minutes{.followed = true, .lastActivityAt = now.addSecs(-5 * 60)};
    // Several rows give sources that disagree, to fix which one wins. A held terminal event beats
    // the summary's status, a stream failure beats a running status, and a tile that is visible in
    // an active window counts as seen even with seenSinceEnd false; visibility in an inactive
    // window does not.
    const Case cases[] = {
        {"idle session never run", summaryWith("idle"), {}, {}, {State::idle, false}},
        {"running with recent events",
         summaryWith("running"),
         {assistantDelta(1, "a")},
         followedFor4Minutes,
         {State::running, false}},
        {"starting and stopping count as running", summaryWith("stopping"), {}, {}, {State::running, false}},
        {"quiet for the stall time while followed",
         summaryWith("running"),
         {},
         followedFor5Minutes,
         {State::stalled, true}},
        // Without its stream the client cannot tell a quiet run from one it does not hear.
        {"quiet but not followed",
         summaryWith("running"),
         {},
         {.lastActivityAt = now.addSecs(-3600)},
         {State::running, false}},
        {"end the client saw, not looked at since",
         summaryWith("completed"),
         completedRun,
         unseenEnd,
         {State::finishedUnseen, true}},
        {"end seen since", summaryWith("completed"), completedRun, {}, {State::idle, false}},
        {"end while its tile is visible and the window inactive",
         summaryWith("completed"),
         completedRun,
         {.seenSinceEnd = false, .visible = true, .windowActive = false},
         {State::finishedUnseen, true}},
        {"end while shown with the window active",
         summaryWith("completed"),
         completedRun,
         {.seenSinceEnd = false, .visible = true, .windowActive = true},
         {State::idle, false}},
        {"end the client did not see (before it started)",
         summaryWith("completed"),
         completedRun,
         {},
         {State::idle, false}},
        {"execution end reports a failure, unseen",
         summaryWith("idle"),
         {userMessage(1), terminal(2, "failed")},
         unseenEnd,
         {State::failed, true}},
        {"failure stays shown once seen, without asking",
         summaryWith("idle"),
         {userMessage(1), terminal(2, "failed")},
         {},
         {State::failed, false}},
        {"failure read from the session when no end is held",
         summaryWith("failed"),
         {},
         unseenEnd,
         {State::failed, true}},
        {"the end in the events wins over the session's status",
         summaryWith("failed"),
         completedRun,
         unseenEnd,
         {State::finishedUnseen, true}},
        {"stream error from the backend while running",
         summaryWith("running"),
         {},
         {.followed = true, .lastActivityAt = now, .streamFailed = true, .seenSinceEnd = false},
         {State::failed, true}},
        {"interrupted run",
         summaryWith("interrupted"),
         {userMessage(1), terminal(2, "interrupted")},
         unseenEnd,
         {State::stopped, false}},
        {"stopped session", summaryWith("idle", "stopped"), {}, {}, {State::stopped, false}},
        // A user message after an end starts a new run: the old failure no longer describes the session.
        {"failed end followed by a user message",
         summaryWith("idle"),
         {terminal(1, "failed"), userMessage(2)},
         {},
         {State::idle, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(deriveSessionAttention(c.summary, c.events, c.observed, now), c.expected);
    }
}

// Both calls use 30 seconds of silence. A limit of 30s is reached and gives stalled; 31s is not
// and gives running.
TEST(SessionAttention, StallTimeIsConfigurable)
{
    const SessionAttentionObservation observed{.followed = true, .lastActivityAt = now.addSecs(-30)};
    EXPECT_EQ(deriveSessionAttention(summaryWith("running"), {}, observed, now, 30s).state, State::stalled);
    EXPECT_EQ(deriveSessionAttention(summaryWith("running"), {}, observed, now, 31s).state, State::running);
}

TEST(SessionAttention, StallTimeFromTheSettingsFile)
{
    // Declared before the settings so that it is destroyed after them: QSettings may still write
    // its file in its destructor, and the directory must exist until then.
    QTemporaryDir directory;
    QSettings settings(directory.filePath(QStringLiteral("Maltrove.ini")), QSettings::IniFormat);
    // An invalid QVariant stands for a missing key. Fractions of a minute are accepted, 0.5 giving
    // 30 seconds. Zero, negative, non-numeric and very large values fall back to the 5 minutes
    // used when nothing is stored; "nan" has its own row because it can parse as a number and yet
    // fails every comparison.
    const struct {
        QVariant stored;
        std::chrono::milliseconds expected;
    } cases[] = {
        {QVariant(), 5min},
        {QStringLiteral("2"), 2min},
        {QStringLiteral("0.5"), 30s},
        {QStringLiteral("0"), 5min},
        {QStringLiteral("-3"), 5min},
        {QStringLiteral("soon"), 5min},
        {QStringLiteral("nan"), 5min},
        {QStringLiteral("100000"), 5min},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        // The same settings object serves all rows, so the missing-key row has to remove the key
        // instead of storing an invalid value.
        if (c.stored.isValid())
            settings.setValue(QStringLiteral("attention/stall_after_minutes"), c.stored);
        else
            settings.remove(QStringLiteral("attention/stall_after_minutes"));
        EXPECT_EQ(stallAfterSetting(settings), c.expected);
    }
}

// Words are matched without regard to case or surrounding spaces, as "Error" and " timed_out "
// show. An unknown or empty word counts as ended, so a status added later is not reported as a
// failure.
TEST(SessionAttention, ExecutionOutcomeWords)
{
    struct Case {
        const char *status;
        ExecutionOutcome outcome;
    };
    const Case cases[] = {
        {"completed", ExecutionOutcome::ended},     {"failed", ExecutionOutcome::failed},
        {"Error", ExecutionOutcome::failed},        {" timed_out ", ExecutionOutcome::failed},
        {"interrupted", ExecutionOutcome::stopped}, {"cancelled", ExecutionOutcome::stopped},
        {"something new", ExecutionOutcome::ended}, {"", ExecutionOutcome::ended},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(executionOutcome(QString::fromLatin1(c.status)), c.outcome);
    }
}
