/*
 * Converts JSON answers about sessions into typed records and builds the JSON body that carries a
 * prompt. Each fromJson fills a local record through the shared readers and returns it at the end,
 * so a reader that throws leaves the caller without a half-filled record. The two list decoders
 * check the "items" container first, then pass its elements to sessionSummariesFromJson or
 * SessionEventItem::fromJson. No state is kept between calls.
 */
#include "api/session_records.h"

#include "api/api_failures.h"
#include "api/json_readers.h"

SessionSummaryList sessionListFromJson(const Json &data)
{
    const Json *items = findValue(data, "items");
    // The null test must come first, since a missing key gives no value to ask for its type. An
    // empty array passes and yields an empty list.
    if (!items || !items->is_array()) {
        throw MaltroveApiException(std::nullopt, QStringLiteral("invalid_response"),
                                   QStringLiteral("Maltrove 返回的会话列表格式不正确"));
    }
    return sessionSummariesFromJson(*items);
}

SessionEventsPage SessionEventsPage::fromJson(Json map)
{
    SessionEventsPage page;
    // Looked up in the function's own copy of the object, so the iterator is mutable and the
    // events can be moved out below.
    const auto items = map.find("items");
    if (items == map.end() || !items->is_array()) {
        throw MaltroveApiException(std::nullopt, QStringLiteral("invalid_response"),
                                   QStringLiteral("Maltrove 返回的事件列表格式不正确"));
    }
    page.items.reserve(items->size());
    for (Json &item : *items) {
        // Checked before the move, so an element such as a number or string fails the whole page
        // instead of being skipped.
        if (!item.is_object())
            throwInvalidData();
        // Moving empties only the elements of "items"; the other keys read after the loop are
        // untouched. Nothing may read the events through `map` from here on.
        page.items.push_back(SessionEventItem::fromJson(std::move(item)));
    }
    page.lastSeq = readInt(map, "last_seq");
    page.hasMore = readBool(map, "has_more");
    page.sessionStatus = readString(map, "session_status");
    page.executionStatus = readString(map, "execution_status");
    return page;
}

CreateSessionResult CreateSessionResult::fromJson(const Json &map)
{
    CreateSessionResult result;
    result.sessionId = readString(map, "session_id");
    result.executionId = readOptionalText(map, "execution_id");
    result.sessionStatus = readString(map, "session_status");
    result.executionStatus = readString(map, "execution_status");
    result.lastSeq = readInt(map, "last_seq");
    result.deduplicated = readBool(map, "deduplicated");
    return result;
}

StopSessionResult StopSessionResult::fromJson(const Json &map)
{
    StopSessionResult result;
    result.sessionId = readString(map, "session_id");
    result.interruptedExecutionId = readOptionalText(map, "interrupted_execution_id");
    result.stoppedAppServer = readBool(map, "stopped_app_server");
    result.sessionStatus = readString(map, "session_status");
    result.executionStatus = readString(map, "execution_status");
    result.lastSeq = readInt(map, "last_seq");
    return result;
}

StopAllSessionsResult StopAllSessionsResult::fromJson(const Json &map)
{
    StopAllSessionsResult result;
    result.interruptedExecutionCount = readInt(map, "interrupted_execution_count");
    result.stoppedAppServerCount = readInt(map, "stopped_app_server_count");
    return result;
}

CreateExecutionResult CreateExecutionResult::fromJson(const Json &map)
{
    CreateExecutionResult result;
    result.sessionId = readString(map, "session_id");
    result.executionId = readString(map, "execution_id");
    result.sessionStatus = readString(map, "session_status");
    result.executionStatus = readString(map, "execution_status");
    result.lastSeq = readInt(map, "last_seq");
    result.deduplicated = readBool(map, "deduplicated");
    return result;
}

SteerExecutionResult SteerExecutionResult::fromJson(const Json &map)
{
    // "session_status" is not read here, so an answer lacking it still decodes; requiring it would
    // refuse such answers.
    SteerExecutionResult result;
    result.sessionId = readString(map, "session_id");
    result.executionId = readString(map, "execution_id");
    result.executionStatus = readString(map, "execution_status");
    result.lastSeq = readInt(map, "last_seq");
    result.deduplicated = readBool(map, "deduplicated");
    return result;
}

SessionImageAttachment SessionImageAttachment::fromJson(const Json &map)
{
    SessionImageAttachment attachment;
    attachment.fileName = readString(map, "file_name");
    attachment.relativePath = readString(map, "relative_path");
    attachment.absolutePath = readString(map, "absolute_path");
    attachment.byteLen = readInt(map, "byte_len");
    attachment.contentType = readString(map, "content_type");
    return attachment;
}

// Of an uploaded image's fields only the relative path goes back out, converted from QString to
// UTF-8.
Json ChatImageAttachmentReference::toJson() const
{
    Json reference = Json::object();
    reference["relative_path"] = relativePath.toStdString();
    return reference;
}

// With id "r1", prompt "hi" and one attachment "a.png" the result is
// {"request_id":"r1","prompt":"hi","attachments":[{"relative_path":"a.png"}]}.
Json promptRequestBody(const QString &requestId, const QString &prompt,
                       const std::vector<ChatImageAttachmentReference> &attachments)
{
    Json body = Json::object();
    body["request_id"] = requestId.toStdString();
    body["prompt"] = prompt.toStdString();
    if (!attachments.empty()) {
        // Made an array explicitly, so a single attachment is still sent as a list of one.
        Json list = Json::array();
        for (const ChatImageAttachmentReference &attachment : attachments)
            list.push_back(attachment.toJson());
        body["attachments"] = std::move(list);
    }
    return body;
}
