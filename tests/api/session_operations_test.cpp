/*
 * Drives the API client's session calls against a scripted local HTTP server and checks both
 * directions: the exact request that goes out and the value or failure made from the answer. A
 * test registers a JSON answer for a method and path, runs the client's task to completion with
 * runTask, then reads the recorded request back from the server. The builders at the top produce
 * well-formed answers, which tests erase from or overwrite to get malformed variants. Recorded
 * requests pile up within one test, so they are cleared before a later call is inspected on its
 * own.
 */
#include "api/api_failures.h"
#include "api/maltrove_api_client.h"
#include "api/session_path.h"

#include "operation_test_support.h"
#include "run_task.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <functional>

using testsupport::RecordedRequest;
using testsupport::runTask;
using testsupport::ScriptedServer;

namespace {

// The id is repeated inside project_path, so "s-1" gives "/work/s-1" and a test can tell which
// session a field came from. The three timestamps differ, so a reader that mixed up created,
// updated and last active would be caught. The null model has to be accepted, because sessions
// built here are expected to parse.
Json sessionJson(const std::string &id)
{
    return Json{{"session_id", id},
                {"project_path", "/work/" + id},
                {"title", "标题"},
                {"status", "active"},
                {"current_execution_status", "running"},
                {"codex_thread_resumable", true},
                {"can_start_execution", false},
                {"last_seq", 7},
                {"created_at_unix", 1700000000},
                {"updated_at_unix", 1700000100},
                {"last_active_at_unix", 1700000200},
                {"model", nullptr}};
}

// Session and execution ids are fixed to "s1" and "e1"; tests that need them null, mistyped or
// absent change the returned object. The payload can be any JSON value, not just an object.
Json eventJson(qint64 seq, const std::string &kind, Json payload)
{
    return Json{
        {"session_id", "s1"}, {"seq", seq}, {"execution_id", "e1"}, {"kind", kind}, {"payload", std::move(payload)}};
}

// Takes any JSON value for items, not only an array, so that the failure cases can pass null or a
// string through the same envelope. The other fields stay valid, which leaves items as the sole
// cause of such a failure.
Json pageJson(Json items)
{
    return Json{{"items", std::move(items)},
                {"last_seq", 44},
                {"has_more", true},
                {"session_status", "active"},
                {"execution_status", "running"}};
}

// Answer shared by the execution and steer tests. Its execution id "e2" differs from the "e1" of
// eventJson, and last_seq is 9, so the expected values can't come from another builder by
// accident.
Json executionJson()
{
    return Json{
        {"session_id", "s1"}, {"execution_id", "e2"}, {"session_status", "active"}, {"execution_status", "starting"},
        {"last_seq", 9},      {"deduplicated", false}};
}

class SessionOperationsTest : public testing::Test {
protected:
    // Compares the body as raw text rather than as parsed JSON, so key order, spacing and escaping
    // are all part of what is checked. The bearer value "k" is the key handed to the fixture's
    // client.
    static void expectJsonPost(const RecordedRequest &request, const std::string &target, const std::string &body)
    {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, target);
        EXPECT_EQ(request.body, body);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Authorization"), "Bearer k");
    }

    // Must stay declared before client: members are initialised in declaration order, and the
    // client's initialiser calls baseUrl() on this server. Destruction runs in reverse, so the
    // server also outlives the client.
    ScriptedServer server;
    MaltroveApiClient client{server.baseUrl(), QStringLiteral("k")};
};

TEST_F(SessionOperationsTest, ListSessionsAsksForTwentyAndKeepsTheBackendOrder)
{
    // Routes are registered by path alone, without the query; the query is checked afterwards on
    // the recorded target. The ids arrive as b, a, c, so a client that sorted them would fail.
    server.respondOk("GET", "/api/v1/sessions",
                     Json{{"items", {sessionJson("b"), sessionJson("a"), sessionJson("c")}}});
    const SessionSummaryList sessions = runTask(client.listSessions());

    const RecordedRequest request = onlyRequest(server);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/v1/sessions?limit=20");
    // ASSERT ends the test here on a wrong size, which keeps the indexing below within bounds.
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0].sessionId, u"b");
    EXPECT_EQ(sessions[1].sessionId, u"a");
    EXPECT_EQ(sessions[2].sessionId, u"c");
    EXPECT_EQ(sessions[0].title, QStringLiteral("标题"));
    EXPECT_TRUE(sessions[0].hasRunningExecution());

    // An empty items array is a valid answer and gives an empty list, unlike a missing items key,
    // which is a failure.
    server.respondOk("GET", "/api/v1/sessions", Json{{"items", Json::array()}});
    EXPECT_TRUE(runTask(client.listSessions()).empty());
}

TEST_F(SessionOperationsTest, GetSessionReadsOneSessionWithoutQuery)
{
    server.respondOk("GET", "/api/v1/sessions/s-1", sessionJson("s-1"));
    const SessionSummary session = runTask(client.getSession(QStringLiteral("s-1")));

    const RecordedRequest request = onlyRequest(server);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/v1/sessions/s-1");
    EXPECT_EQ(session.sessionId, u"s-1");
    EXPECT_EQ(session.projectPath, u"/work/s-1");
    EXPECT_EQ(session.lastActiveAtUnix, 1700000200);
}

TEST_F(SessionOperationsTest, CreateSessionSendsRequestIdThenProjectPathAndNeedsNoExecution)
{
    // deduplicated is true here, while executionJson has false, so between them the tests see both
    // values come through.
    Json data{{"session_id", "s-new"},      {"execution_id", "e1"}, {"session_status", "active"},
              {"execution_status", "idle"}, {"last_seq", 0},        {"deduplicated", true}};
    server.respondOk("POST", "/api/v1/sessions", data);
    const CreateSessionResult created =
        runTask(client.createSession(QStringLiteral("D:\\项目\\demo"), QStringLiteral("req-1")));

    expectJsonPost(onlyRequest(server), "/api/v1/sessions",
                   R"({"request_id":"req-1","project_path":"D:\\项目\\demo"})");
    EXPECT_EQ(created.sessionId, u"s-new");
    EXPECT_EQ(created.executionId, QStringLiteral("e1"));
    EXPECT_TRUE(created.deduplicated);

    // A session created without an execution has no execution id, absent or null.
    Json absentExecution = data;
    absentExecution.erase("execution_id");
    Json nullExecution = data;
    nullExecution["execution_id"] = nullptr;
    // Both forms must lead to an empty optional rather than an empty string or an error. Here the
    // execution id is optional, whereas createExecution and steerExecution fail without one.
    for (const Json &answer : {absentExecution, nullExecution}) {
        server.respondOk("POST", "/api/v1/sessions", answer);
        EXPECT_FALSE(runTask(client.createSession(QStringLiteral("/p"), QStringLiteral("r"))).executionId.has_value());
    }
}

TEST_F(SessionOperationsTest, StopOperationsPostAnEmptyObject)
{
    // Two leniencies are covered: a null interrupted_execution_id becomes an empty optional, and
    // last_seq sent as 12.0 is read as the integer 12.
    server.respondOk("POST", "/api/v1/sessions/s1/stop",
                     Json{{"session_id", "s1"},
                          {"interrupted_execution_id", nullptr},
                          {"stopped_app_server", true},
                          {"session_status", "stopped"},
                          {"execution_status", "interrupted"},
                          {"last_seq", 12.0}});
    const StopSessionResult stopped = runTask(client.stopSession(QStringLiteral("s1")));
    expectJsonPost(onlyRequest(server), "/api/v1/sessions/s1/stop", "{}");
    EXPECT_EQ(stopped.sessionId, u"s1");
    EXPECT_FALSE(stopped.interruptedExecutionId.has_value());
    EXPECT_TRUE(stopped.stoppedAppServer);
    EXPECT_EQ(stopped.lastSeq, 12);

    // Drops the stop request, so that onlyRequest sees just the stop-all call.
    server.clearRequests();
    server.respondOk("POST", "/api/v1/sessions/stop-all",
                     Json{{"interrupted_execution_count", 2}, {"stopped_app_server_count", 3}});
    const StopAllSessionsResult all = runTask(client.stopAllSessions());
    expectJsonPost(onlyRequest(server), "/api/v1/sessions/stop-all", "{}");
    EXPECT_EQ(all.interruptedExecutionCount, 2);
    EXPECT_EQ(all.stoppedAppServerCount, 3);
}

TEST_F(SessionOperationsTest, ListSessionEventsSendsAfterSeqThenLimit)
{
    // Zero must still be written out as after_seq=0 rather than left off. The last value is 2^53 +
    // 1, the smallest positive integer a double cannot hold: passing it through a double would
    // send 9007199254740992 instead.
    for (const qint64 afterSeq : {qint64(0), qint64(41), qint64(9007199254740993)}) {
        server.clearRequests();
        server.respondOk("GET", "/api/v1/sessions/s1/events", pageJson(Json::array()));
        runTask(client.listSessionEvents(QStringLiteral("s1"), afterSeq));
        EXPECT_EQ(onlyRequest(server).target,
                  "/api/v1/sessions/s1/events?after_seq=" + std::to_string(afterSeq) + "&limit=100");
    }
}

TEST_F(SessionOperationsTest, AnEventPageKeepsOrderAndTakesPayloadsAsTheyAre)
{
    // Built with a null payload and then stripped of the key, because a missing payload must read
    // back as JSON null and not fail the page.
    Json missingPayload = eventJson(40, "status", nullptr);
    missingPayload.erase("payload");
    Json fractionalSeq = eventJson(0, "assistant_delta", Json{{"item_id", "i1"}, {"delta", "你好"}});
    // A whole number written as a floating-point value, 41.0, has to be accepted as sequence 41.
    fractionalSeq["seq"] = 41.0;
    fractionalSeq["execution_id"] = nullptr;
    const Json items = Json::array({missingPayload, fractionalSeq, eventJson(42, "tool_output", "plain text"),
                                    eventJson(43, "note", Json::array({1, "two", nullptr})),
                                    eventJson(44, "execution_terminal", Json{{"status", "completed"}})});
    server.respondOk("GET", "/api/v1/sessions/s1/events", pageJson(items));

    // Sequence 39 lies just before the first event, 40, and the five events run without a gap to
    // 44, the page's last_seq.
    const SessionEventsPage page = runTask(client.listSessionEvents(QStringLiteral("s1"), 39));
    ASSERT_EQ(page.items.size(), 5u);
    EXPECT_EQ(page.lastSeq, 44);
    EXPECT_TRUE(page.hasMore);
    EXPECT_EQ(page.sessionStatus, u"active");
    EXPECT_EQ(page.executionStatus, u"running");

    const std::vector<SessionEventItem> &events = page.items;
    EXPECT_EQ(events[0].seq, 40);
    EXPECT_TRUE(events[0].payloadValue().is_null());
    EXPECT_EQ(events[1].seq, 41);
    EXPECT_FALSE(events[1].executionId.has_value());
    // The dump is compared as text with item_id before delta, so the payload must keep the order
    // in which its keys arrived; a Json type that sorted its keys would put delta first.
    EXPECT_EQ(events[1].payloadValue().dump(), R"({"item_id":"i1","delta":"你好"})");
    EXPECT_EQ(events[2].payloadValue(), Json("plain text"));
    EXPECT_EQ(events[3].payloadValue(), Json::array({1, "two", nullptr}));
    EXPECT_EQ(events[2].executionId, QStringLiteral("e1"));
    EXPECT_EQ(events[2].kind, u"tool_output");
    // Of the five kinds, just execution_terminal at index 4 counts as terminal. The index is
    // streamed into the message to show which event failed.
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i].isExecutionTerminal(), i == 4) << i;
}

TEST_F(SessionOperationsTest, PromptBodiesCarryAttachmentsOnlyWhenThereAreAny)
{
    using Send = std::function<QString(MaltroveApiClient &, std::vector<ChatImageAttachmentReference>)>;
    // One row per endpoint, so that both go through the same body checks. The send callback checks
    // the result fields particular to its operation and returns the execution id, which the loop
    // compares for both.
    struct Operation {
        const char *name;
        const char *path;
        Json answer;
        Send send;
    };
    // The steer answer leaves out session_status, so parsing a steer result must not require that
    // field, while the execution row does check it.
    Json steerAnswer = executionJson();
    steerAnswer.erase("session_status");
    const Operation operations[] = {
        {"execution", "/api/v1/sessions/s1/executions", executionJson(),
         [](MaltroveApiClient &c, std::vector<ChatImageAttachmentReference> attachments) {
             // In this ordinary literal the prompt holds a real quote and a real newline. The raw
             // literals below show them as \" and \n, the JSON escapes expected in the body.
             const CreateExecutionResult result =
                 runTask(c.createExecution(QStringLiteral("s1"), QStringLiteral("修复 \"bug\"\n"),
                                           QStringLiteral("r-1"), std::move(attachments)));
             EXPECT_EQ(result.sessionStatus, u"active");
             EXPECT_EQ(result.lastSeq, 9);
             return result.executionId;
         }},
        {"steer", "/api/v1/sessions/s1/steers", steerAnswer,
         [](MaltroveApiClient &c, std::vector<ChatImageAttachmentReference> attachments) {
             const SteerExecutionResult result =
                 runTask(c.steerExecution(QStringLiteral("s1"), QStringLiteral("修复 \"bug\"\n"), QStringLiteral("r-1"),
                                          std::move(attachments)));
             EXPECT_EQ(result.executionStatus, u"starting");
             EXPECT_FALSE(result.deduplicated);
             return result.executionId;
         }},
    };
    for (const Operation &operation : operations) {
        SCOPED_TRACE(operation.name);
        server.respondOk("POST", operation.path, operation.answer);

        server.clearRequests();
        // With no attachments the key must be absent altogether; an empty attachments array would
        // not match the expected text.
        EXPECT_EQ(operation.send(client, {}), u"e2");
        expectJsonPost(onlyRequest(server), operation.path, R"({"request_id":"r-1","prompt":"修复 \"bug\"\n"})");

        // The first request has to go, since the same endpoint is called again and just the second
        // body should be examined.
        server.clearRequests();
        operation.send(client, {{QStringLiteral("attachments/a.png")}, {QStringLiteral("attachments/b.png")}});
        // The two adjacent raw literals join into one string. Each attachment becomes an object
        // with a relative_path, in the order given, after request_id and prompt.
        expectJsonPost(onlyRequest(server), operation.path,
                       R"({"request_id":"r-1","prompt":"修复 \"bug\"\n","attachments":[)"
                       R"({"relative_path":"attachments/a.png"},{"relative_path":"attachments/b.png"}]})");
    }
}

TEST_F(SessionOperationsTest, UploadSendsTheImageBytesUnchangedWithTheirContentType)
{
    server.respondOk("POST", "/api/v1/sessions/s1/attachments/images",
                     Json{{"file_name", "paste-1.png"},
                          {"relative_path", ".maltrove/attachments/paste-1.png"},
                          {"absolute_path", "/work/s1/.maltrove/attachments/paste-1.png"},
                          {"byte_len", 10},
                          {"content_type", "image/png"}});
    // The explicit length is needed because the data contains a zero byte: 8 bytes come before it,
    // so a length found by scanning for the terminator would give 8 instead of 10. The bytes 0x89
    // and 0xff are not valid UTF-8 here, so a detour through text would alter the body.
    const QByteArray png("\x89PNG\r\n\x1a\n\x00\xff", 10);
    const SessionImageAttachment attachment =
        runTask(client.uploadSessionImageAttachment(QStringLiteral("s1"), png, QStringLiteral("image/png")));

    const RecordedRequest request = onlyRequest(server);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/v1/sessions/s1/attachments/images");
    // The size is passed again so that the expected string also runs past the zero byte.
    EXPECT_EQ(request.body, std::string(png.constData(), static_cast<size_t>(png.size())));
    EXPECT_EQ(request.header("Content-Type"), "image/png");
    EXPECT_EQ(request.header("Authorization"), "Bearer k");
    EXPECT_EQ(attachment.relativePath, u".maltrove/attachments/paste-1.png");
    EXPECT_EQ(attachment.byteLen, 10);
    EXPECT_EQ(attachment.contentType, u"image/png");
}

TEST_F(SessionOperationsTest, ABadAnswerFailsTheWholeCall)
{
    // Each broken answer differs from a valid one in a single field, which ties the expected
    // message to that field.
    Json eventWithoutKind = eventJson(2, "x", nullptr);
    eventWithoutKind.erase("kind");
    Json executionWithoutId = executionJson();
    executionWithoutId.erase("execution_id");
    Json badSession = sessionJson("b");
    // The number 1 must not be taken as true for a boolean field.
    badSession["can_start_execution"] = 1;
    Json pageWithTextSeq = pageJson(Json::array());
    // Digits in a string must not be converted to a number. The items array is empty, so the
    // failure can come only from the page's own field.
    pageWithTextSeq["last_seq"] = "44";

    using Call = std::function<QString(MaltroveApiClient &)>;
    // The task is handed over without runTask; invalidResponseMessage yields the failure's
    // message, which is compared with the table.
    const Call list = [](MaltroveApiClient &c) { return invalidResponseMessage(c.listSessions()); };
    const Call events = [](MaltroveApiClient &c) {
        return invalidResponseMessage(c.listSessionEvents(QStringLiteral("s1"), 0));
    };
    const Call execute = [](MaltroveApiClient &c) {
        return invalidResponseMessage(
            c.createExecution(QStringLiteral("s1"), QStringLiteral("p"), QStringLiteral("r"), {}));
    };
    const Call steer = [](MaltroveApiClient &c) {
        return invalidResponseMessage(
            c.steerExecution(QStringLiteral("s1"), QStringLiteral("p"), QStringLiteral("r"), {}));
    };
    struct Case {
        const char *name;
        const char *method;
        const char *path;
        Json data;
        Call call;
        QString expected;
    };
    // The first two messages say that the session list or the event list has the wrong format, the
    // third that the returned data has.
    const QString sessionListError = QStringLiteral("Maltrove 返回的会话列表格式不正确");
    const QString eventListError = QStringLiteral("Maltrove 返回的事件列表格式不正确");
    const QString dataError = QStringLiteral("Maltrove 返回的数据格式不正确");
    // Three levels of failure are told apart. Items that are missing or not an array give the
    // message for that list, an item that is not an object gives the general data message, and an
    // object with a missing or mistyped field gives an error naming the field. Where a bad item
    // follows a good one, the call must still fail as a whole and not return the good part.
    const Case cases[] = {
        {"session items missing", "GET", "/api/v1/sessions", Json::object(), list, sessionListError},
        {"session items an object", "GET", "/api/v1/sessions", Json{{"items", Json::object()}}, list, sessionListError},
        {"session item not an object", "GET", "/api/v1/sessions", Json{{"items", {sessionJson("a"), "b"}}}, list,
         dataError},
        {"one bad session", "GET", "/api/v1/sessions", Json{{"items", {sessionJson("a"), badSession}}}, list,
         fieldError("can_start_execution")},
        {"event items null", "GET", "/api/v1/sessions/s1/events", pageJson(nullptr), events, eventListError},
        {"event items a string", "GET", "/api/v1/sessions/s1/events", pageJson("[]"), events, eventListError},
        {"event item not an object", "GET", "/api/v1/sessions/s1/events", pageJson({eventJson(1, "x", 1), 2}), events,
         dataError},
        {"one bad event", "GET", "/api/v1/sessions/s1/events", pageJson({eventJson(1, "x", 1), eventWithoutKind}),
         events, fieldError("kind")},
        {"page sequence as text", "GET", "/api/v1/sessions/s1/events", pageWithTextSeq, events, fieldError("last_seq")},
        {"execution without id", "POST", "/api/v1/sessions/s1/executions", executionWithoutId, execute,
         fieldError("execution_id")},
        {"steer without id", "POST", "/api/v1/sessions/s1/steers", executionWithoutId, steer,
         fieldError("execution_id")},
    };
    for (const Case &c : cases) {
        // Names the row in any failure message, since all rows share the same assertion.
        SCOPED_TRACE(c.name);
        server.respondOk(c.method, c.path, c.data);
        EXPECT_EQ(c.call(client), c.expected);
    }
}

TEST_F(SessionOperationsTest, AnExecutionIdOfTheWrongTypeIsAPlainTypeFailure)
{
    // Null is allowed for an event's execution id, but a number is neither null nor text. It must
    // raise TypeFailure and not be treated as absent.
    Json event = eventJson(1, "status", nullptr);
    event["execution_id"] = 7;
    // Json::array spells out the one-element list, because bare braces around a single Json value
    // may be read as a copy of that value.
    server.respondOk("GET", "/api/v1/sessions/s1/events", pageJson(Json::array({event})));
    EXPECT_THROW(runTask(client.listSessionEvents(QStringLiteral("s1"), 0)), TypeFailure);

    // The same rule for a created session: leaving the id out is fine, false is not.
    Json created = executionJson();
    created["execution_id"] = false;
    server.respondOk("POST", "/api/v1/sessions", created);
    EXPECT_THROW(runTask(client.createSession(QStringLiteral("/p"), QStringLiteral("r"))), TypeFailure);
}

// A session identifier is data: whatever it holds, the request reaches the endpoint it was meant for, or,
// where the request line cannot carry it unchanged, none at all.
TEST_F(SessionOperationsTest, ASessionIdentifierStaysOneEncodedPathSegmentOrIsNotSent)
{
    struct Case {
        const char *id;
        const char *segment; // null: refused before sending
    };
    // Each id must end up as a single path segment. In "a/../../bootstrap" the slashes become %2F,
    // so the dots no longer stand as segments of their own. "100%25" becomes "100%2525": the
    // percent sign is itself encoded, and text that looks encoded already is not passed through.
    // The non-ASCII row is encoded byte by byte from UTF-8, with %20 for the space. "..." and
    // "..x" show that a leading dot is refused only in ids of one or two characters.
    const Case cases[] = {
        {"ordinary_ID-1.2~x", "ordinary_ID-1.2~x"},
        {"/", "%2F"},
        {"a/../../bootstrap", "a%2F..%2F..%2Fbootstrap"},
        {"?", "%3F"},
        {"a?limit=1", "a%3Flimit%3D1"},
        {"#", "%23"},
        {"a#frag", "a%23frag"},
        {"100%25", "100%2525"},
        {"...", "..."},
        {"..x", "..x"},
        {".hidden", ".hidden"},
        {"x.", "x."},
        {"会话 1", "%E4%BC%9A%E8%AF%9D%201"},
        // The request line drops "." and "..", and Qt 6.4 any two characters starting with a dot; a dot
        // cannot be percent-encoded past QUrl. These would reach another endpoint.
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {".x", nullptr},
        {". ", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromUtf8(c.id);
        // The server is shared by all rows, so the counts below hold only if each row starts from
        // an empty record.
        server.clearRequests();
        if (!c.segment) {
            EXPECT_THROW(runTask(client.getSession(id)), InvalidSessionIdFailure);
            EXPECT_THROW(runTask(client.stopSession(id)), InvalidSessionIdFailure);
            EXPECT_THROW(runTask(client.listSessionEvents(id, 0)), InvalidSessionIdFailure);
            EXPECT_THROW(runTask(client.createExecution(id, QStringLiteral("p"), QStringLiteral("r"), {})),
                         InvalidSessionIdFailure);
            EXPECT_THROW(runTask(client.steerExecution(id, QStringLiteral("p"), QStringLiteral("r"), {})),
                         InvalidSessionIdFailure);
            EXPECT_THROW(runTask(client.uploadSessionImageAttachment(id, "x", QStringLiteral("image/png"))),
                         InvalidSessionIdFailure);
            // Checked once after all six calls, so a single request sent by any of them fails the
            // row. An exception alone would not show that nothing had left the client.
            EXPECT_TRUE(server.requests().empty());
            continue;
        }
        const std::string prefix = std::string("/api/v1/sessions/") + c.segment;
        // The scripted routes do not know these paths: only the request line matters here.
        EXPECT_THROW(runTask(client.getSession(id)), MaltroveApiException);
        EXPECT_THROW(runTask(client.stopSession(id)), MaltroveApiException);
        EXPECT_THROW(runTask(client.listSessionEvents(id, 3)), MaltroveApiException);
        EXPECT_THROW(runTask(client.uploadSessionImageAttachment(id, "x", QStringLiteral("image/png"))),
                     MaltroveApiException);
        const auto requests = server.requests();
        // The count shows that all four calls were really sent before they threw, and it guards
        // the indexing below. The requests are expected in call order.
        ASSERT_EQ(requests.size(), 4u);
        EXPECT_EQ(requests[0].target, prefix);
        EXPECT_EQ(requests[1].target, prefix + "/stop");
        // The query after the segment must be the client's own: for "a?limit=1" the question mark
        // in the id is encoded and cannot start a query early.
        EXPECT_EQ(requests[2].target, prefix + "/events?after_seq=3&limit=100");
        EXPECT_EQ(requests[3].target, prefix + "/attachments/images");
        // Checks the table rather than the client: decoding the expected segment has to give back
        // the original id, so no row can expect an encoding that loses information.
        EXPECT_EQ(QUrl::fromPercentEncoding(c.segment), id);
    }
}

} // namespace
