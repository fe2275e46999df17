// The model-access part of the sign-in: three reads after the bootstrap, one after another, and their
// installation together with the bootstrap answer.
#include "controller/maltrove_app_state.h"
#include "controller_test_access.h"

#include "controller_backends.h"
#include "model_access_answers.h"
#include "run_task.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <functional>

using testsupport::runTask;
using testsupport::ScriptedServer;
using namespace model_access_answers;

namespace {

// At namespace scope so that the case lambdas without captures can use it.
const std::string bootstrapPath = "/api/v1/bootstrap";

// Signs in over HTTP against a scripted server. The base URL and the admin key are set through the
// state's text controllers, connect() runs the reads, and the server's request log shows how far
// they got. The server is declared first and so outlives the state.
class SignInModelAccessTest : public testing::Test {
protected:
    void SetUp() override
    {
        answerEveryRead();
        state.baseUrlController()->setText(server.baseUrl().toString());
        state.adminKeyController()->setText(QStringLiteral("k"));
    }

    // Scripts a good answer for the sign-in reads and for the subscription follow-up. It is called
    // again before each failing case, to undo the failure scripted by the case before.
    void answerEveryRead()
    {
        server.respondOk("GET", bootstrapPath, controllertest::bootstrapJson(Json::array()));
        answerModelAccessReads(server);
        server.respondOk("GET", "/api/v1/giteeai/subscription", subscriptionJson());
    }

    // Keeps the order of the request log and any repeats, so comparing the result checks order and
    // number together.
    std::vector<std::string> requestedPaths() const
    {
        std::vector<std::string> paths;
        for (const auto &request : server.requests())
            paths.push_back(request.path);
        return paths;
    }

    ScriptedServer server;
    MaltroveAppState state;
};

TEST_F(SignInModelAccessTest, ReadsModelAccessAfterTheBootstrapAndInstallsAllAnswersTogether)
{
    // One entry for each change notice sent while a bootstrap answer is installed: true if the
    // three model-access answers were there too.
    std::vector<bool> installedTogether;
    QObject::connect(&state, &MaltroveAppState::changed, [&] {
        if (state.bootstrapInfo())
            installedTogether.push_back(state.codexMainChannelConfig() && state.giteeAiConnection()
                                        && state.newApiConnection());
    });
    runTask(state.connect());

    // The GiteeAI connection is connected: its subscription is read after the sign-in, as a follow-up.
    ASSERT_TRUE(testsupport::runUntil([&] { return state.giteeAiSubscription().has_value(); }));
    // The exact list also rules out repeated reads and a subscription read that overtakes the
    // sign-in.
    EXPECT_EQ(requestedPaths(),
              (std::vector<std::string>{bootstrapPath, mainChannelPath, giteeAiPath, newApiPath,
                                        "/api/v1/giteeai/subscription"}));
    EXPECT_FALSE(state.errorMessage().has_value());
    ASSERT_TRUE(state.bootstrapInfo().has_value());
    ASSERT_TRUE(state.codexMainChannelConfig().has_value());
    EXPECT_TRUE(state.codexMainChannelConfig()->modelAccessConfigured); // through the CLI sign-in
    EXPECT_EQ(state.codexMainChannelConfig()->maxContextTokens, 200000);
    ASSERT_TRUE(state.giteeAiConnection().has_value());
    EXPECT_TRUE(state.giteeAiConnection()->connected);
    ASSERT_TRUE(state.newApiConnection().has_value());
    EXPECT_EQ(state.newApiConnection()->username, u"op");
    // A missing balance stays absent and is not turned into zero.
    EXPECT_FALSE(state.newApiConnection()->balance.has_value());
    // The notice may come after connect() has finished. Without this wait the loop below could run
    // over an empty list and prove nothing.
    ASSERT_TRUE(testsupport::runUntil([&] { return !installedTogether.empty(); }));
    for (const bool together : installedTogether)
        EXPECT_TRUE(together);
}

TEST_F(SignInModelAccessTest, ANewSignInReplacesTheAnswersAndForgetsTheSubscription)
{
    runTask(state.connect());
    // Planted directly, so there is certainly a subscription to forget, whether or not the first
    // sign-in's follow-up has been answered.
    arrange(state).setGiteeAiSubscription(GiteeAiSubscriptionInfo{.usageExpiredAt = 1});
    Json changed = mainChannelJson();
    changed["model"] = "other";
    server.respondOk("GET", mainChannelPath, changed);
    // The new sign-in's own subscription read is held back: what shows meanwhile is no subscription.
    server.respond("GET", "/api/v1/giteeai/subscription",
                   testsupport::ScriptedResponse{.body = testsupport::okEnvelope(subscriptionJson()),
                                                 .latch = std::make_shared<testsupport::Latch>()});

    // Completes although the subscription answer is held at a latch nobody opens: the sign-in does
    // not wait for its follow-up.
    runTask(state.connect());
    ASSERT_TRUE(state.codexMainChannelConfig().has_value());
    EXPECT_EQ(state.codexMainChannelConfig()->model, u"other");
    EXPECT_FALSE(state.giteeAiSubscription().has_value());
}

// Each read starts only after the one before it answered: a failure stops the sign-in before the next request.
TEST_F(SignInModelAccessTest, AFailingReadStopsTheSignInBeforeTheNextOne)
{
    // The key is present with a null value, which is refused as a wrong format and not read as
    // false.
    Json nullCliAuth = mainChannelJson();
    nullCliAuth["codex_cli_auth_configured"] = nullptr;
    // requestCount includes the failing request itself, so 1 means that nothing was asked after
    // the bootstrap.
    struct Case {
        const char *name;
        std::function<void(ScriptedServer &)> script;
        size_t requestCount;
        const char *expected;
    };
    const Case cases[] = {
        {"bootstrap refused",
         [](ScriptedServer &s) { s.respondError("GET", bootstrapPath, 401, "unauthorized", "admin key 不正确"); }, 1,
         "admin key 不正确"},
        {"main channel with a null flag", [&](ScriptedServer &s) { s.respondOk("GET", mainChannelPath, nullCliAuth); },
         2, "Maltrove 返回字段 codex_cli_auth_configured 格式不正确"},
        {"GiteeAI answer not JSON",
         [](ScriptedServer &s) {
             s.respond("GET", giteeAiPath,
                       testsupport::ScriptedResponse{.status = 502, .contentType = "text/html", .body = "<html/>"});
         },
         3, "无法连接 Maltrove 后端"},
        {"NewAPI status refused",
         [](ScriptedServer &s) { s.respondError("GET", newApiPath, 502, "upstream", "NewAPI 不可用"); }, 4,
         "NewAPI 不可用"},
    };
    const std::vector<std::string> order{bootstrapPath, mainChannelPath, giteeAiPath, newApiPath};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: restore the good answers, empty the request log, and only then script
        // this case's failure over them.
        answerEveryRead();
        server.clearRequests();
        c.script(server);
        // A new state for each case, so nothing installed or shown by an earlier one can affect
        // the checks.
        MaltroveAppState fresh;
        fresh.baseUrlController()->setText(server.baseUrl().toString());
        fresh.adminKeyController()->setText(QStringLiteral("k"));
        runTask(fresh.connect());

        // The first requestCount paths of the full order: with 3, the bootstrap, the main channel
        // and GiteeAI were asked, and NewAPI was not.
        EXPECT_EQ(requestedPaths(), std::vector<std::string>(order.begin(), order.begin() + c.requestCount));
        EXPECT_EQ(fresh.errorMessage(), QString::fromUtf8(c.expected));
        EXPECT_FALSE(fresh.connecting());
        // A failed sign-in leaves no client behind and no partial answers. When NewAPI refuses,
        // the three reads before it had succeeded, and still none of their results is installed.
        EXPECT_FALSE(fresh.client());
        EXPECT_FALSE(fresh.bootstrapInfo().has_value());
        EXPECT_FALSE(fresh.codexMainChannelConfig().has_value());
        EXPECT_FALSE(fresh.giteeAiConnection().has_value());
        EXPECT_FALSE(fresh.newApiConnection().has_value());
    }
}

} // namespace
