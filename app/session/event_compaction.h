#pragma once

#include "api/json.h"
#include "api/session_event_item.h"
#include "session/session_event_list.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

// The rules that turn a session's raw events into the list the client keeps and shows: assistant text
// deltas of one message merge into one entry, and the output of one tool item is cut down to its last
// non-blank line with a count of what was left out. Pure functions; an input event is never changed,
// a changed event is a new event with a new payload.
//
// Payload texts are UTF-8 (as decoded); lengths and positions are counted in UTF-16 code units without
// converting the texts.

// The longest line, in UTF-16 code units, that tool output keeps.
inline constexpr qsizetype toolOutputLineLimit = 2048;

// Appends `event` under the merge rules; only the last entry is ever merged into (it is then replaced).
void appendCompactedSessionEvent(SessionEventList &list, const SessionEventItem &event);

// A new list built by appending each event in order. Any range of events (a vector, a span, a list).
template<typename Events> SessionEventList compactSessionEvents(const Events &events)
{
    SessionEventList list;
    for (const SessionEventItem &event : events)
        appendCompactedSessionEvent(list, event);
    return list;
}

// The event itself, or a copy whose "text" is cut down to its display line.
SessionEventItem compactToolOutputEvent(const SessionEventItem &event);

// The line kept of a tool's output: the last line that is not blank (or the last line if all are), at
// most its last 2048 UTF-16 code units. A cut never splits a surrogate pair: when the 2048th unit from
// the end would be the second half of a pair, the whole pair is left out and 2047 units are kept.
std::string toolOutputDisplayLine(std::string_view text);

// The length of a UTF-8 text in UTF-16 code units.
qsizetype utf16Length(std::string_view utf8);

bool canMergeAssistantDelta(const SessionEventItem &previous, const SessionEventItem &next);
SessionEventItem mergeAssistantDelta(const SessionEventItem &previous, const SessionEventItem &next);
bool canMergeToolOutput(const SessionEventItem &previous, const SessionEventItem &next);
SessionEventItem mergeToolOutput(const SessionEventItem &previous, const SessionEventItem &next);

// The item of a streamed assistant text delta, or none for any other event.
std::optional<QString> assistantDeltaItemId(const SessionEventItem &event);

// Payload readers; each accepts any JSON value.
// The object itself as a new object (JSON object keys are always texts); an empty object otherwise.
Json stringKeyedPayload(const Json &payload);
// The payload's "text" when it is a text, else empty. A view into the event's payload: it lives as long
// as the payload does.
std::string_view payloadText(const SessionEventItem &event);
// The payload's "item_id" when it is a text.
std::optional<QString> payloadString(const Json &payload);
// The payload's "omitted_prefix_chars" when it is an integer, else 0.
qint64 payloadInt(const Json &payload);
