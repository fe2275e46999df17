#pragma once

#include "api/json.h"
#include "api/session_event_item.h"
#include "api/session_summary.h"
#include "session/session_event_list.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstddef>
#include <optional>

// The texts the conversation shows for a session's compacted events and its summary. Pure functions,
// evaluated on every screen build.

// The entries to show, in order: hidden status events left out, at most the newest execution end, and
// entries that only hidden events kept apart merged again.
SessionEventList displaySessionEvents(const SessionEventList &events);
bool shouldDisplaySessionEvent(const SessionEventItem &event);
// The execution end that is still shown, or none once the user has written after it.
std::optional<qint64> latestVisibleExecutionTerminalSeq(const SessionEventList &events);

// "<seq>  <kind>" for the kinds shown with a header line, none for the others.
std::optional<QString> sessionEventHeaderText(const SessionEventItem &event);
// A payload without a text of its own is shown as indented JSON, cut after this many bytes.
inline constexpr std::size_t payloadDisplayTextLimit = 256 * 1024;
QString sessionEventDisplayText(const SessionEventItem &event);
// "elapsed_seconds" formatted; none when it is absent, not a number, or not representable.
std::optional<QString> payloadElapsedText(const Json &payload);
// M:SS, minutes not wrapped into hours; negative durations show 0:00.
QString formatElapsed(std::chrono::seconds duration);

// The live activity label, followed by the time since `runningSince` when that is valid.
QString sessionActivityText(const SessionEventList &events, const QDateTime &runningSince, const QDateTime &now);
QString latestSessionActivityLabel(const SessionEventList &events);
std::optional<QString> appServerMethodActivityLabel(std::string_view method);

QString sessionExecutionLabel(const SessionSummary &summary);
// None in the ordinary idle case (can start, nothing running).
std::optional<QString> sessionHeaderExecutionLabel(const SessionSummary &summary);
