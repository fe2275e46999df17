/*
 * Drives MaltroveApiClient over local HTTP against a scripted server and checks both ends: what
 * the server recorded and what the caller got back. A test typically scripts an answer for a
 * method and path, runs the client's task with runTask, then inspects the recorded requests or the
 * caught error. Three failure types are kept apart: MaltroveApiException for answers the client
 * rejects and for time-outs, TransportFailure for connections that fail and redirects that leave
 * the origin, and DecodeFailure for bodies that cannot be read as JSON.
 */
#include "api/api_failures.h"
#include "api/maltrove_api_client.h"

#include "run_task.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <set>

using testsupport::RecordedRequest;
using testsupport::runTask;
using testsupport::ScriptedResponse;
using testsupport::ScriptedServer;

namespace {

class ApiClientTest : public testing::Test {
protected:
    ScriptedServer server;
    // Declared after the server because it needs the server's address. The blanks around the key
    // are deliberate: the header tests expect "Bearer secret-key" without them.
    MaltroveApiClient client{server.baseUrl(), QStringLiteral("  secret-key ")};
};

TEST_F(ApiClientTest, BuildsAddressesAgainstTheNormalisedBase)
{
    struct Case {
        const char *base;
        const char *path;
        QueryParameters query;
        const char *expected;
    };
    // The first two rows show that base and path meet in a single slash whichever side brings it;
    // the third keeps the base's own path in front, and the fifth drops the base's query and
    // fragment.
    const Case cases[] = {
        {"http://127.0.0.1:8888", "/api/v1/bootstrap", {}, "http://127.0.0.1:8888/api/v1/bootstrap"},
        {"http://127.0.0.1:8888/", "api/v1/bootstrap", {}, "http://127.0.0.1:8888/api/v1/bootstrap"},
        {"http://127.0.0.1:8888/prefix", "/api/v1/sessions", {}, "http://127.0.0.1:8888/prefix/api/v1/sessions"},
        // Two leading slashes keep one: an absolute path that replaces the base's own path.
        {"http://127.0.0.1:8888/prefix/", "//api/v1/sessions", {}, "http://127.0.0.1:8888/api/v1/sessions"},
        {"http://127.0.0.1:8888/?a=1#frag", "/api/v1/sessions", {}, "http://127.0.0.1:8888/api/v1/sessions"},
        {"http://127.0.0.1:8888/",
         "/api/v1/sessions",
         {{"limit", "20"}},
         "http://127.0.0.1:8888/api/v1/sessions?limit=20"},
        {"http://127.0.0.1:8888/",
         "/e",
         {{"after_seq", "0"}, {"limit", "100"}},
         "http://127.0.0.1:8888/e?after_seq=0&limit=100"},
        {"http://127.0.0.1:8888/", "/e", {{"q", "a b&c"}}, "http://127.0.0.1:8888/e?q=a%20b%26c"},
    };
    for (const Case &c : cases) {
        const MaltroveApiClient local(QUrl(QString::fromLatin1(c.base)), QString());
        // The fully encoded form is compared because it shows the escaping: "a b&c" must become
        // a%20b%26c, or its ampersand would start a second parameter.
        EXPECT_EQ(local.endpoint(QString::fromLatin1(c.path), c.query).toString(QUrl::FullyEncoded),
                  QString::fromLatin1(c.expected))
            << c.base << " " << c.path;
    }
}

TEST_F(ApiClientTest, SendsTheCommonHeadersInOrderWithTheTrimmedKey)
{
    server.respondOk("GET", "/api/v1/sessions", {{"items", Json::array()}});
    runTask(client.getMap(QStringLiteral("/api/v1/sessions"), {{"limit", "20"}, {"after", "x"}}));

    const RecordedRequest request = server.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    // The query keeps the order given, limit before after; sorted by name it would be the other
    // way round.
    EXPECT_EQ(request.target, "/api/v1/sessions?limit=20&after=x");
    EXPECT_EQ(request.header("Authorization"), "Bearer secret-key");
    EXPECT_EQ(request.header("Accept"), "application/json");
    // A GET carries no body, so it must not announce a content type.
    EXPECT_EQ(request.header("Content-Type"), "");
    EXPECT_TRUE(request.body.empty());
    const std::vector<std::string> names = request.headerNames();
    const auto authorization = std::find(names.begin(), names.end(), "Authorization");
    const auto accept = std::find(names.begin(), names.end(), "Accept");
    ASSERT_NE(authorization, names.end());
    // This comparison alone would also pass with Accept missing, as its iterator would then be the
    // end; the value check on Accept above rules that out.
    EXPECT_LT(authorization, accept);
}

TEST_F(ApiClientTest, PostsJsonInInsertionOrderAndEmptyObjectsAsTwoCharacters)
{
    server.respondOk("POST", "/api/v1/sessions", Json::object());
    Json body = Json::object();
    // Added in the reverse of alphabetical order, so an object type that sorts its keys would put
    // project_path first and fail the comparison below.
    body["request_id"] = "r";
    body["project_path"] = "/tmp/项目";
    runTask(client.postMap(QStringLiteral("/api/v1/sessions"), body));
    runTask(client.postMap(QStringLiteral("/api/v1/sessions"), Json::object()));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, R"({"request_id":"r","project_path":"/tmp/项目"})");
    EXPECT_EQ(requests[1].body, "{}");
    for (const RecordedRequest &request : requests) {
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Authorization"), "Bearer secret-key");
        const auto names = request.headerNames();
        const auto accept = std::find(names.begin(), names.end(), "Accept");
        EXPECT_LT(std::find(names.begin(), names.end(), "Authorization"), accept);
        EXPECT_LT(accept, std::find(names.begin(), names.end(), "Content-Type"));
    }
}

TEST_F(ApiClientTest, PostsRawBytesWithTheGivenContentType)
{
    server.respondOk("POST", "/upload", Json::object());
    // The length is passed explicitly because the ninth byte is zero: built from the pointer
    // alone, the array would end after eight bytes. The final 0xff shows that the body is not
    // treated as UTF-8 text either.
    const QByteArray bytes("\x89PNG\r\n\x1a\n\x00\xff", 10);
    runTask(client.postBytesMap(QStringLiteral("/upload"), bytes, "image/png"));
    const RecordedRequest request = server.requests().at(0);
    EXPECT_EQ(request.body, std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    EXPECT_EQ(request.header("Content-Type"), "image/png");
}

TEST_F(ApiClientTest, KeepsABasePathPrefixOnTheWire)
{
    server.respondOk("GET", "/mounted/api/v1/bootstrap", Json::object());
    // The server's address has to end in a slash for "mounted" to become a path segment. Unlike
    // the address table above, this checks the target the server really receives.
    MaltroveApiClient prefixed(QUrl(server.baseUrl().toString() + QStringLiteral("mounted")), QStringLiteral("k"));
    runTask(prefixed.getMap(QStringLiteral("/api/v1/bootstrap")));
    EXPECT_EQ(server.requests().at(0).target, "/mounted/api/v1/bootstrap");
}

struct EnvelopeCase {
    const char *name;
    int status;
    std::string body;
    // Empty when the envelope says ok but its data is unusable: the client then reports no HTTP
    // status, although the answer had one.
    std::optional<int> expectedStatus;
    const char *expectedCode;
    const char *expectedMessage;
};

TEST_F(ApiClientTest, DecodesEveryEnvelopeFailure)
{
    // The expected code falls back in steps. An error object's own text code wins; an object whose
    // code is not text gives api_error; without an error object the status is used, so 502 gives
    // http_502. Only the JSON value true counts as ok: the text "true" fails like a missing field.
    const EnvelopeCase cases[] = {
        {"array body", 200, "[1,2]", 200, "invalid_response", "Maltrove 返回的 JSON 格式不正确"},
        {"ok false without error", 200, R"({"ok": false})", 200, "http_200", "Maltrove 请求失败"},
        {"ok missing", 502, R"({"data": {}})", 502, "http_502", "Maltrove 请求失败"},
        {"ok is a string", 200, R"({"ok": "true", "data": {}})", 200, "http_200", "Maltrove 请求失败"},
        {"error object", 401, R"({"ok": false, "error": {"code": "unauthorized", "message": "密钥错误"}})", 401,
         "unauthorized", "密钥错误"},
        {"error code not a string", 400, R"({"ok": false, "error": {"code": 7}})", 400, "api_error",
         "Maltrove 请求失败"},
        {"error not an object", 500, R"({"ok": false, "error": "boom"})", 500, "http_500", "Maltrove 请求失败"},
        {"data missing", 200, R"({"ok": true})", std::nullopt, "invalid_response", "Maltrove 返回的数据格式不正确"},
        {"data an array", 200, R"({"ok": true, "data": []})", std::nullopt, "invalid_response",
         "Maltrove 返回的数据格式不正确"},
    };
    for (const EnvelopeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row scripts the same path again, so the test relies on the newest answer replacing
        // the one before.
        server.respond("GET", "/x", ScriptedResponse{.status = c.status, .body = c.body});
        try {
            runTask(client.getMap(QStringLiteral("/x")));
            // Reached only when the call returns normally; without it a row that raised no error
            // would pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const MaltroveApiException &error) {
            EXPECT_EQ(error.statusCode, c.expectedStatus);
            EXPECT_EQ(error.code, QString::fromUtf8(c.expectedCode));
            EXPECT_EQ(error.message, QString::fromUtf8(c.expectedMessage));
        }
    }
}

TEST_F(ApiClientTest, AnOkEnvelopeSucceedsWhateverTheStatus)
{
    // The reverse of the rows above where status 200 comes with ok false: the envelope decides,
    // not the status.
    server.respond("GET", "/x", ScriptedResponse{.status = 500, .body = R"({"ok": true, "data": {}})"});
    EXPECT_EQ(runTask(client.getMap(QStringLiteral("/x"))), Json::object());
}

TEST_F(ApiClientTest, BodiesThatAreNotUtf8JsonAreDecodeFailures)
{
    // The last body has the shape of a good envelope, but 0xff can never occur in UTF-8, so the
    // encoding has to be checked as well as the syntax.
    for (const std::string &body : {std::string(), std::string("<html>bad gateway</html>"),
                                   std::string("{\"ok\": true, \"data\": {\"t\": \"\xff\"}}")}) {
        // Status 502 must not turn these into an http_502 error: with no envelope to read, the
        // decoding failure is what the caller sees.
        server.respond("GET", "/x", ScriptedResponse{.status = 502, .contentType = "text/html", .body = body});
        EXPECT_THROW(runTask(client.getMap(QStringLiteral("/x"))), DecodeFailure) << body;
    }
}

TEST_F(ApiClientTest, TransportFailuresAreNotApiExceptions)
{
    // Nothing listens on this port, so connecting fails; the second half of the test covers a
    // connection that is cut. Callers get the same type for both.
    MaltroveApiClient unreachable(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(ScriptedServer::unusedPort())),
                                  QStringLiteral("k"));
    EXPECT_THROW(runTask(unreachable.getMap(QStringLiteral("/x"))), TransportFailure);

    server.cutConnection("GET", "/cut");
    EXPECT_THROW(runTask(client.getMap(QStringLiteral("/cut"))), TransportFailure);
}

TEST_F(ApiClientTest, FollowsRedirectsOnlyWithinTheBackendsOriginAndNeverForAPost)
{
    // The key goes where the backend is and nowhere else: another scheme, host name or port is another
    // origin, even when it reaches the same listener. A POST follows no redirect at all: the network layer
    // would resend it as a GET without its body (301, 302, 303), or resend the body unreliably (307, 308).
    ScriptedServer elsewhere;
    const std::string port = std::to_string(server.port());
    const std::string otherPort = std::to_string(elsewhere.port());
    // A GET that would leave the origin ends as TransportFailure, while a redirected POST is
    // refused with a MaltroveApiException, even when its target is on the same origin.
    enum class Outcome { followed, transportFailure, refused };
    struct Case {
        const char *name;
        const char *method;
        std::string location;
        int status;
        Outcome outcome;
    };
    const Case cases[] = {
        {"same origin, path only", "GET", "/landing", 302, Outcome::followed},
        {"same origin, whole address", "GET", "http://127.0.0.1:" + port + "/landing", 301, Outcome::followed},
        {"another port", "GET", "http://127.0.0.1:" + otherPort + "/landing", 302, Outcome::transportFailure},
        {"another host name for the same listener", "GET", "http://localhost:" + port + "/landing", 303,
         Outcome::transportFailure},
        {"another scheme", "GET", "https://127.0.0.1:" + port + "/landing", 302, Outcome::transportFailure},
        {"post, moved permanently", "POST", "/landing", 301, Outcome::refused},
        {"post, found", "POST", "/landing", 302, Outcome::refused},
        {"post, see other", "POST", "http://127.0.0.1:" + port + "/landing", 303, Outcome::refused},
        {"post, method kept", "POST", "/landing", 307, Outcome::refused},
        {"post to another port, method kept", "POST", "http://127.0.0.1:" + otherPort + "/landing", 308,
         Outcome::refused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what earlier rows recorded, so that the count of requests to /landing belongs to
        // this row alone. The other server is not cleared, which lets the check after the loop
        // cover all rows at once.
        server.clearRequests();
        server.respond(c.method, "/moved", testsupport::redirectTo(c.location, c.status));
        server.respondOk(c.method, "/landing", {{"at", "backend"}});
        // The other origin has a good answer ready, so wrongly following a redirect there would
        // show up as a success and not be mistaken for the expected failure.
        elsewhere.respondOk(c.method, "/landing", {{"at", "elsewhere"}});
        auto request = std::string(c.method) == "GET" ? client.getMap(QStringLiteral("/moved"))
                                                      : client.postMap(QStringLiteral("/moved"), {{"n", 1}});
        switch (c.outcome) {
        case Outcome::followed: {
            EXPECT_EQ(runTask(std::move(request)), (Json{{"at", "backend"}}));
            const std::vector<RecordedRequest> landed = server.requestsTo("/landing");
            // Stops the test here if the count is wrong, since the next lines index the first
            // element.
            ASSERT_EQ(landed.size(), 1u);
            EXPECT_EQ(landed[0].method, c.method);
            EXPECT_EQ(landed[0].header("Authorization"), "Bearer secret-key");
            break;
        }
        case Outcome::transportFailure:
            EXPECT_THROW(runTask(std::move(request)), TransportFailure);
            break;
        case Outcome::refused:
            try {
                runTask(std::move(request));
                ADD_FAILURE() << "the redirect was followed";
            } catch (const MaltroveApiException &error) {
                EXPECT_EQ(error.code, QStringLiteral("redirect_refused"));
                // The redirect's own status is passed on, 307 for the "method kept" row.
                EXPECT_EQ(error.statusCode, c.status);
                // The text names where the backend pointed, so that the operator can correct the address.
                EXPECT_TRUE(error.message.contains(QString::fromStdString(c.location))) << error.toString().toStdString();
            }
            break;
        }
        if (c.outcome != Outcome::followed) {
            // Holds for the backend's own /landing too: a refused POST must not have been resent
            // there in any form.
            EXPECT_TRUE(server.requestsTo("/landing").empty());
        }
    }
    EXPECT_TRUE(elsewhere.requests().empty()) << "the other origin saw a request, and with it the key";
}

TEST_F(ApiClientTest, ARequestWithoutAnswerEndsAfterItsTransferTimeOut)
{
    // No answer ever comes (the latch is never opened): each kind of request ends on its own time-out,
    // with a text that says what happened. Uploads wait longer than the rest.
    using namespace std::chrono_literals;
    enum class Kind { get, postJson, upload };
    struct Case {
        const char *name;
        Kind kind;
        std::chrono::milliseconds transfer;
        std::chrono::milliseconds upload;
    };
    // The limit that should not apply is set to one hour, so a request governed by the wrong one
    // would not end after 120 ms.
    const Case cases[] = {
        {"read", Kind::get, 120ms, 1h},
        {"post", Kind::postJson, 120ms, 1h},
        {"image upload", Kind::upload, 1h, 120ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto held = std::make_shared<testsupport::Latch>();
        server.respond("GET", "/held", ScriptedResponse{.body = R"({"ok": true, "data": {}})", .latch = held});
        server.respond("POST", "/held", ScriptedResponse{.body = R"({"ok": true, "data": {}})", .latch = held});
        // The client is shared by all rows, so the limits must be set before the request is
        // started.
        client.setLimits(ApiClientLimits{.transferTimeout = c.transfer, .uploadTransferTimeout = c.upload});
        auto request = c.kind == Kind::get ? client.getMap(QStringLiteral("/held"))
            : c.kind == Kind::postJson     ? client.postMap(QStringLiteral("/held"), Json::object())
                                           : client.postBytesMap(QStringLiteral("/held"), "png", "image/png");
        try {
            runTask(std::move(request));
            ADD_FAILURE() << "an answer came";
        } catch (const MaltroveApiException &error) {
            EXPECT_EQ(error.code, QStringLiteral("request_timeout"));
            // No answer arrived, so there is no status to report.
            EXPECT_EQ(error.statusCode, std::nullopt);
            // The text names the limit that ran out. It is 120 ms in every row, for uploads as
            // well, which shows that the right one was used.
            EXPECT_EQ(error.message, QStringLiteral("Maltrove 后端 120 毫秒内没有响应，请求已取消"));
        }
    }
}

TEST_F(ApiClientTest, AnAnswerLargerThanTheLimitIsRefused)
{
    constexpr qint64 limit = 4096;
    client.setLimits(ApiClientLimits{.maxResponseBytes = limit});
    // An envelope of exactly `size` bytes.
    const auto envelopeOfSize = [](std::size_t size) {
        // The envelope is measured with an empty text, then the text is filled up to the wanted
        // size. The letter x needs no escape in JSON, so each one adds exactly one byte: with a
        // shell of 30 bytes, 4096 would take 4066 of them.
        const std::string shell = testsupport::okEnvelope({{"t", ""}});
        return testsupport::okEnvelope({{"t", std::string(size - shell.size(), 'x')}});
    };
    struct Case {
        const char *name;
        ScriptedResponse answer;
        bool refused;
    };
    // The limit is inclusive: 4096 bytes pass and 4097 are refused. The chunked row sends 10 times
    // 1000 bytes and goes past the limit with the fifth chunk, at 5000. Its blanks are no
    // envelope, so the expected code also shows that size is judged before content.
    const Case cases[] = {
        {"at the limit", ScriptedResponse{.body = envelopeOfSize(limit)}, false},
        {"announced beyond it", ScriptedResponse{.body = envelopeOfSize(limit + 1)}, true},
        // Without a length announced the reading stops once it has gone past.
        {"chunked beyond it",
         ScriptedResponse{.streamed = true,
                          .chunks = std::vector<std::string>(10, std::string(1000, ' ')),
                          .chunkDelay = std::chrono::milliseconds(0)},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.respond("GET", "/big", c.answer);
        if (!c.refused) {
            // The text must arrive whole: its length is the limit less the bytes of the empty
            // envelope.
            EXPECT_EQ(runTask(client.getMap(QStringLiteral("/big")))["t"].get<std::string>().size(),
                      limit - testsupport::okEnvelope({{"t", ""}}).size());
            continue;
        }
        try {
            runTask(client.getMap(QStringLiteral("/big")));
            ADD_FAILURE() << "the answer was taken";
        } catch (const MaltroveApiException &error) {
            EXPECT_EQ(error.code, QStringLiteral("response_too_large"));
            // The limit is shown in units of 1024 bytes, so 4096 reads as 4 KB.
            EXPECT_EQ(error.message, QStringLiteral("Maltrove 返回的数据超过 4 KB，已停止接收"));
        }
    }
}

TEST_F(ApiClientTest, CloseFailsRequestsInFlightAndLaterOnes)
{
    server.respond(
        "GET", "/slow",
        ScriptedResponse{.body = R"({"ok": true, "data": {}})", .latch = std::make_shared<testsupport::Latch>()});
    // Nothing runs this task yet, so the call itself has to start the request for the wait below
    // to succeed.
    auto inFlight = client.getMap(QStringLiteral("/slow"));
    // Waits until the server has seen the request; otherwise close() might come before it was
    // sent, and the in-flight case would go untested.
    ASSERT_TRUE(testsupport::runUntil([&] { return !server.requests().empty(); }));
    client.close();
    EXPECT_THROW(runTask(std::move(inFlight)), TransportFailure);
    // Closing is lasting: a request begun afterwards fails in the same way as the one that was
    // interrupted.
    EXPECT_THROW(runTask(client.getMap(QStringLiteral("/slow"))), TransportFailure);
}

TEST(NewRequestId, IsTwentyTwoUrlSafeCharactersAndFresh)
{
    // The anchors make 22 the exact length; without them a longer id containing 22 such characters
    // would match too.
    const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]{22}$"));
    std::set<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = MaltroveApiClient::newRequestId();
        EXPECT_TRUE(urlSafe.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // The set drops duplicates, so a size of 200 means that no id came up twice.
    EXPECT_EQ(seen.size(), 200u);
}

} // namespace
