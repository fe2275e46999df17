/*
 * Decodes the bootstrap answer into a BootstrapInfo, field by field, through the readers of
 * json_readers.h. Required fields are read strictly: a missing or mistyped one throws, so the
 * caller gets a whole record or none. Only the app-server version and the pending launch may be
 * absent. Nested objects go through asMap before their own fromJson sees them.
 */
#include "api/bootstrap_records.h"

#include "api/api_failures.h"
#include "api/json_readers.h"

CodexAppServerStatus CodexAppServerStatus::fromJson(const Json &map)
{
    CodexAppServerStatus status;
    status.available = readBool(map, "available");
    // Missing or null gives no version. Another type throws TypeFailure, for which failureMessage
    // returns the caller's fallback text, unlike the other fields here.
    status.version = readOptionalText(map, "version");
    status.message = readString(map, "message");
    return status;
}

BootstrapCapabilities BootstrapCapabilities::fromJson(const Json &map)
{
    BootstrapCapabilities capabilities;
    capabilities.perSessionSse = readBool(map, "per_session_sse");
    capabilities.codexThreadResume = readBool(map, "codex_thread_resume");
    capabilities.stopAll = readBool(map, "stop_all");
    capabilities.webStatic = readBool(map, "web_static");
    return capabilities;
}

PendingLaunchSummary PendingLaunchSummary::fromJson(const Json &map)
{
    PendingLaunchSummary launch;
    launch.launchRequestId = readString(map, "launch_request_id");
    launch.status = readString(map, "status");
    launch.projectPath = readString(map, "project_path");
    launch.focus = readBool(map, "focus");
    launch.createdAtUnix = readInt(map, "created_at_unix");
    launch.updatedAtUnix = readInt(map, "updated_at_unix");
    launch.expiresAtUnix = readInt(map, "expires_at_unix");
    return launch;
}

BootstrapInfo BootstrapInfo::fromJson(const Json &map)
{
    // The session list's shape is checked before anything else; its items are decoded in their turn below.
    const Json *sessions = findValue(map, "sessions");
    // An answer that is not an object also ends here, because findValue finds nothing in it.
    if (!sessions || !sessions->is_array()) {
        throw MaltroveApiException(std::nullopt, QStringLiteral("invalid_response"),
                                   QStringLiteral("Maltrove 返回的启动会话列表格式不正确"));
    }

    BootstrapInfo info;
    info.product = readString(map, "product");
    info.apiVersion = readString(map, "api_version");
    info.authenticated = readBool(map, "authenticated");
    // A missing object becomes null, which asMap refuses with the general data error, so the
    // message does not name the field.
    info.codexAppServer = CodexAppServerStatus::fromJson(asMap(fieldOrNull(map, "codex_app_server")));
    info.sessions = sessionSummariesFromJson(*sessions);
    const Json *pendingLaunch = findValue(map, "pending_launch");
    // Missing and null both mean that no launch is pending; any other value must be a complete
    // launch object.
    if (pendingLaunch && !pendingLaunch->is_null())
        info.pendingLaunch = PendingLaunchSummary::fromJson(asMap(*pendingLaunch));
    info.capabilities = BootstrapCapabilities::fromJson(asMap(fieldOrNull(map, "capabilities")));
    return info;
}
