#pragma once

#include "api/json.h"

#include <QString>

#include <optional>
#include <vector>

// A session as the backend reports it.
struct SessionSummary {
    QString sessionId;
    QString projectPath;
    std::optional<QString> title;
    QString status;
    QString currentExecutionStatus;
    bool codexThreadResumable = false;
    bool canStartExecution = false;
    qint64 lastSeq = 0;
    qint64 createdAtUnix = 0;
    qint64 updatedAtUnix = 0;
    qint64 lastActiveAtUnix = 0;
    std::optional<QString> model;

    static SessionSummary fromJson(const Json &map);

    // "starting", "running" and "stopping" (exact spelling) count as running.
    bool hasRunningExecution() const;

    bool operator==(const SessionSummary &) const = default;
};

using SessionSummaryList = std::vector<SessionSummary>;

// Decodes the array `items` item by item (each must be an object); one bad item fails the whole list.
SessionSummaryList sessionSummariesFromJson(const Json &items);
