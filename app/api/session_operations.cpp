// The session operations of MaltroveApiClient: list, read, create, stop, event pages, executions,
// corrections and image uploads.
#include "api/maltrove_api_client.h"

#include "api/session_path.h"

namespace {

// Built outside the coroutines: g++ 12 cannot compile string literals inside a braced list in a coroutine.
QueryParameters sessionListQuery()
{
    return {{QStringLiteral("limit"), QStringLiteral("20")}};
}

// Pages forward by sequence number: afterSeq 40 gives after_seq=40&limit=100, so a caller wanting
// more asks again with the last seq it received.
QueryParameters eventPageQuery(qint64 afterSeq)
{
    return {{QStringLiteral("after_seq"), QString::number(afterSeq)}, {QStringLiteral("limit"), QStringLiteral("100")}};
}

} // namespace

QCoro::Task<SessionSummaryList> MaltroveApiClient::listSessions()
{
    const Json data = co_await getMap(QStringLiteral("/api/v1/sessions"), sessionListQuery());
    co_return sessionListFromJson(data);
}

// Parameters of these coroutines are taken by value because the frame outlives the caller's full
// expression; a reference could dangle once the request suspends.
QCoro::Task<SessionSummary> MaltroveApiClient::getSession(QString sessionId)
{
    // sessionPath throws InvalidSessionIdFailure before getMap is called, so an unusable
    // identifier reaches the awaiting caller as an exception and no request goes out.
    const Json data = co_await getMap(sessionPath(sessionId));
    co_return SessionSummary::fromJson(data);
}

QCoro::Task<CreateSessionResult> MaltroveApiClient::createSession(QString projectPath, QString requestId)
{
    Json body = Json::object();
    // toStdString yields UTF-8, the encoding nlohmann needs to serialise a string.
    body["request_id"] = requestId.toStdString();
    body["project_path"] = projectPath.toStdString();
    const Json data = co_await postMap(QStringLiteral("/api/v1/sessions"), std::move(body));
    co_return CreateSessionResult::fromJson(data);
}

QCoro::Task<StopSessionResult> MaltroveApiClient::stopSession(QString sessionId)
{
    // Json::object() sends {}; a default-constructed Json would be sent as null.
    const Json data = co_await postMap(sessionPath(sessionId, u"/stop"), Json::object());
    co_return StopSessionResult::fromJson(data);
}

QCoro::Task<StopAllSessionsResult> MaltroveApiClient::stopAllSessions()
{
    const Json data = co_await postMap(QStringLiteral("/api/v1/sessions/stop-all"), Json::object());
    co_return StopAllSessionsResult::fromJson(data);
}

QCoro::Task<SessionEventsPage> MaltroveApiClient::listSessionEvents(QString sessionId, qint64 afterSeq)
{
    // Not const, unlike the other results: std::move on a const Json would silently copy the whole
    // page, event payloads included.
    Json data = co_await getMap(sessionPath(sessionId, u"/events"), eventPageQuery(afterSeq));
    co_return SessionEventsPage::fromJson(std::move(data));
}

QCoro::Task<CreateExecutionResult>
MaltroveApiClient::createExecution(QString sessionId, QString prompt, QString requestId,
                                   std::vector<ChatImageAttachmentReference> attachments)
{
    // promptRequestBody takes the request id before the prompt, the reverse of this method's
    // parameters; both are QString, so a swap would still compile.
    const Json data =
        co_await postMap(sessionPath(sessionId, u"/executions"), promptRequestBody(requestId, prompt, attachments));
    co_return CreateExecutionResult::fromJson(data);
}

QCoro::Task<SteerExecutionResult>
MaltroveApiClient::steerExecution(QString sessionId, QString prompt, QString requestId,
                                  std::vector<ChatImageAttachmentReference> attachments)
{
    // Same body as createExecution; only the path suffix and the result type differ.
    const Json data =
        co_await postMap(sessionPath(sessionId, u"/steers"), promptRequestBody(requestId, prompt, attachments));
    co_return SteerExecutionResult::fromJson(data);
}

QCoro::Task<SessionImageAttachment> MaltroveApiClient::uploadSessionImageAttachment(QString sessionId, QByteArray bytes,
                                                                                    QString contentType)
{
    // The frame owns the image bytes and gives them up here, so they must not be read after this
    // call.
    const Json data =
        co_await postBytesMap(sessionPath(sessionId, u"/attachments/images"), std::move(bytes), contentType.toUtf8());
    co_return SessionImageAttachment::fromJson(data);
}
