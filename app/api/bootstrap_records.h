#pragma once

#include "api/json.h"
#include "api/session_summary.h"

#include <QString>

#include <optional>

// Status of the backend's Codex app-server process.
struct CodexAppServerStatus {
    bool available = false;
    std::optional<QString> version;
    QString message;

    static CodexAppServerStatus fromJson(const Json &map);
};

// What the backend supports.
struct BootstrapCapabilities {
    bool perSessionSse = false;
    bool codexThreadResume = false;
    bool stopAll = false;
    bool webStatic = false; // the backend serves the web build of the user interface as static files

    static BootstrapCapabilities fromJson(const Json &map);
};

// A task the backend was asked to start for the operator and that waits, e.g. for model access.
struct PendingLaunchSummary {
    QString launchRequestId;
    QString status;
    QString projectPath;
    bool focus = false;
    qint64 createdAtUnix = 0;
    qint64 updatedAtUnix = 0;
    qint64 expiresAtUnix = 0;

    static PendingLaunchSummary fromJson(const Json &map);
};

// The answer of GET /api/v1/bootstrap.
struct BootstrapInfo {
    SessionSummaryList sessions;
    QString product;
    QString apiVersion;
    bool authenticated = false;
    CodexAppServerStatus codexAppServer;
    std::optional<PendingLaunchSummary> pendingLaunch;
    BootstrapCapabilities capabilities;

    static BootstrapInfo fromJson(const Json &map);
};
