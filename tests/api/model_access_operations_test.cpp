/*
 * Runs the client calls for the main model channel, the NewAPI and GiteeAI connections, the
 * subscription and the top-up frames against a scripted server. The JSON builders at the top give
 * one complete valid reply per kind, and with() derives the variants from them. A test scripts a
 * route, runs the call to its end, and then checks the decoded struct, the recorded request, or
 * the message of the decoding error. Requests pile up in the server until they are cleared, so a
 * check for a single request holds only for the first call after a clear.
 */
#include "api/api_failures.h"
#include "api/maltrove_api_client.h"

#include "operation_test_support.h"
#include "run_task.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <functional>

using testsupport::RecordedRequest;
using testsupport::runTask;
using testsupport::ScriptedServer;

namespace {

// A reply in which each field is present and valid. Tests change single fields of it, so an error
// they see comes from that change and not from another gap.
Json mainChannelJson()
{
    return Json{{"configured", true},
                {"codex_cli_auth_configured", false},
                {"model_access_configured", true},
                {"enabled", true},
                {"url", "https://llm.example/v1"},
                {"model", "gpt-5-codex"},
                {"max_context_tokens", 200000},
                {"request_timeout_minutes", 30},
                {"api_key_configured", true},
                {"display_model", "GPT-5 Codex"}};
}

// The balance is fractional and the used quota whole, so both number forms pass through the same
// kind of double field.
Json newApiJson()
{
    return Json{{"connected", true},
                {"provider_name", "NewAPI"},
                {"base_url", "https://newapi.example"},
                {"openai_base_url", "https://newapi.example/v1"},
                {"username", "op"},
                {"email", "op@example.com"},
                {"user_id", 42},
                {"model", "deepseek-chat"},
                {"max_context_tokens", 64000},
                {"request_timeout_minutes", 20},
                {"balance", 12.5},
                {"used_quota", 3},
                {"user_token_configured", true},
                {"api_key_configured", true},
                {"main_channel_configured", true}};
}

// The context size stands under "maxtoken" here, while the other two connection replies use
// "max_context_tokens"; reading this one therefore covers the second key.
Json giteeAiJson()
{
    return Json{{"connected", true},
                {"provider_name", "GiteeAI"},
                {"iframe_base_url", "https://ai.gitee.example"},
                {"openai_base_url", "https://ai.gitee.example/v1"},
                {"model", "Qwen3"},
                {"maxtoken", 32768},
                {"api_key_configured", false},
                {"main_channel_configured", false}};
}

// The expiry time is beyond the 32-bit range, so the field has to be read as a 64-bit integer.
Json subscriptionJson()
{
    return Json{{"http_status", 200},
                {"success", true},
                {"connected", true},
                {"user_status", "active"},
                {"purchase_status", "paid"},
                {"usage_expired_at", 1767225600000},
                {"remaining_seconds", 86400},
                {"pay_plan_ident", "monthly"},
                {"balance", 8},
                {"display_text", "剩余 1 天"},
                {"tone", "warning"},
                {"message", "即将到期"}};
}

// `base` with `changes` applied; a null change removes the key.
Json with(Json base, const Json &changes)
{
    // Changes are applied at the top level only: an object value replaces the old one whole and is
    // not merged into it.
    for (const auto &[key, value] : changes.items()) {
        // Null serves as the mark for removal, so this helper cannot produce a reply with a null
        // in it. A test that needs one has to assign the null to the reply directly.
        if (value.is_null())
            base.erase(key);
        else
            base[key] = value;
    }
    return base;
}

// Gives each test its own server and a client pointed at it, so scripted routes and recorded
// requests do not carry over from one test to the next.
class ModelAccessOperationsTest : public testing::Test {
protected:
    // Expects exactly one recorded request, a GET for `path` with the key as bearer token and no
    // body. Call it before a second request goes out, or after clearRequests().
    void expectGet(const std::string &path) const
    {
        const RecordedRequest request = onlyRequest(server);
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, path);
        EXPECT_EQ(request.header("Authorization"), "Bearer k");
        EXPECT_TRUE(request.body.empty());
    }

    // Declared before the client because the client's initializer asks it for its base URL, and
    // members are initialised in the order of declaration.
    ScriptedServer server;
    MaltroveApiClient client{server.baseUrl(), QStringLiteral("k")};
};

TEST_F(ModelAccessOperationsTest, ReadsTheMainChannel)
{
    // The route must be scripted before the call runs, because the reply is picked up while
    // runTask() drives the request.
    server.respondOk("GET", "/api/v1/codex-main-channel", mainChannelJson());
    const CodexMainChannelConfig config = runTask(client.getCodexMainChannel());

    expectGet("/api/v1/codex-main-channel");
    EXPECT_TRUE(config.modelAccessConfigured);
    EXPECT_TRUE(config.enabled);
    EXPECT_EQ(config.url, u"https://llm.example/v1");
    EXPECT_EQ(config.model, u"gpt-5-codex");
    EXPECT_EQ(config.maxContextTokens, 200000);
    EXPECT_EQ(config.requestTimeoutMinutes, 30);
    EXPECT_TRUE(config.apiKeyConfigured);
    EXPECT_EQ(config.displayModel, u"GPT-5 Codex");
}

TEST_F(ModelAccessOperationsTest, ModelAccessFollowsTheExplicitFlagElseTheChannelElseTheCliSignIn)
{
    // Default-constructed Json is null. Put into the changes below, it makes with() drop the key,
    // which is how the table tells "false" from "not sent".
    const Json absent; // a null change removes the key
    struct Case {
        const char *name;
        Json configured;
        Json cliAuth;
        Json modelAccess;
        bool expected;
    };
    // The rows follow the order of decision. With no explicit flag, configured or CLI sign-in is
    // enough: false and true give true, false and false give false. With a flag the other two no
    // longer count: true, true and flag false give false, and false with no CLI key and flag true
    // gives true.
    const Case cases[] = {
        {"configured channel", true, false, absent, true},
        {"configured channel, no cli key", true, absent, absent, true},
        {"cli sign-in only", false, true, absent, true},
        {"nothing", false, false, absent, false},
        {"nothing, no cli key", false, absent, absent, false},
        {"flag false wins", true, true, false, false},
        {"flag true wins", false, absent, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.respondOk("GET", "/api/v1/codex-main-channel",
                         with(mainChannelJson(),
                              Json{{"configured", c.configured},
                                   {"codex_cli_auth_configured", c.cliAuth},
                                   {"model_access_configured", c.modelAccess}}));
        // The reply is scripted anew in each pass, and only the one derived field is compared,
        // since the other fields stay as in the full reply.
        EXPECT_EQ(runTask(client.getCodexMainChannel()).modelAccessConfigured, c.expected);
    }
}

TEST_F(ModelAccessOperationsTest, AMainChannelWithABadFieldIsRefused)
{
    // The two nulls are assigned by hand because with() would remove the key, and an absent key is
    // accepted here while a null is refused.
    Json cliNull = mainChannelJson();
    cliNull["codex_cli_auth_configured"] = nullptr;
    Json accessNull = mainChannelJson();
    accessNull["model_access_configured"] = nullptr;
    struct Case {
        const char *name;
        Json data;
        QString expected;
    };
    // In the rows built through with(), nullptr means that the key is missing. When neither
    // context size key holds a number, the error names both, joined by a slash, so the expected
    // text is built from that pair and not from a single key.
    const Case cases[] = {
        // A present null is not an absent key, even when the explicit flag would decide anyway.
        {"cli sign-in null", cliNull, fieldError("codex_cli_auth_configured")},
        {"model access null", accessNull, fieldError("model_access_configured")},
        {"configured missing", with(mainChannelJson(), Json{{"configured", nullptr}}), fieldError("configured")},
        {"context size as text under both keys",
         with(mainChannelJson(), Json{{"max_context_tokens", "200000"}, {"maxtoken", "200000"}}),
         fieldError("max_context_tokens/maxtoken")},
        {"display model missing", with(mainChannelJson(), Json{{"display_model", nullptr}}),
         fieldError("display_model")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.respondOk("GET", "/api/v1/codex-main-channel", c.data);
        // The task is handed over unrun in the sense that nobody has awaited it yet; the helper
        // awaits it, checks the code and the missing status, and returns the message for
        // comparison.
        EXPECT_EQ(invalidResponseMessage(client.getCodexMainChannel()), c.expected);
    }
}

// Both connection calls are checked with the same changes, so the two decoders cannot drift apart
// in how they choose the key.
TEST_F(ModelAccessOperationsTest, TheContextSizeIsTheFirstOfItsTwoKeysHoldingANumber)
{
    struct Case {
        Json changes;
        qint64 expected;
    };
    // The preferred key loses only when it holds no number: absent or "lots" lets 8192 through,
    // while 4096.9 still wins and is truncated to 4096.
    const Case cases[] = {
        {Json{{"max_context_tokens", nullptr}, {"maxtoken", 8192}}, 8192},
        {Json{{"max_context_tokens", "lots"}, {"maxtoken", 8192}}, 8192},
        {Json{{"max_context_tokens", 4096.9}, {"maxtoken", 8192}}, 4096},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.changes.dump());
        server.respondOk("GET", "/api/v1/newapi/connection", with(newApiJson(), c.changes));
        EXPECT_EQ(runTask(client.getNewApiConnection()).maxContextTokens, c.expected);
        // The GiteeAI reply already has a "maxtoken"; the change overwrites it with 8192, so 32768
        // can never be the answer here.
        server.respondOk("GET", "/api/v1/giteeai/connection", with(giteeAiJson(), c.changes));
        EXPECT_EQ(runTask(client.getGiteeAiConnection()).maxContextTokens, c.expected);
    }
}

TEST_F(ModelAccessOperationsTest, SavesTheMainChannelWithKeysInOrder)
{
    // The scripted reply differs from what is sent, in model and in key state, so the checks at
    // the end can tell a decoded reply from an echo of the request.
    server.respondOk("POST", "/api/v1/codex-main-channel",
                     with(mainChannelJson(), Json{{"api_key_configured", false}}));
    const CodexMainChannelConfig saved = runTask(
        client.saveCodexMainChannel(CodexMainChannelSaveRequest{.enabled = false,
                                                                .url = QStringLiteral("http://127.0.0.1:3000/v1"),
                                                                .model = QStringLiteral("qwen"),
                                                                .maxContextTokens = 131072,
                                                                .requestTimeoutMinutes = 15,
                                                                .apiKey = QString()}));

    const RecordedRequest request = onlyRequest(server);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/v1/codex-main-channel");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // The body is compared as text, not as parsed JSON, which pins the order of the keys as well
    // as their values. An empty API key is still sent as "api_key":"" and not left out, unlike the
    // blank optional keys at registration.
    EXPECT_EQ(request.body,
              R"({"enabled":false,"url":"http://127.0.0.1:3000/v1","model":"qwen",)"
              R"("max_context_tokens":131072,"request_timeout_minutes":15,"api_key":""})");
    EXPECT_FALSE(saved.apiKeyConfigured);
    // The request said "qwen"; the returned model comes from the reply.
    EXPECT_EQ(saved.model, u"gpt-5-codex");
}

TEST_F(ModelAccessOperationsTest, ReadsTheNewApiConnection)
{
    server.respondOk("GET", "/api/v1/newapi/connection", newApiJson());
    const NewApiConnectionStatus status = runTask(client.getNewApiConnection());

    expectGet("/api/v1/newapi/connection");
    EXPECT_TRUE(status.connected);
    EXPECT_EQ(status.baseUrl, u"https://newapi.example");
    EXPECT_EQ(status.username, u"op");
    EXPECT_EQ(status.email, u"op@example.com");
    // 42 is compared with an optional, so the check also fails when the identifier was not read at
    // all.
    EXPECT_EQ(status.userId, 42);
    EXPECT_EQ(status.model, u"deepseek-chat");
    EXPECT_EQ(status.maxContextTokens, 64000);
    EXPECT_EQ(status.requestTimeoutMinutes, 20);
    EXPECT_EQ(status.balance, 12.5);
    // The reply holds the integer 3, which the double field takes as 3.0.
    EXPECT_EQ(status.usedQuota, 3.0);
    EXPECT_TRUE(status.mainChannelConfigured);
}

TEST_F(ModelAccessOperationsTest, UncheckedNumbersAndFallbackTextsNeverFail)
{
    // Each row lists the three tolerant fields in full, also those it leaves unchanged, so a
    // change to one that disturbs another is noticed.
    struct Case {
        const char *name;
        Json changes;
        std::optional<double> balance;
        std::optional<qint64> userId;
        QString username;
    };
    // Wrong types turn into "no value" instead of an error: the text "12.5" gives no balance and
    // the text "42" gives no user id. Numbers convert, so 3 becomes 3.0 and 7.9 becomes 7. A
    // username that is absent or a number becomes an empty string.
    const Case cases[] = {
        {"balance as text", Json{{"balance", "12.5"}}, std::nullopt, 42, QStringLiteral("op")},
        {"integer balance", Json{{"balance", 3}}, 3.0, 42, QStringLiteral("op")},
        {"balance null or object", Json{{"balance", Json::object()}, {"user_id", "42"}}, std::nullopt, std::nullopt,
         QStringLiteral("op")},
        {"keys absent",
         Json{{"balance", nullptr}, {"user_id", nullptr}, {"username", nullptr}, {"used_quota", nullptr}}, std::nullopt,
         std::nullopt, QString()},
        {"fractional user id, username a number", Json{{"user_id", 7.9}, {"username", 5}}, 12.5, 7, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.respondOk("GET", "/api/v1/newapi/connection", with(newApiJson(), c.changes));
        const NewApiConnectionStatus status = runTask(client.getNewApiConnection());
        EXPECT_EQ(status.balance, c.balance);
        EXPECT_EQ(status.userId, c.userId);
        EXPECT_EQ(status.username, c.username);
    }

    // The same tolerance in the subscription reply, all in one go: text where a balance is
    // expected, a status that is text, a boolean where an identifier is expected, and two absent
    // texts. The call has to succeed with each of them present.
    server.respondOk("GET", "/api/v1/giteeai/subscription",
                     with(subscriptionJson(),
                          Json{{"balance", "8"},
                               {"http_status", "OK"},
                               {"user_status", nullptr},
                               {"pay_plan_ident", false},
                               {"message", nullptr}}));
    const GiteeAiSubscriptionInfo info = runTask(client.getGiteeAiSubscription());
    EXPECT_FALSE(info.balance.has_value());
    EXPECT_EQ(info.userStatus, QString());
    EXPECT_EQ(info.payPlanIdent, QString());
    EXPECT_EQ(info.message, QString());
}

TEST_F(ModelAccessOperationsTest, RegistersAtNewApiLeavingOutBlankOptionalKeys)
{
    // The result wraps two complete objects, one for the connection and one for the main channel,
    // each decoded in the same shape as the reply of its own GET call.
    server.respondOk("POST", "/api/v1/newapi/register-and-configure",
                     Json{{"connection", newApiJson()}, {"main_channel", mainChannelJson()}});
    // The quote in the password has to arrive escaped. The spaces around the email are there to
    // show that the blank test trims only for its decision, and the value itself is sent
    // untouched.
    NewApiRegisterRequest request{.baseUrl = QStringLiteral("https://newapi.example"),
                                  .username = QStringLiteral("op"),
                                  .password = QStringLiteral("p\"w"),
                                  .email = QStringLiteral(" op@example.com "),
                                  .verificationCode = QStringLiteral("123456"),
                                  .affCode = QStringLiteral("AFF"),
                                  .model = QStringLiteral("deepseek-chat"),
                                  .maxContextTokens = 64000,
                                  .requestTimeoutMinutes = 20};
    const NewApiRegisterResult result = runTask(client.registerAndConfigureNewApi(request));
    RecordedRequest sent = onlyRequest(server);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/api/v1/newapi/register-and-configure");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.body,
              R"({"base_url":"https://newapi.example","username":"op","password":"p\"w",)"
              R"("email":" op@example.com ","verification_code":"123456","aff_code":"AFF",)"
              R"("model":"deepseek-chat","max_context_tokens":64000,"request_timeout_minutes":20})");
    EXPECT_EQ(result.connection.username, u"op");
    EXPECT_TRUE(result.mainChannel.modelAccessConfigured);

    // Without this the list would hold the first request as well, and onlyRequest() would report
    // two.
    server.clearRequests();
    // Three forms of blank: spaces, a null string, and a tab with a line feed. Each one leaves its
    // key out of the body completely, while the keys around the gap keep their order.
    request.email = QStringLiteral("  ");
    request.verificationCode = QString();
    request.affCode = QStringLiteral("\t\n");
    runTask(client.registerAndConfigureNewApi(request));
    sent = onlyRequest(server);
    EXPECT_EQ(sent.body,
              R"({"base_url":"https://newapi.example","username":"op","password":"p\"w",)"
              R"("model":"deepseek-chat","max_context_tokens":64000,"request_timeout_minutes":20})");
}

TEST_F(ModelAccessOperationsTest, ARegisterResultNeedsBothNestedObjects)
{
    // A nested part that is missing or not an object gives the general format error, which names
    // no key; a bad field within a valid part gives the error for that field.
    const QString dataError = QStringLiteral("Maltrove 返回的数据格式不正确");
    struct Case {
        const char *name;
        Json data;
        QString expected;
    };
    const Case cases[] = {
        {"connection missing", Json{{"main_channel", mainChannelJson()}}, dataError},
        {"main channel a list", Json{{"connection", newApiJson()}, {"main_channel", Json::array()}}, dataError},
        {"bad field inside",
         Json{{"connection", with(newApiJson(), Json{{"connected", "yes"}})}, {"main_channel", mainChannelJson()}},
         fieldError("connected")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.respondOk("POST", "/api/v1/newapi/register-and-configure", c.data);
        // An empty request is enough, since the outcome under test depends on the reply alone.
        EXPECT_EQ(invalidResponseMessage(client.registerAndConfigureNewApi(NewApiRegisterRequest{})), c.expected);
    }
}

TEST_F(ModelAccessOperationsTest, ReadsTheGiteeAiConnectionAndSubscription)
{
    // provider_name and openai_base_url are in the reply although no check below reads them; the
    // last check of this test shows that a missing provider_name fails the call.
    server.respondOk("GET", "/api/v1/giteeai/connection", giteeAiJson());
    const GiteeAiConnectionStatus connection = runTask(client.getGiteeAiConnection());
    expectGet("/api/v1/giteeai/connection");
    EXPECT_TRUE(connection.connected);
    EXPECT_EQ(connection.iframeBaseUrl, u"https://ai.gitee.example");
    EXPECT_EQ(connection.maxContextTokens, 32768);
    EXPECT_FALSE(connection.mainChannelConfigured);

    // expectGet() accepts one request only, so the connection request has to go before the
    // subscription is read.
    server.clearRequests();
    server.respondOk("GET", "/api/v1/giteeai/subscription", subscriptionJson());
    const GiteeAiSubscriptionInfo subscription = runTask(client.getGiteeAiSubscription());
    expectGet("/api/v1/giteeai/subscription");
    // The status is compared as a JSON value and not as an integer, matching a field that keeps
    // whatever type the server sent.
    EXPECT_EQ(subscription.httpStatus, Json(200));
    EXPECT_TRUE(subscription.success);
    EXPECT_EQ(subscription.purchaseStatus, u"paid");
    EXPECT_EQ(subscription.usageExpiredAt, 1767225600000);
    EXPECT_EQ(subscription.remainingSeconds, 86400);
    EXPECT_EQ(subscription.balance, 8.0);
    EXPECT_EQ(subscription.displayText, u"剩余 1 天");
    EXPECT_EQ(subscription.tone, u"warning");
    EXPECT_EQ(subscription.message, u"即将到期");

    // Unlike the balance, the expiry time is strict: a text value fails the whole call. From here
    // on the requests are not cleared, because only the error message is checked.
    server.respondOk("GET", "/api/v1/giteeai/subscription",
                     with(subscriptionJson(), Json{{"usage_expired_at", "soon"}}));
    EXPECT_EQ(invalidResponseMessage(client.getGiteeAiSubscription()), fieldError("usage_expired_at"));
    server.respondOk("GET", "/api/v1/giteeai/connection", with(giteeAiJson(), Json{{"provider_name", nullptr}}));
    EXPECT_EQ(invalidResponseMessage(client.getGiteeAiConnection()), fieldError("provider_name"));
}

// Both providers return the same struct, so one table of path and call runs the same checks on
// each.
TEST_F(ModelAccessOperationsTest, ReadsBothTopUpFrames)
{
    using Read = std::function<QCoro::Task<GiteeAiFrameContent>(MaltroveApiClient &)>;
    struct Frame {
        const char *path;
        Read read;
    };
    const Frame frames[] = {
        {"/api/v1/newapi/recharge-frame", [](MaltroveApiClient &c) { return c.getNewApiRechargeFrame(); }},
        {"/api/v1/giteeai/recharge-frame", [](MaltroveApiClient &c) { return c.getGiteeAiRechargeFrame(); }},
    };
    for (const Frame &frame : frames) {
        SCOPED_TRACE(frame.path);
        // Each pass makes three requests, and those of the pass before would break the count in
        // expectGet().
        server.clearRequests();
        server.respondOk(
            "GET", frame.path,
            Json{{"html", "<html></html>"}, {"url", "https://pay.example/"}, {"startup_script", "init();"}});
        const GiteeAiFrameContent full = runTask(frame.read(client));
        expectGet(frame.path);
        EXPECT_EQ(full.html, u"<html></html>");
        EXPECT_EQ(full.url, u"https://pay.example/");
        EXPECT_EQ(full.startupScript, u"init();");

        // An empty "html" is accepted because it is a string. The other two are optional: the null
        // address and the absent script both become empty strings.
        server.respondOk("GET", frame.path, Json{{"html", ""}, {"url", nullptr}});
        const GiteeAiFrameContent bare = runTask(frame.read(client));
        EXPECT_EQ(bare.html, QString());
        EXPECT_EQ(bare.url, QString());
        EXPECT_EQ(bare.startupScript, QString());

        // The page text is required even when an address is there that could be shown in its
        // place.
        server.respondOk("GET", frame.path, Json{{"url", "https://pay.example/"}});
        EXPECT_EQ(invalidResponseMessage(frame.read(client)), fieldError("html"));
    }
}

} // namespace
