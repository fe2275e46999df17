#pragma once

#include "api/json.h"
#include "api/session_event_item.h"
#include "api/session_summary.h"

#include <QString>

#include <optional>
#include <vector>

// Records of the session operations. Every field is validated in the order below, also those that
// nothing reads afterwards, so a bad answer is refused as a whole.

// The session list answer: its "items" must be an array of session objects; one bad item fails the list.
SessionSummaryList sessionListFromJson(const Json &data);

// One page of a session's event list.
struct SessionEventsPage {
    std::vector<SessionEventItem> items;
    qint64 lastSeq = 0; // where the next page starts
    bool hasMore = false;
    QString sessionStatus;
    QString executionStatus;

    // Takes the object by value: the event payloads are moved out of it, not copied.
    static SessionEventsPage fromJson(Json map);
};

struct CreateSessionResult {
    QString sessionId;
    std::optional<QString> executionId;
    QString sessionStatus;
    QString executionStatus;
    qint64 lastSeq = 0;
    bool deduplicated = false;

    static CreateSessionResult fromJson(const Json &map);
};

struct StopSessionResult {
    QString sessionId;
    std::optional<QString> interruptedExecutionId;
    bool stoppedAppServer = false;
    QString sessionStatus;
    QString executionStatus;
    qint64 lastSeq = 0;

    static StopSessionResult fromJson(const Json &map);
};

struct StopAllSessionsResult {
    qint64 interruptedExecutionCount = 0;
    qint64 stoppedAppServerCount = 0;

    static StopAllSessionsResult fromJson(const Json &map);
};

struct CreateExecutionResult {
    QString sessionId;
    QString executionId; // required here, unlike in CreateSessionResult
    QString sessionStatus;
    QString executionStatus;
    qint64 lastSeq = 0;
    bool deduplicated = false;

    static CreateExecutionResult fromJson(const Json &map);
};

// A correction has no session status of its own.
struct SteerExecutionResult {
    QString sessionId;
    QString executionId;
    QString executionStatus;
    qint64 lastSeq = 0;
    bool deduplicated = false;

    static SteerExecutionResult fromJson(const Json &map);
};

// An uploaded image; `relativePath` is what a prompt refers to.
struct SessionImageAttachment {
    QString fileName;
    QString relativePath;
    QString absolutePath;
    qint64 byteLen = 0;
    QString contentType;

    static SessionImageAttachment fromJson(const Json &map);
};

// An image sent with a prompt: {"relative_path": ...}.
struct ChatImageAttachmentReference {
    QString relativePath;

    Json toJson() const;
    bool operator==(const ChatImageAttachmentReference &) const = default;
};

// The body of a new execution or a correction: "request_id", "prompt", then "attachments" only when there
// are any (an empty list sends no key at all).
Json promptRequestBody(const QString &requestId, const QString &prompt,
                       const std::vector<ChatImageAttachmentReference> &attachments);
