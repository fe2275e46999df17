#include "session/session_attention.h"

#include "session/session_event_kinds.h"

#include <QSet>

#include <cmath>

namespace {

// Words backends use for an execution that went wrong or was cut short by the operator. Any other end
// (completed, or a word not known here) counts as an ordinary end: a failure is never claimed on a guess.
const QSet<QString> &failureWords()
{
    static const QSet<QString> words{QStringLiteral("failed"),  QStringLiteral("failure"),   QStringLiteral("error"),
                                     QStringLiteral("errored"), QStringLiteral("timed_out"), QStringLiteral("timeout")};
    return words;
}

const QSet<QString> &stopWords()
{
    static const QSet<QString> words{QStringLiteral("interrupted"), QStringLiteral("cancelled"),
                                     QStringLiteral("canceled"), QStringLiteral("stopped")};
    return words;
}

} // namespace

ExecutionOutcome executionOutcome(const QString &status)
{
    const QString word = status.trimmed().toLower();
    if (failureWords().contains(word))
        return ExecutionOutcome::failed;
    if (stopWords().contains(word))
        return ExecutionOutcome::stopped;
    return ExecutionOutcome::ended;
}

std::optional<QString> latestExecutionEndStatus(const SessionEventList &events)
{
    // From the end: the newest execution end counts unless the user wrote after it (a new run began).
    for (std::size_t i = events.size(); i-- > 0;) {
        const SessionEventItem &event = events[i];
        if (event.kind == SessionEventKinds::userMessage)
            return std::nullopt;
        if (event.kind != SessionEventKinds::executionTerminal)
            continue;
        const Json &payload = event.payloadValue();
        if (!payload.is_object())
            return std::nullopt;
        const auto status = payload.find("status");
        if (status == payload.end() || !status->is_string())
            return std::nullopt;
        return QString::fromStdString(status->get<std::string>());
    }
    return std::nullopt;
}

SessionAttention deriveSessionAttention(const SessionSummary &summary, const SessionEventList &events,
                                        const SessionAttentionObservation &observed, const QDateTime &now,
                                        std::chrono::milliseconds stallAfter)
{
    const bool seen = observed.seenSinceEnd || (observed.visible && observed.windowActive);
    if (observed.streamFailed)
        return {SessionAttentionState::failed, !seen};
    if (summary.hasRunningExecution()) {
        const bool quiet = observed.followed && observed.lastActivityAt.isValid()
            && observed.lastActivityAt.msecsTo(now) >= stallAfter.count();
        return quiet ? SessionAttention{SessionAttentionState::stalled, true}
                     : SessionAttention{SessionAttentionState::running, false};
    }
    // The execution end in the events says how the run went; without one, the session's own status.
    const ExecutionOutcome outcome =
        executionOutcome(latestExecutionEndStatus(events).value_or(summary.currentExecutionStatus));
    if (outcome == ExecutionOutcome::failed)
        return {SessionAttentionState::failed, !seen};
    if (outcome == ExecutionOutcome::stopped)
        return {SessionAttentionState::stopped, false};
    if (!seen)
        return {SessionAttentionState::finishedUnseen, true};
    if (summary.status == u"stopped")
        return {SessionAttentionState::stopped, false};
    return {SessionAttentionState::idle, false};
}

QString sessionAttentionLabel(SessionAttentionState state)
{
    switch (state) {
    case SessionAttentionState::idle:
        return QStringLiteral("空闲");
    case SessionAttentionState::running:
        return QStringLiteral("运行中");
    case SessionAttentionState::finishedUnseen:
        return QStringLiteral("已完成，未查看");
    case SessionAttentionState::failed:
        return QStringLiteral("运行失败");
    case SessionAttentionState::stalled:
        return QStringLiteral("长时间无新事件");
    case SessionAttentionState::stopped:
        return QStringLiteral("已停止");
    }
    return QString();
}

std::chrono::milliseconds stallAfterSetting(const QSettings &settings)
{
    bool read = false;
    const double minutes = settings.value(QStringLiteral("attention/stall_after_minutes")).toDouble(&read);
    // A day at most: a longer quiet is no stall worth a notification, and the milliseconds stay in range.
    if (!read || !(minutes > 0) || minutes > 24 * 60)
        return defaultStallAfter;
    return std::chrono::milliseconds(std::llround(minutes * 60'000));
}
