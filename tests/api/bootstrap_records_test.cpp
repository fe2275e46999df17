/*
 * Checks how a bootstrap answer and the session summaries inside it are decoded, and which error a
 * malformed one produces. Two fixtures build a complete, valid answer. One test sends it through
 * the client and a scripted server, while the others call the fromJson functions directly on
 * damaged or altered copies. Because each case starts from a fresh fixture, a reported error can
 * be put down to that case's own damage. The error texts are compared word for word, so rewording
 * a message or changing the order in which fields are decoded breaks these tests.
 */
#include "api/api_failures.h"
#include "api/bootstrap_records.h"
#include "api/maltrove_api_client.h"

#include "run_task.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

using testsupport::runTask;
using testsupport::ScriptedServer;

namespace {

// The id is spliced into the JSON text without escaping, so it must not hold a quote or a
// backslash; Json::parse would throw or read something else.
Json sessionJson(const std::string &id)
{
    return Json::parse(R"({"session_id": ")" + id + R"(", "project_path": "/work/demo", "title": null,
        "status": "active", "current_execution_status": "running", "codex_thread_resumable": true,
        "can_start_execution": false, "last_seq": 12, "created_at_unix": 1700000000,
        "updated_at_unix": 1700000100, "last_active_at_unix": 1700000200, "model": "gpt-5"})");
}

Json bootstrapJson()
{
    Json data = Json::object();
    // Two sessions let a case damage the second while the first stays valid, which shows that
    // decoding goes past the first item.
    data["sessions"] = Json::array({sessionJson("s1"), sessionJson("s2")});
    data["product"] = "maltrove-backend";
    data["api_version"] = "v1";
    data["authenticated"] = true;
    data["codex_app_server"] = {{"available", true}, {"version", "1.2.3"}, {"message", "ok"}};
    data["pending_launch"] = nullptr;
    data["capabilities"] = {
        {"per_session_sse", true}, {"codex_thread_resume", true}, {"stop_all", true}, {"web_static", false}};
    return data;
}

// Decodes `data` as a bootstrap answer and returns the error message, or "" when it decodes.
QString bootstrapError(const Json &data)
{
    try {
        BootstrapInfo::fromJson(data);
        return {};
    } catch (const MaltroveApiException &error) {
        // No HTTP exchange takes place here, so a decoding error must carry no status code. These
        // two checks run for every damaged answer, in addition to the message the caller compares.
        EXPECT_FALSE(error.statusCode.has_value());
        EXPECT_EQ(error.code, u"invalid_response");
        return error.message;
    }
}

TEST(BootstrapRecords, DecodesAFullAnswerOverHttp)
{
    ScriptedServer server;
    Json data = bootstrapJson();
    // Replaces the fixture's null so that the optional launch is decoded too. The fractional 3.9
    // shows that a time is cut to whole seconds, giving 3, and is not refused or rounded up.
    data["pending_launch"] = {
        {"launch_request_id", "L1"}, {"status", "waiting"},  {"project_path", "/p"},  {"focus", true},
        {"created_at_unix", 1},      {"updated_at_unix", 2}, {"expires_at_unix", 3.9}};
    server.respondOk("GET", "/api/v1/bootstrap", data);
    MaltroveApiClient client(server.baseUrl(), QStringLiteral("k"));

    const BootstrapInfo info = runTask(client.bootstrap());

    EXPECT_EQ(server.requests().at(0).target, "/api/v1/bootstrap");
    // Fatal on a mismatch, because the lines below index into the list.
    ASSERT_EQ(info.sessions.size(), 2u);
    EXPECT_EQ(info.sessions[0].sessionId, u"s1");
    EXPECT_EQ(info.sessions[1].sessionId, u"s2");
    EXPECT_EQ(info.sessions[0].title, std::nullopt);
    EXPECT_EQ(info.sessions[0].model, QStringLiteral("gpt-5"));
    EXPECT_EQ(info.sessions[0].lastActiveAtUnix, 1700000200);
    EXPECT_EQ(info.product, u"maltrove-backend");
    EXPECT_EQ(info.apiVersion, u"v1");
    EXPECT_TRUE(info.capabilities.stopAll);
    EXPECT_EQ(info.codexAppServer.version, QStringLiteral("1.2.3"));
    ASSERT_TRUE(info.pendingLaunch.has_value());
    EXPECT_EQ(info.pendingLaunch->launchRequestId, u"L1");
    EXPECT_EQ(info.pendingLaunch->expiresAtUnix, 3);
}

TEST(BootstrapRecords, ReportsTheFirstBadFieldInDecodingOrder)
{
    struct Case {
        const char *name;
        std::function<void(Json &)> damage;
        const char *expected;
    };
    const Case cases[] = {
        {"sessions null wins over everything",
         [](Json &d) {
             // Replaces the whole answer, so every other field is missing as well. The session
             // list message must still come out, which proves that the list's shape is checked
             // before the rest.
             d = {{"sessions", nullptr}};
         },
         "Maltrove 返回的启动会话列表格式不正确"},
        {"sessions an object", [](Json &d) { d["sessions"] = Json::object(); },
         "Maltrove 返回的启动会话列表格式不正确"},
        {"product before api_version",
         [](Json &d) {
             // Both fields are wrong and only product may be named. Damaging two fields at once is
             // what makes the order visible.
             d["product"] = 1;
             d["api_version"] = 2;
         },
         "Maltrove 返回字段 product 格式不正确"},
        {"authenticated a number", [](Json &d) { d["authenticated"] = 1; },
         "Maltrove 返回字段 authenticated 格式不正确"},
        {"app server not an object", [](Json &d) { d["codex_app_server"] = "up"; }, "Maltrove 返回的数据格式不正确"},
        {"app server message", [](Json &d) { d["codex_app_server"].erase("message"); },
         "Maltrove 返回字段 message 格式不正确"},
        {"session item not an object", [](Json &d) { d["sessions"][1] = "s2"; }, "Maltrove 返回的数据格式不正确"},
        {"session field before capabilities",
         [](Json &d) {
             // The error must name last_seq, so session items are decoded before capabilities are
             // looked at.
             d["sessions"][0]["last_seq"] = "12";
             d["capabilities"] = 1;
         },
         "Maltrove 返回字段 last_seq 格式不正确"},
        {"pending launch not an object", [](Json &d) { d["pending_launch"] = Json::array(); },
         "Maltrove 返回的数据格式不正确"},
        {"capabilities missing", [](Json &d) { d.erase("capabilities"); }, "Maltrove 返回的数据格式不正确"},
        {"fourth capability", [](Json &d) { d["capabilities"].erase("web_static"); },
         "Maltrove 返回字段 web_static 格式不正确"},
    };
    for (const Case &c : cases) {
        Json data = bootstrapJson();
        c.damage(data);
        EXPECT_EQ(bootstrapError(data), QString::fromUtf8(c.expected)) << c.name;
    }
    // The control case: the undamaged fixture decodes, null pending_launch included, so the errors
    // above come from the damage.
    EXPECT_EQ(bootstrapError(bootstrapJson()), QString());
}

TEST(BootstrapRecords, EverySessionSummaryFieldIsValidated)
{
    const char *required[] = {
        "session_id",          "project_path", "status",          "current_execution_status", "codex_thread_resumable",
        "can_start_execution", "last_seq",     "created_at_unix", "updated_at_unix",          "last_active_at_unix"};
    for (const char *key : required) {
        Json session = sessionJson("s");
        // An array is the wrong type for text, flags and numbers alike, so one bad value serves
        // all ten fields.
        session[key] = Json::array();
        try {
            SessionSummary::fromJson(session);
            ADD_FAILURE() << key;
        } catch (const MaltroveApiException &error) {
            EXPECT_EQ(error.message, QStringLiteral("Maltrove 返回字段 %1 格式不正确").arg(QString::fromLatin1(key)));
        }
    }
    for (const char *optional : {"title", "model"}) {
        Json session = sessionJson("s");
        session[optional] = 5;
        // A wrongly typed optional field is still refused, here with TypeFailure, while a missing
        // one decodes to nullopt.
        EXPECT_THROW(SessionSummary::fromJson(session), TypeFailure) << optional;
        session.erase(optional);
        EXPECT_EQ(optional == std::string("title") ? SessionSummary::fromJson(session).title
                                                   : SessionSummary::fromJson(session).model,
                  std::nullopt);
    }
}

TEST(BootstrapRecords, RunningMeansStartingRunningOrStoppingExactly)
{
    // The match is exact and case-sensitive: "Running" does not count. An unknown or empty status
    // is no decoding error, it just means not running.
    const std::pair<const char *, bool> cases[] = {{"starting", true}, {"running", true}, {"stopping", true},
                                                   {"Running", false}, {"idle", false},   {"completed", false},
                                                   {"", false}};
    for (const auto &[status, running] : cases) {
        Json session = sessionJson("s");
        session["current_execution_status"] = status;
        EXPECT_EQ(SessionSummary::fromJson(session).hasRunningExecution(), running) << status;
    }
}

} // namespace
