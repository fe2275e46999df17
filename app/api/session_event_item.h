#pragma once

#include "api/json.h"

#include <QString>

#include <optional>

// One event of a session, as the event list and the live stream deliver it.
struct SessionEventItem {
    QString sessionId;
    qint64 seq = 0;
    std::optional<QString> executionId;
    QString kind;
    JsonPtr payload; // any JSON value, never null as a pointer: an absent payload is a JSON null

    // Takes the object by value so that a caller who owns the decoded object can move its payload in.
    static SessionEventItem fromJson(Json map);

    // The event that ends an execution.
    bool isExecutionTerminal() const;

    // The payload value (a JSON null when the payload is absent).
    const Json &payloadValue() const;
};

// The shared JSON null used for absent payloads.
JsonPtr nullJsonPayload();
