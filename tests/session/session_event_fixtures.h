/*
 * Builds session events with matching default ids and prints them for the session tests. The two
 * typed builders go through makeEvent, so consecutive calls with defaults describe pieces of one
 * item in one execution, and a test spells out only the id it wants to differ. The PrintTo
 * overloads make failed comparisons readable.
 */
#pragma once

#include "api/session_event_item.h"
#include "session/session_event_list.h"

#include <gtest/gtest.h>

#include <QString>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Builds an event of session "s1" in execution "e1" unless told otherwise.
inline SessionEventItem makeEvent(qint64 seq, const QString &kind, Json payload = Json(),
                                  std::optional<QString> executionId = QStringLiteral("e1"),
                                  const QString &sessionId = QStringLiteral("s1"))
{
    // A null payload takes nullJsonPayload() rather than a new allocation. Other payloads are
    // moved into an immutable shared object, which later copies of the event can point to.
    return SessionEventItem{sessionId, seq, std::move(executionId), kind,
                            payload.is_null() ? nullJsonPayload() : std::make_shared<const Json>(std::move(payload))};
}

inline SessionEventItem toolOutput(qint64 seq, const std::string &text, const std::string &itemId = "tool-1",
                                   std::optional<QString> executionId = QStringLiteral("e1"))
{
    return makeEvent(seq, QStringLiteral("tool_output"), Json{{"item_id", itemId}, {"text", text}},
                     std::move(executionId));
}

// The "method" value is what marks the event as a delta; an assistant_message with another method
// is not merged.
inline SessionEventItem assistantDelta(qint64 seq, const std::string &text, const std::string &itemId = "msg-1",
                                       std::optional<QString> executionId = QStringLiteral("e1"))
{
    return makeEvent(seq, QStringLiteral("assistant_message"),
                     Json{{"method", "item/agentMessage/delta"}, {"item_id", itemId}, {"text", text}},
                     std::move(executionId));
}

// Reduces a list to its sequence numbers so that order and length can be compared in one
// expectation.
inline std::vector<qint64> seqs(const SessionEventList &list)
{
    std::vector<qint64> result;
    for (const SessionEventItem &event : list)
        result.push_back(event.seq);
    return result;
}

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// event type, here the global one.
inline void PrintTo(const SessionEventItem &event, std::ostream *out)
{
    *out << event.seq << ' ' << event.kind.toStdString() << ' ' << event.payloadValue().dump();
}

inline void PrintTo(const SessionEventList &events, std::ostream *out)
{
    *out << '[';
    for (const SessionEventItem &event : events) {
        PrintTo(event, out);
        *out << "; ";
    }
    *out << ']';
}
