#pragma once

#include "api/api_client_limits.h"
#include "api/bootstrap_records.h"
#include "api/json.h"
#include "api/model_access_records.h"
#include "api/session_records.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class SessionEventStream;
class QNetworkRequest;

// Query parameters and headers keep the order in which they were given.
using QueryParameters = std::vector<std::pair<QString, QString>>;
using HeaderList = std::vector<std::pair<QByteArray, QByteArray>>;

// A complete HTTP response: status and the whole body.
struct HttpResponse {
    int status = 0;
    QByteArray body;
    QString location; // the "Location" header, where a redirect points
};

// The application's only way to the backend: base address, admin key and one connection pool.
// No retries. A REST request ends when its answer arrives, its connection fails, or nothing moves on it
// for the transfer time-out; answers and stream messages are read up to the size limits (`limits`).
//
// Lifetime: the operations are coroutines on this object, so whoever awaits one keeps the client alive
// until it completes (the controller holds it by shared pointer).
class MaltroveApiClient : public QObject {
    Q_OBJECT

public:
    MaltroveApiClient(const QUrl &baseUri, const QString &adminKey, QObject *parent = nullptr);
    ~MaltroveApiClient() override;

    const QUrl &baseUri() const { return mBaseUri; }
    const QString &adminKey() const { return mAdminKey; }
    // For the requests and streams started from now on.
    void setLimits(const ApiClientLimits &limits) { mLimits = limits; }
    const ApiClientLimits &limits() const { return mLimits; }

    // 22 URL-safe Base64 characters of 16 secure random bytes; makes posts idempotent.
    static QString newRequestId();

    // The address with "/" appended to its text unless it already ends with one.
    static QUrl normalizeBaseUri(const QUrl &uri);

    // `path` (one leading "/" removed) resolved against the base; the query replaced by `query` when not empty.
    QUrl endpoint(QString path, const QueryParameters &query = {}) const;

    // "Authorization": "Bearer <key>", then "Accept": "application/json"; a new list on every call.
    HeaderList headers() const;

    // Requests returning the envelope's "data" object.
    QCoro::Task<Json> getMap(QString path, QueryParameters query = {});
    QCoro::Task<Json> postMap(QString path, Json body);
    QCoro::Task<Json> postBytesMap(QString path, QByteArray bytes, QByteArray contentType);

    // The envelope decoding steps.
    static Json decodeMapResponse(const HttpResponse &response);
    static Json decodeJsonObject(const HttpResponse &response);

    // Releases the connection pool: requests in flight and open event streams fail, later ones fail at once.
    void close();
    bool isClosed() const { return mClosed; }

    QCoro::Task<BootstrapInfo> bootstrap();

    // ---- Sessions (session_operations.cpp) ----
    // A session identifier is placed into the path as one percent-encoded segment; one that the request
    // line cannot carry unchanged (empty, ".", ".." and the like, see session_path.h) fails with
    // InvalidSessionIdFailure before anything is sent.
    QCoro::Task<SessionSummaryList> listSessions();
    QCoro::Task<SessionSummary> getSession(QString sessionId);
    QCoro::Task<CreateSessionResult> createSession(QString projectPath, QString requestId);
    QCoro::Task<StopSessionResult> stopSession(QString sessionId);
    QCoro::Task<StopAllSessionsResult> stopAllSessions();
    QCoro::Task<SessionEventsPage> listSessionEvents(QString sessionId, qint64 afterSeq);
    QCoro::Task<CreateExecutionResult> createExecution(QString sessionId, QString prompt, QString requestId,
                                                       std::vector<ChatImageAttachmentReference> attachments);
    QCoro::Task<SteerExecutionResult> steerExecution(QString sessionId, QString prompt, QString requestId,
                                                     std::vector<ChatImageAttachmentReference> attachments);
    QCoro::Task<SessionImageAttachment> uploadSessionImageAttachment(QString sessionId, QByteArray bytes,
                                                                     QString contentType);

    // ---- Model access (model_access_operations.cpp) ----
    QCoro::Task<CodexMainChannelConfig> getCodexMainChannel();
    QCoro::Task<CodexMainChannelConfig> saveCodexMainChannel(CodexMainChannelSaveRequest request);
    QCoro::Task<NewApiConnectionStatus> getNewApiConnection();
    QCoro::Task<NewApiRegisterResult> registerAndConfigureNewApi(NewApiRegisterRequest request);
    QCoro::Task<GiteeAiFrameContent> getNewApiRechargeFrame();
    QCoro::Task<GiteeAiConnectionStatus> getGiteeAiConnection();
    QCoro::Task<GiteeAiSubscriptionInfo> getGiteeAiSubscription();
    QCoro::Task<GiteeAiFrameContent> getGiteeAiRechargeFrame();

    // ---- Event stream (session_event_stream.cpp) ----
    // The session's live events after `afterSeq`; returned idle, the request is sent on subscription.
    std::shared_ptr<SessionEventStream> openSessionEventStream(qint64 afterSeq, QString sessionId);

    // For streamed requests (the session event stream).
    QNetworkAccessManager *network() const { return mNetwork; }
    // The request every call sends: the headers in order, redirects followed within the same origin only,
    // or (`followRedirects` false) none at all: the redirect comes back as the answer.
    static QNetworkRequest buildRequest(const QUrl &url, const HeaderList &headers, bool followRedirects = true);
    // Throws TransportFailure when the client is closed.
    void ensureOpen() const;

private:
    QCoro::Task<HttpResponse> send(QByteArray verb, QUrl url, HeaderList headers, QByteArray body,
                                   std::chrono::milliseconds transferTimeout);

    QUrl mBaseUri;
    QString mAdminKey;
    ApiClientLimits mLimits;
    QNetworkAccessManager *mNetwork;
    bool mClosed = false;
};
