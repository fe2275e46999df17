/*
 * Checks how the server gains and loses access to a model, and what depends on it. Access comes
 * from a channel saved by hand or from registering a gateway account, which fills in the same
 * channel. The tests drive the admin API with the key and the top-up pages without it, then read
 * the state back through separate GETs to see that a change was stored or a refusal left it alone.
 * The last tests hold a pending launch until access, and for a gateway account also a positive
 * balance, is there. Each test must start its own server first, because the options differ.
 */
#include "devserver_fixture.h"

#include <cmath>

namespace devserver::testing {
namespace {

// There is no SetUp here: a test calls start() with the options it needs before its first request.
class ModelAccessTest : public DevserverTest {
protected:
    void start(bool configured, bool giteeAi = true)
    {
        Options options = defaultOptions();
        options.modelAccessConfigured = configured;
        options.giteeAiConnected = giteeAi;
        startServer(options);
    }
    // The defaults give a valid body whose empty key means "keep the saved one", so a test passes
    // a key just when it wants to store one.
    Json mainChannelSave(bool enabled, const std::string &url, const std::string &model, const std::string &key = "")
    {
        return Json{{"enabled", enabled},
                    {"url", url},
                    {"model", model},
                    {"max_context_tokens", 128000},
                    {"request_timeout_minutes", 30},
                    {"api_key", key}};
    }
    // A complete, valid registration; tests that need a bad one change a single field of a fresh
    // copy. The slash at the end of base_url is deliberate input for the normalisation check.
    Json registration(const std::string &password = "secret-pass")
    {
        return Json{{"base_url", "https://gateway.example.com/"},
                    {"username", "me@example.com"},
                    {"password", password},
                    {"email", "me@example.com"},
                    {"aff_code", "AbCd"},
                    {"model", "gpt-5.5"},
                    {"max_context_tokens", 300000},
                    {"request_timeout_minutes", 30}};
    }
    // GETs a top-up page the way the embedded view does: no admin key.
    httplib::Result openPage(const std::string &url) const { return client("").Get(url.substr(url.find("/topup/"))); }
    // Like openPage, this cuts scheme and host off the absolute address, so the address must
    // contain "/topup/"; otherwise substr throws. The values travel in the query and the body
    // stays empty.
    httplib::Result pagePost(const std::string &url) const
    {
        return client("").Post(url.substr(url.find("/topup/")), "", "text/plain");
    }
};

TEST_F(ModelAccessTest, MainChannelSavingConfiguresModelAccess)
{
    start(false);
    const Json initial = get("/api/v1/codex-main-channel").body["data"];
    // The vectors are compared in order, and this list is not alphabetical, so the test also pins
    // the order in which the server writes the fields.
    const std::vector<std::string> keys{
        "configured",         "codex_cli_auth_configured", "model_access_configured", "enabled",      "url", "model",
        "max_context_tokens", "request_timeout_minutes",   "api_key_configured",      "display_model"};
    std::vector<std::string> actual;
    for (const auto &item : initial.items()) {
        actual.push_back(item.key());
    }
    EXPECT_EQ(actual, keys);
    EXPECT_EQ(initial["model_access_configured"], false);

    // The spaces around the address are there to be trimmed, as the check on the saved url shows.
    const auto saved = post("/api/v1/codex-main-channel", mainChannelSave(true, " https://llm.local/v1 ", "m1", "k"));
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    EXPECT_EQ(saved.body["data"]["model_access_configured"], true);
    EXPECT_EQ(saved.body["data"]["url"], "https://llm.local/v1");
    EXPECT_EQ(saved.body["data"]["api_key_configured"], true);
    EXPECT_EQ(saved.body["data"].dump().find("\"k\""), std::string::npos); // the key is never answered

    // An empty key keeps the saved one; switching the channel off ends model access.
    const auto disabled = post("/api/v1/codex-main-channel", mainChannelSave(false, "", "", ""));
    EXPECT_EQ(disabled.body["data"]["api_key_configured"], true);
    EXPECT_EQ(disabled.body["data"]["model_access_configured"], false);
    // Reading the channel back must give the same object the save answered, so the answer reflects
    // stored state.
    EXPECT_EQ(get("/api/v1/codex-main-channel").body["data"], disabled.body["data"]);
}

TEST_F(ModelAccessTest, MainChannelRefusesInvalidSettings)
{
    start(false);
    struct Case {
        std::string name;
        Json body;
        std::string code;
    };
    // Each changed body starts out valid and breaks one field, so the expected code can come from
    // that field alone.
    Json noTokens = mainChannelSave(true, "https://x", "m");
    noTokens["max_context_tokens"] = 0;
    Json noTimeout = mainChannelSave(true, "https://x", "m");
    noTimeout["request_timeout_minutes"] = -1;
    Json textTokens = mainChannelSave(true, "https://x", "m");
    textTokens["max_context_tokens"] = "100";
    // A value of the right type but out of range gets a code naming its field, while a wrong type
    // or a missing field gets the general invalid_request: 0 tokens gives
    // invalid_max_context_tokens, "100" as text gives invalid_request.
    const std::vector<Case> cases{
        {"url without scheme", mainChannelSave(true, "llm.local", "m"), "invalid_url"},
        {"empty model", mainChannelSave(true, "https://x", " "), "invalid_model"},
        {"zero tokens", noTokens, "invalid_max_context_tokens"},
        {"negative timeout", noTimeout, "invalid_request_timeout"},
        {"tokens as text", textTokens, "invalid_request"},
        {"missing key field", Json{{"enabled", true}}, "invalid_request"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectError(post("/api/v1/codex-main-channel", c.body), 400, c.code);
    }
    // None of the refused saves may have been stored in part.
    EXPECT_EQ(get("/api/v1/codex-main-channel").body["data"]["model_access_configured"], false);
}

TEST_F(ModelAccessTest, NewApiRegistrationConnectsWithZeroBalanceAsTheMainChannel)
{
    start(false);
    const Json before = get("/api/v1/newapi/connection").body["data"];
    EXPECT_EQ(before["connected"], false);
    EXPECT_EQ(before["max_context_tokens"], 0);
    // Without an account there is no page to show, which is answered as a conflict with the
    // current state and not as a missing address.
    expectError(get("/api/v1/newapi/recharge-frame"), 409, "newapi_not_connected");

    const auto registered = post("/api/v1/newapi/register-and-configure", registration());
    ASSERT_EQ(registered.status, 200) << registered.body.dump();
    const Json &connection = registered.body["data"]["connection"];
    EXPECT_EQ(connection["connected"], true);
    EXPECT_EQ(connection["base_url"], "https://gateway.example.com");
    EXPECT_EQ(connection["username"], "me@example.com");
    EXPECT_EQ(connection["balance"], 0.0);
    EXPECT_EQ(connection["main_channel_configured"], true);
    // The password must not come back in the connection, under whatever field name.
    EXPECT_EQ(registered.body["data"]["connection"].dump().find("secret-pass"), std::string::npos);
    const Json &channel = registered.body["data"]["main_channel"];
    EXPECT_EQ(channel["model_access_configured"], true);
    EXPECT_EQ(channel["url"], "https://gateway.example.com/v1");
    EXPECT_EQ(channel["model"], "gpt-5.5");
    EXPECT_EQ(get("/api/v1/newapi/connection").body["data"], connection);

    // A channel saved by hand takes over; the account stays connected.
    post("/api/v1/codex-main-channel", mainChannelSave(true, "https://llm.local", "m"));
    // main_channel_configured tells whether the channel in use is the one registration made, so it
    // turns false although the account itself is untouched.
    EXPECT_EQ(get("/api/v1/newapi/connection").body["data"]["main_channel_configured"], false);
    EXPECT_EQ(get("/api/v1/newapi/connection").body["data"]["connected"], true);
}

TEST_F(ModelAccessTest, NewApiRegistrationRefusesBadInput)
{
    start(false);
    struct Case {
        std::string name;
        // Applied to a fresh copy of the valid registration, so changes do not pile up from case
        // to case.
        std::function<void(Json &)> change;
        std::string code;
    };
    const std::vector<Case> cases{
        {"short password", [](Json &b) { b["password"] = "short"; }, "weak_password"},
        {"gateway without scheme", [](Json &b) { b["base_url"] = "gateway.example.com"; }, "invalid_base_url"},
        {"blank user name", [](Json &b) { b["username"] = " "; }, "invalid_username"},
        {"e-mail without @", [](Json &b) { b["email"] = "me"; }, "invalid_email"},
        {"verification code not text", [](Json &b) { b["verification_code"] = 5; }, "invalid_request"},
        {"no model", [](Json &b) { b.erase("model"); }, "invalid_request"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Json body = registration();
        c.change(body);
        expectError(post("/api/v1/newapi/register-and-configure", body), 400, c.code);
    }
    // A refusal must happen before anything is stored, so after all the cases there is still no
    // account.
    EXPECT_EQ(get("/api/v1/newapi/connection").body["data"]["connected"], false);
}

// The balance starts at 0 after registration, so the amounts below can be checked exactly.
TEST_F(ModelAccessTest, NewApiTopUpPagePostsTheCompletionAndRaisesTheBalance)
{
    start(false);
    post("/api/v1/newapi/register-and-configure", registration());
    const auto frame = get("/api/v1/newapi/recharge-frame");
    ASSERT_EQ(frame.status, 200) << frame.body.dump();
    const std::string url = frame.body["data"]["url"];
    // The page lives under the server's own address, and its last path segment is the token that
    // openPage and pagePost rely on in place of the admin key.
    EXPECT_TRUE(url.starts_with(server().baseUrl() + "/topup/newapi/")) << url;
    EXPECT_NE(frame.body["data"]["html"].get<std::string>().find("rechargeComplete"), std::string::npos);
    // The account's user name is handed to the page through the startup script.
    EXPECT_NE(frame.body["data"]["startup_script"].get<std::string>().find("me@example.com"), std::string::npos);

    const auto page = openPage(url);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The embedding view learns of the payment through this message, so its exact text is part of
    // the contract with the client.
    EXPECT_NE(page->body.find(R"(window.postMessage({action: "rechargeComplete"}, "*"))"), std::string::npos);
    // The page served at its address posts relative to it; the HTML of the frame answer may be shown
    // without an address, so it names the whole one.
    EXPECT_NE(page->body.find('"' + url.substr(url.rfind('/') + 1) + "/pay\""), std::string::npos);
    EXPECT_NE(frame.body["data"]["html"].get<std::string>().find(url + "/pay"), std::string::npos);

    // 0 + 25 gives 25, both in the page's answer and in the connection read through the admin API.
    const auto paid = pagePost(url + "/pay?amount=25");
    ASSERT_TRUE(paid);
    EXPECT_EQ(Json::parse(paid->body)["data"]["balance"], 25.0);
    EXPECT_EQ(get("/api/v1/newapi/connection").body["data"]["balance"], 25.0);

    // The forged token keeps its length and beginning and differs just at the end, so a check of
    // the prefix or the length alone would not refuse it.
    const std::string forged = url.substr(0, url.size() - 4) + "ffff";
    EXPECT_EQ(openPage(forged)->status, 404);
    EXPECT_EQ(Json::parse(pagePost(forged + "/pay?amount=5")->body)["error"]["code"], "page_expired");
    EXPECT_EQ(Json::parse(pagePost(url + "/pay?amount=-5")->body)["error"]["code"], "invalid_amount");
    // Neither the forged token nor the negative amount changed the balance: 25 is still what the
    // first payment left.
    EXPECT_EQ(backend().newApiBalance(), 25.0);
}

TEST_F(ModelAccessTest, GiteeAiSubscriptionHasAnExpiryThatRenewalExtends)
{
    start(true);
    const Json connection = get("/api/v1/giteeai/connection").body["data"];
    EXPECT_EQ(connection["connected"], true);
    const Json subscription = get("/api/v1/giteeai/subscription").body["data"];
    EXPECT_EQ(subscription["success"], true);
    // Kept as the base for the renewal check further down, which must extend this moment.
    const std::int64_t expiry = subscription["usage_expired_at"];
    EXPECT_GT(expiry, nowUnix());
    EXPECT_GT(subscription["remaining_seconds"].get<std::int64_t>(), 0);

    const auto frame = get("/api/v1/giteeai/recharge-frame");
    ASSERT_EQ(frame.status, 200);
    EXPECT_EQ(frame.body["data"]["startup_script"], "");
    const std::string url = frame.body["data"]["url"];
    EXPECT_EQ(openPage(url)->status, 200);
    // A token of one provider opens nothing of the other.
    EXPECT_EQ(openPage(std::string(url).replace(url.find("giteeai"), 7, "newapi"))->status, 404);
    // Renewal counts from the old expiry and not from now: 30 days add 30 * 86400 = 2592000
    // seconds to it, so time already paid for is not lost.
    const auto renewed = pagePost(url + "/renew?days=30");
    EXPECT_EQ(Json::parse(renewed->body)["data"]["usage_expired_at"], expiry + 30 * 86400);
    EXPECT_EQ(get("/api/v1/giteeai/subscription").body["data"]["usage_expired_at"], expiry + 30 * 86400);
}

TEST_F(ModelAccessTest, DisconnectedGiteeAiHasNoSubscriptionOrPage)
{
    // Model access stays configured here, which shows that the subscription depends on the
    // connection alone.
    start(true, false);
    EXPECT_EQ(get("/api/v1/giteeai/connection").body["data"]["connected"], false);
    const Json subscription = get("/api/v1/giteeai/subscription").body["data"];
    EXPECT_EQ(subscription["connected"], false);
    // With no subscription the expiry is still present and is 0, so a client can read it as a
    // number in both states.
    EXPECT_EQ(subscription["usage_expired_at"], 0);
    expectError(get("/api/v1/giteeai/recharge-frame"), 409, "giteeai_not_connected");
}

// ---- pending launch ------------------------------------------------------------------------------

class PendingLaunchTest : public ModelAccessTest {
protected:
    // The same options serve both starts, so model access is still unconfigured the second time
    // and the launch has something to wait for.
    void startWithLaunch(const std::string &prompt)
    {
        Options options = defaultOptions();
        options.modelAccessConfigured = false;
        startServer(options); // creates the temporary directory for the project
        options.pendingLaunch = PendingLaunchOptions{makeProject("launched"), prompt};
        startServer(options);
    }
    Json bootstrap() { return get("/api/v1/bootstrap").body["data"]; }
};

TEST_F(PendingLaunchTest, LaunchWaitsForModelAccessThenBecomesASession)
{
    startWithLaunch("build it");
    const Json waiting = bootstrap();
    // This refers into the first answer, which therefore stays a named variable; it is compared
    // with later answers below.
    const Json &launch = waiting["pending_launch"];
    ASSERT_TRUE(launch.is_object()) << waiting.dump();
    EXPECT_TRUE(launch["launch_request_id"].is_string());
    EXPECT_EQ(launch["status"], "waiting_model_access");
    EXPECT_TRUE(launch["project_path"].get<std::string>().ends_with("launched"));
    EXPECT_TRUE(launch["focus"].is_boolean());
    for (const char *time : {"created_at_unix", "updated_at_unix", "expires_at_unix"}) {
        EXPECT_TRUE(launch[time].is_number_integer()) << time;
    }
    // The comparison covers the whole object, so polling may change neither the request id nor the
    // times.
    EXPECT_EQ(bootstrap()["pending_launch"], launch); // still there on every poll
    EXPECT_TRUE(waiting["sessions"].empty());

    // A channel saved by hand has no balance to wait for, so this single save is enough to release
    // the launch.
    post("/api/v1/codex-main-channel", mainChannelSave(true, "https://llm.local", "m"));
    const Json started = bootstrap();
    EXPECT_TRUE(started["pending_launch"].is_null());
    ASSERT_EQ(started["sessions"].size(), 1u);
    EXPECT_EQ(started["sessions"][0]["project_path"], launch["project_path"]);
    const std::string id = started["sessions"][0]["session_id"];
    // The prompt is the text of the session's first event, which shows that the launch also
    // started an execution.
    EXPECT_EQ(backendEvents(id).front()["payload"]["text"], "build it");
}

TEST_F(PendingLaunchTest, WithNewApiTheLaunchAlsoWaitsForAPositiveBalance)
{
    startWithLaunch("");
    // Registration configures the channel but leaves the balance at 0, so the launch moves on from
    // waiting_model_access to waiting_balance instead of starting.
    post("/api/v1/newapi/register-and-configure", registration());
    const Json waiting = bootstrap();
    ASSERT_TRUE(waiting["pending_launch"].is_object());
    EXPECT_EQ(waiting["pending_launch"]["status"], "waiting_balance");

    const std::string url = get("/api/v1/newapi/recharge-frame").body["data"]["url"];
    // Paying 10 makes the balance positive, which was the last condition.
    ASSERT_EQ(pagePost(url + "/pay?amount=10")->status, 200);
    const Json started = bootstrap();
    EXPECT_TRUE(started["pending_launch"].is_null());
    ASSERT_EQ(started["sessions"].size(), 1u);
    EXPECT_TRUE(backendEvents(started["sessions"][0]["session_id"]).empty()); // no prompt: only the session
}

} // namespace
} // namespace devserver::testing
