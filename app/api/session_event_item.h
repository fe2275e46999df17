#pragma once

#include "api/event_payload.h"
#include "api/json.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string_view>

// One event of a session, as the event list and the live stream deliver it.
struct SessionEventItem {
    QString sessionId;
    qint64 seq = 0;
    std::optional<QString> executionId;
    QString kind;
    EventPayload payload; // any JSON value, never null: an absent payload is a JSON null
    // Compacted tool output only: the output went on past the kept line with a line break, so the item's
    // next chunk starts on a new line. Kept beside the payload: never sent, shown or compared.
    bool toolOutputEndsWithBreak = false;

    // Takes the object by value so that a caller who owns the decoded object can move its payload in.
    static SessionEventItem fromJson(Json map);

    // The event in one JSON text, exactly as fromJson of the parsed text gives it, read without building
    // Json for anything but the payload: the event stream's hot path. None when the text needs the general
    // way (a text the fast parser leaves to nlohmann, a field missing, null or of an unusual type, a
    // fractional seq...), which then gives the value or the error. `capacity`: see parseJson.
    static std::optional<SessionEventItem> fromPlainJsonText(std::string_view text, std::size_t capacity);

    // The event that ends an execution.
    bool isExecutionTerminal() const;

    // The payload value (a JSON null when the payload is absent).
    const Json &payloadValue() const;
};

// The shared JSON null used for absent payloads.
JsonPtr nullJsonPayload();
