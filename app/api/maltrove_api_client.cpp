/*
 * Sends REST calls to the backend and turns each answer into a JSON object or an exception. A GET
 * starts in getMap; a POST goes through postBytesMap, which postMap also uses for its JSON text.
 * Both reach send, which refuses once the client is closed, awaits the whole response and logs the
 * outcome. HTTP error statuses come back from send as ordinary responses, so decodeMapResponse is
 * where a refusal by the backend becomes a MaltroveApiException. The calls share the base address,
 * key, limits and network manager held by the client.
 */
#include "api/maltrove_api_client.h"

#include "api/api_failures.h"
#include "api/json_parse.h"
#include "api/json_readers.h"
#include "api/network_reply.h"
#include "core/logging.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>

#include <array>

// The base is normalized once here because endpoint resolves every path against it. Trimming the
// key keeps stray blanks or a line end out of the Authorization header.
MaltroveApiClient::MaltroveApiClient(const QUrl &baseUri, const QString &adminKey, QObject *parent)
    : QObject(parent),
      mBaseUri(normalizeBaseUri(baseUri)),
      mAdminKey(adminKey.trimmed()),
      mNetwork(new QNetworkAccessManager(this))
{
}

MaltroveApiClient::~MaltroveApiClient()
{
    // The network manager is a child object, deleted only later by the QObject destructor, so it
    // still exists while close aborts its replies.
    close();
}

QString MaltroveApiClient::newRequestId()
{
    // Four 32-bit words make 16 bytes, which Base64 writes as 24 characters, the last two being
    // "=" padding; leaving those out gives 22.
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QUrl MaltroveApiClient::normalizeBaseUri(const QUrl &uri)
{
    // Resolving a relative path replaces whatever follows the last "/" of the base. With base path
    // "/base", "api/v1/bootstrap" would become "/api/v1/bootstrap"; with "/base/" it becomes
    // "/base/api/v1/bootstrap".
    const QString text = uri.toString();
    if (text.endsWith(u'/'))
        return uri;
    return QUrl(text + u'/');
}

QUrl MaltroveApiClient::endpoint(QString path, const QueryParameters &query) const
{
    // A path with a leading "/" is absolute and would discard the base's own path when resolved.
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    QUrl url = mBaseUri.resolved(QUrl(path, QUrl::StrictMode));
    url.setFragment(QString());
    if (query.empty()) {
        // A null string removes the query component together with its "?", so parameters have to
        // come through `query`, not inside `path`.
        url.setQuery(QString());
    } else {
        QString encoded;
        for (const auto &[key, value] : query) {
            if (!encoded.isEmpty())
                encoded += u'&';
            // Encoding both halves keeps "&", "=" and "+" inside a value from being read as
            // syntax: {"q", "a&b+c"} becomes "q=a%26b%2Bc".
            encoded += QString::fromLatin1(QUrl::toPercentEncoding(key)) + u'='
                + QString::fromLatin1(QUrl::toPercentEncoding(value));
        }
        url.setQuery(encoded, QUrl::StrictMode);
    }
    return url;
}

HeaderList MaltroveApiClient::headers() const
{
    return {
        {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + mAdminKey.toUtf8()},
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
    };
}

QNetworkRequest MaltroveApiClient::buildRequest(const QUrl &url, const HeaderList &headers, bool followRedirects)
{
    QNetworkRequest request(url);
    // A redirect takes every header along, the admin key included: follow it only to the backend's own
    // scheme, host and port; anywhere else the request fails before anything is sent there.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         followRedirects ? QNetworkRequest::SameOriginRedirectPolicy
                                         : QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    return request;
}

void MaltroveApiClient::ensureOpen() const
{
    if (mClosed)
        throw TransportFailure(QStringLiteral("the HTTP client is closed"));
}

QCoro::Task<Json> MaltroveApiClient::getMap(QString path, QueryParameters query)
{
    // Path and query are taken by value because this coroutine is suspended while the reply runs,
    // when the caller's temporaries may be gone.
    const HttpResponse response =
        co_await send(QByteArrayLiteral("GET"), endpoint(path, query), headers(), {}, mLimits.transferTimeout);
    co_return decodeMapResponse(response);
}

QCoro::Task<Json> MaltroveApiClient::postMap(QString path, Json body)
{
    // The content type given here also makes postBytesMap choose the ordinary time-out instead of
    // the upload one.
    co_return co_await postBytesMap(std::move(path), QByteArray::fromStdString(body.dump()),
                                    QByteArrayLiteral("application/json"));
}

QCoro::Task<Json> MaltroveApiClient::postBytesMap(QString path, QByteArray bytes, QByteArray contentType)
{
    // Only images are sent as raw bytes; they may take longer.
    const std::chrono::milliseconds timeout =
        contentType == "application/json" ? mLimits.transferTimeout : mLimits.uploadTransferTimeout;
    // headers() returns a fresh list, so Content-Type is added to this request alone. The time-out
    // above has to be chosen first, since the next step moves contentType away.
    HeaderList requestHeaders = headers();
    requestHeaders.emplace_back(QByteArrayLiteral("Content-Type"), std::move(contentType));
    const HttpResponse response =
        co_await send(QByteArrayLiteral("POST"), endpoint(path), std::move(requestHeaders), std::move(bytes), timeout);
    co_return decodeMapResponse(response);
}

QCoro::Task<HttpResponse> MaltroveApiClient::send(QByteArray verb, QUrl url, HeaderList requestHeaders, QByteArray body,
                                                  std::chrono::milliseconds transferTimeout)
{
    // Nothing suspends between this check and the creation of the reply, so a reply that gets
    // started is already a child of the manager when a later close looks for replies to abort.
    ensureOpen();
    // The network layer would send a POST on as a GET without its body after a 301, 302 or 303, and a
    // 307 or 308 resend of the body is unreliable in Qt 6.4: a POST takes no redirect at all.
    const bool post = verb == "POST";
    const QNetworkRequest request = buildRequest(url, requestHeaders, !post);
    QNetworkReply *reply = post ? mNetwork->post(request, body) : mNetwork->get(request);
    QElapsedTimer took;
    took.start();
    HttpResponse response;
    try {
        // readWholeResponse takes ownership of the reply and schedules its deletion on every way
        // out, so nothing has to be released here.
        response = co_await readWholeResponse(reply, ReplyLimits{transferTimeout, mLimits.maxResponseBytes});
    } catch (...) {
        // Only the path is logged: query values and headers, with the admin key, stay out of the
        // log. The bare throw passes the same exception on with its type unchanged.
        qCInfo(lcApi).noquote() << verb << url.path(QUrl::FullyEncoded) << "failed after" << took.elapsed()
                                << "ms:" << failureSummary(std::current_exception());
        throw;
    }
    qCDebug(lcApi).noquote() << verb << url.path(QUrl::FullyEncoded) << "answered" << response.status << "in"
                             << took.elapsed() << "ms," << response.body.size() << "bytes";
    // Under the manual policy a 3xx arrives as a normal response. It has to become a failure here,
    // or decodeMapResponse would try to read the redirect's body as an envelope.
    if (post && response.status >= 300 && response.status < 400) {
        qCWarning(lcApi).noquote() << verb << url.path(QUrl::FullyEncoded) << "redirected, not followed";
        throw postRedirectRefused(response.status, response.location);
    }
    co_return response;
}

Json MaltroveApiClient::decodeJsonObject(const HttpResponse &response)
{
    Json decoded;
    try {
        // The view copies nothing and is valid only while `response` lives, which covers the
        // parse.
        const std::string_view body(response.body.constData(), static_cast<std::size_t>(response.body.size()));
        decoded = parseJson(body);
    } catch (const Json::exception &error) {
        throw DecodeFailure(QString::fromUtf8(error.what()));
    }
    // Well-formed JSON such as [] or 5 gets this far and is refused here, with the HTTP status
    // attached, unlike the errors of the field readers.
    if (!decoded.is_object()) {
        throw MaltroveApiException(response.status, QStringLiteral("invalid_response"),
                                   QStringLiteral("Maltrove 返回的 JSON 格式不正确"));
    }
    return decoded;
}

Json MaltroveApiClient::decodeMapResponse(const HttpResponse &response)
{
    Json envelope = decodeJsonObject(response);
    const Json &ok = fieldOrNull(envelope, "ok");
    // Only a literal true counts as success; 1 or "true" goes on to the error branches. The HTTP
    // status is not consulted for a success.
    if (ok.is_boolean() && ok.get<bool>()) {
        const auto data = envelope.find("data");
        if (data == envelope.end())
            throwInvalidData();
        // Called for its exception alone: null or an array under "data" raises the same error as a
        // missing key.
        asMap(*data);
        // The explicit move is needed because *data is part of the envelope, not a local variable;
        // without it the whole tree would be copied.
        return std::move(*data);
    }
    if (auto error =
            envelopeError(response.status, envelope, QStringLiteral("api_error"), QStringLiteral("Maltrove 请求失败")))
        throw *std::move(error);
    // Reached when the envelope holds no error object: a 502 answered with {} gives the code
    // "http_502".
    throw MaltroveApiException(response.status, QStringLiteral("http_%1").arg(response.status),
                               QStringLiteral("Maltrove 请求失败"));
}

void MaltroveApiClient::close()
{
    if (mClosed)
        return;
    // Set before aborting, because an abort can resume a waiting coroutine at once, and any
    // further request it tries must already be refused by ensureOpen.
    mClosed = true;
    // Aborting (never deleting) lets every coroutine awaiting a reply resume with a failure.
    const auto replies = mNetwork->findChildren<QNetworkReply *>();
    // The loop runs over a list taken beforehand. A coroutine resumed by an abort releases its
    // reply with deleteLater, so the pointers still to come stay valid.
    for (QNetworkReply *reply : replies)
        abortUnlessOver(*reply);
    // Idle keep-alive connections go too: a closed client holds nothing open on the backend.
    mNetwork->clearConnectionCache();
}

QCoro::Task<BootstrapInfo> MaltroveApiClient::bootstrap()
{
    const Json data = co_await getMap(QStringLiteral("/api/v1/bootstrap"));
    co_return BootstrapInfo::fromJson(data);
}
