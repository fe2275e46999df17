/*
 * Drives MaltroveAppState through sign-in over real HTTP and checks what it publishes afterwards:
 * the address and key fields, the error text, the bootstrap info, the client and the opened
 * session. The SignInTest fixture scripts a backend with two sessions; startWith goes in through
 * the environment variables and start(), connectWith through the two text fields and connect().
 * Both wait for the attempt to end, so assertions see a settled state. The SignInAgain tests sign
 * in twice on one controller and use latches to hold answers of the first sign-in back until the
 * second is done.
 */
#include "controller/maltrove_app_state.h"
#include "controller_test_access.h"

#include "controller_backends.h"
#include "environment_guard.h"
#include "model_access_answers.h"
#include "run_task.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

using testsupport::runTask;
using testsupport::runUntil;
using testsupport::ScriptedResponse;
using testsupport::ScriptedServer;

namespace {

using controllertest::bootstrapJson;
using controllertest::sessionJson;

class SignInTest : public testing::Test {
protected:
    void SetUp() override
    {
        // "b" is listed before "a" on purpose: a controller that sorted by id would open the wrong
        // session.
        server.respondOk("GET", "/api/v1/bootstrap", bootstrapJson(Json::array({sessionJson("b"), sessionJson("a")})));
        // Signing in opens the first session.
        server.respondOk("GET", "/api/v1/sessions/b", sessionJson("b"));
        server.respondOk("GET", "/api/v1/sessions/b/events",
                         Json{{"items", Json::array()},
                              {"last_seq", 0},
                              {"has_more", false},
                              {"session_status", "ready"},
                              {"execution_status", "idle"}});
        model_access_answers::answerModelAccessReads(server);
    }

    // Starts the controller with the given environment and waits until the start-up attempt has ended.
    void startWith(std::optional<QByteArray> baseUrl, std::optional<QByteArray> adminKey)
    {
        // Both guards are locals of this function, so the variables stay in force through start()
        // and the wait after it.
        EnvironmentGuard base("MALTROVE_BASE_URL", std::move(baseUrl));
        EnvironmentGuard key("MALTROVE_ADMIN_KEY", std::move(adminKey));
        // Connected before start() so that no change signal of the start-up is missed. The flag is
        // set as soon as one signal finds the controller neither connecting nor signed in, and
        // nothing resets it, so even a short appearance of the sign-in screen is caught.
        QObject::connect(&state, &MaltroveAppState::changed, [this] {
            if (!state.connecting() && !state.bootstrapInfo())
                signInScreenShown = true;
        });
        state.start();
        // A fatal assertion leaves only this helper, not the calling test, and it needs a function
        // returning void; connectWith returns a value and therefore uses EXPECT.
        ASSERT_TRUE(runUntil([this] { return !state.connecting(); }));
    }

    // Signs in the way the form does and returns the error text, or an empty string when there is
    // none, so comparing the result with QString() checks for success.
    QString connectWith(const QString &baseUrl, const QString &key)
    {
        state.baseUrlController()->setText(baseUrl);
        state.adminKeyController()->setText(key);
        runTask(state.connect());
        EXPECT_FALSE(state.connecting());
        return state.errorMessage().value_or(QString());
    }

    QByteArray serverUrl() const { return server.baseUrl().toString().toUtf8(); }

    // Declared before the controller and therefore destroyed after it, so the controller never
    // outlives the server it talks to.
    ScriptedServer server;
    MaltroveAppState state;
    // Written by the lambda in startWith; it says nothing in tests that sign in through
    // connectWith.
    bool signInScreenShown = false;
};

TEST_F(SignInTest, WithoutAKeyStartUpEndsOnTheSignInScreenWithTheAddressFilledIn)
{
    struct Case {
        std::optional<QByteArray> baseUrl;
        std::optional<QByteArray> key;
        const char *shownAddress;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "http://127.0.0.1:8888/"},
        {QByteArray("  "), QByteArray("   "), "http://127.0.0.1:8888/"},
        {QByteArray(" http://backend.test:9000 "), std::nullopt, "http://backend.test:9000/"},
        {QByteArray("http://backend.test:9000/prefix"), QByteArray(""), "http://backend.test:9000/prefix/"},
    };
    for (const Case &c : cases) {
        // A new controller for each case, so that the field text of one case cannot satisfy the
        // next.
        MaltroveAppState fresh;
        EnvironmentGuard base("MALTROVE_BASE_URL", c.baseUrl);
        EnvironmentGuard key("MALTROVE_ADMIN_KEY", c.key);
        fresh.start();
        ASSERT_TRUE(runUntil([&] { return !fresh.connecting(); }));
        EXPECT_EQ(fresh.baseUrlController()->text(), QString::fromLatin1(c.shownAddress));
        EXPECT_FALSE(fresh.errorMessage().has_value());
        EXPECT_FALSE(fresh.bootstrapInfo().has_value());
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SignInTest, WithBothVariablesItSignsInWithoutShowingTheSignInScreen)
{
    // The spaces around the key must be gone both in the client and in the header that is sent,
    // which has to read "Bearer secret".
    startWith(serverUrl(), QByteArray(" secret "));

    ASSERT_TRUE(state.bootstrapInfo().has_value());
    EXPECT_FALSE(signInScreenShown);
    EXPECT_FALSE(state.errorMessage().has_value());
    ASSERT_TRUE(state.client());
    EXPECT_EQ(state.client()->adminKey(), u"secret");
    ASSERT_EQ(state.sessions()->size(), 2u);
    EXPECT_EQ(state.sessions()->at(0).sessionId, u"b"); // backend order, not re-sorted
    // startWith waits only for connecting() to clear, while opening "b" sends requests of its own.
    // Waiting for busy() alone could succeed before the opening has begun, hence the check for the
    // event request as well.
    ASSERT_TRUE(runUntil([this] { return !server.requestsTo("/api/v1/sessions/b/events").empty() && !state.busy(); }));
    ASSERT_TRUE(state.activeSession().has_value());
    EXPECT_EQ(state.activeSession()->sessionId, u"b");
    EXPECT_EQ(state.workspaceLayout().tileSessionIds[0], u"b");
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer secret");
}

// Read as a URL, "localhost:8888" has the scheme "localhost" and no host. It parses, so the field
// still shows it with the added slash, but nothing may be sent.
TEST_F(SignInTest, AnAddressWithoutHostFromTheEnvironmentEndsOnTheSignInScreen)
{
    startWith(QByteArray("localhost:8888"), QByteArray("secret"));
    EXPECT_EQ(state.errorMessage(), QStringLiteral("后端地址格式不正确"));
    EXPECT_FALSE(state.bootstrapInfo().has_value());
    EXPECT_EQ(state.baseUrlController()->text(), u"localhost:8888/");
    EXPECT_TRUE(server.requests().empty());
}

// The open bracket makes the address unparsable. The field then keeps the trimmed input without an
// added slash, and the key is filled in too, so the user can correct the one and keep the other.
TEST_F(SignInTest, AnUnparsableAddressFromTheEnvironmentStaysInTheFieldNextToItsError)
{
    startWith(QByteArray(" http://[::1 "), QByteArray("secret"));
    EXPECT_EQ(state.baseUrlController()->text(), u"http://[::1");
    EXPECT_EQ(state.adminKeyController()->text(), u"secret");
    EXPECT_EQ(state.errorMessage(), QStringLiteral("后端地址格式不正确"));
    EXPECT_FALSE(state.bootstrapInfo().has_value());
}

TEST_F(SignInTest, EveryFailureOfTheSignInShowsItsText)
{
    const QString serverAddress = server.baseUrl().toString();
    struct Case {
        const char *name;
        QString baseUrl;
        QString key;
        // Left empty when the case needs no special answer. A script is not undone after its case,
        // so each case that sends a request brings its own bootstrap answer.
        std::function<void(ScriptedServer &)> script;
        const char *expected;
        // Whether a request must reach the scripted server. It is false for the unreachable
        // address too, since that one points at another port.
        bool sends;
    };
    // The second case has a bad address and an empty key and expects the address text: the address
    // is judged before the key. A refusal shows the backend's own message, while an answer that
    // cannot be understood gives the general connection text.
    const Case cases[] = {
        {"empty address", QString(), QStringLiteral("k"), {}, "后端地址格式不正确", false},
        {"scheme without host", QStringLiteral("localhost:8888"), QString(), {}, "后端地址格式不正确", false},
        {"no scheme", QStringLiteral("127.0.0.1"), QStringLiteral("k"), {}, "后端地址格式不正确", false},
        {"not HTTP", QStringLiteral("ftp://127.0.0.1/"), QStringLiteral("k"), {}, "后端地址格式不正确", false},
        {"blank key", serverAddress, QStringLiteral("   "), {}, "请输入 admin key", false},
        {"backend refuses", serverAddress, QStringLiteral("wrong"),
         [](ScriptedServer &s) { s.respondError("GET", "/api/v1/bootstrap", 401, "unauthorized", "admin key 不正确"); },
         "admin key 不正确", true},
        {"html body", serverAddress, QStringLiteral("k"),
         [](ScriptedServer &s) {
             s.respond("GET", "/api/v1/bootstrap",
                       ScriptedResponse{.status = 502, .contentType = "text/html", .body = "<html/>"});
         },
         "无法连接 Maltrove 后端", true},
        {"optional text of the wrong type", serverAddress, QStringLiteral("k"),
         [](ScriptedServer &s) {
             Json session = sessionJson("a");
             // One field of the wrong type in one session fails the whole sign-in; the session is
             // not skipped.
             session["title"] = 5;
             s.respondOk("GET", "/api/v1/bootstrap", bootstrapJson(Json::array({session})));
         },
         "无法连接 Maltrove 后端", true},
        {"session list not an array", serverAddress, QStringLiteral("k"),
         [](ScriptedServer &s) {
             // A null list is an error, not an empty list, and has its own text.
             s.respondOk("GET", "/api/v1/bootstrap", Json{{"sessions", nullptr}});
         },
         "Maltrove 返回的启动会话列表格式不正确", true},
        {"unreachable",
         QStringLiteral("http://127.0.0.1:%1/").arg(ScriptedServer::unusedPort()),
         QStringLiteral("k"),
         {},
         "无法连接 Maltrove 后端",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the requests of earlier cases would count in the last check of the loop.
        server.clearRequests();
        if (c.script)
            c.script(server);
        EXPECT_EQ(connectWith(c.baseUrl, c.key), QString::fromUtf8(c.expected));
        EXPECT_FALSE(state.bootstrapInfo().has_value());
        EXPECT_FALSE(state.client());
        EXPECT_EQ(!server.requests().empty(), c.sends);
    }
}

TEST_F(SignInTest, ASecondSignInReplacesAndClosesTheFirstClient)
{
    EXPECT_EQ(connectWith(server.baseUrl().toString(), QStringLiteral("k")), QString());
    // Keeps hold of the old client, so it can be compared and asked once state.client() gives the
    // new one.
    const auto first = state.client();
    EXPECT_EQ(connectWith(server.baseUrl().toString(), QStringLiteral("k")), QString());
    EXPECT_NE(state.client(), first);
    EXPECT_TRUE(first->isClosed());
    EXPECT_FALSE(state.client()->isClosed());
}

// An empty list is still a successful sign-in: the bootstrap info is there, only no session
// becomes active.
TEST_F(SignInTest, AnEmptySessionListOpensNothing)
{
    server.respondOk("GET", "/api/v1/bootstrap", bootstrapJson(Json::array()));
    EXPECT_EQ(connectWith(server.baseUrl().toString(), QStringLiteral("k")), QString());
    EXPECT_TRUE(state.bootstrapInfo().has_value());
    EXPECT_FALSE(state.activeSession().has_value());
}

TEST_F(SignInTest, ASignInFinishingAfterTeardownChangesNothing)
{
    const auto answer = std::make_shared<testsupport::Latch>();
    server.respond("GET", "/api/v1/bootstrap",
                   ScriptedResponse{.body = testsupport::okEnvelope(bootstrapJson(Json::array())), .latch = answer});
    state.baseUrlController()->setText(server.baseUrl().toString());
    state.adminKeyController()->setText(QStringLiteral("k"));
    auto signIn = state.connect();
    // The request has to be at the server before teardown(), so that the teardown falls between
    // request and answer.
    ASSERT_TRUE(runUntil([&] { return !server.requests().empty(); }));
    state.teardown();
    answer->open();
    // Runs the sign-in to its end, so anything it would still write has been written before the
    // checks.
    runTask(std::move(signIn));
    EXPECT_FALSE(state.bootstrapInfo().has_value());
    EXPECT_FALSE(state.client());
}

TEST(SignInAgain, ClosesTheOldStreamsAndStartsTheSessionsAfresh)
{
    using namespace controllertest;
    ScriptedBackend backend;
    backend.putSession(sessionJson("live", "running"));
    // The first sign-in's stream would bring an event late, into the second sign-in's fresh record: the
    // server sends it only once the second sign-in is done.
    testsupport::ScriptedResponse lateEvent = streamOf({":\n\n", sseEvent(eventJson("live", 7))});
    lateEvent.latch = std::make_shared<testsupport::Latch>();
    // Chunks count from 0: the SSE comment goes out at once and opens the stream, the event with
    // seq 7 waits for the latch.
    lateEvent.latchBeforeChunk = 1;
    backend.queueStream("live", lateEvent);
    MaltroveAppState state;
    backend.signIn(state);
    // The first sign-in must have a live stream, otherwise the second has nothing to close.
    ASSERT_TRUE(arrange(state).runtimeFor(QStringLiteral("live")).subscription);
    arrange(state).runtimeFor(QStringLiteral("live")).draftPrompt = QStringLiteral("draft");

    backend.signIn(state);
    lateEvent.latch->open();
    // Waits until the server has got past the latch; without it the checks could run before the
    // late event had any chance to arrive.
    ASSERT_TRUE(runUntil([&] { return lateEvent.latch->passed(); }));
    testsupport::runFor(50ms); // what an open connection would have delivered by now
    // Only the draft comes back, the backend being the same; the events are read afresh.
    EXPECT_EQ(arrange(state).runtimeFor(QStringLiteral("live")).draftPrompt, u"draft");
    EXPECT_TRUE(state.eventsForSession(QStringLiteral("live"))->empty());
    // Both sign-ins read from 0, so the second did not carry on from the first one's position.
    EXPECT_EQ(backend.eventPageAfters("live"), (std::vector<qint64>{0, 0}));
    EXPECT_EQ(backend.streamAfters("live").size(), 2u);
    release(state);
}

// What the first sign-in still had running when the second one closed its client ends quietly: its
// failures are not the new backend's errors.
TEST(SignInAgain, WorkOfTheFirstSignInCutShortByTheSecondShowsNoError)
{
    using namespace controllertest;
    ScriptedBackend backend;
    backend.putSession(sessionJson("live", "running"));
    // The opening's page, then the catch-up's, which the backend holds until the test is done.
    const auto heldPage = std::make_shared<testsupport::Latch>();
    backend.queueEventsPage("live", {}, 0);
    backend.queueEventsPage("live", {}, 0, heldPage);
    // The stream breaks at once, which starts the catch-up.
    backend.queueStream("live", streamOf({":\n\n"}, true));
    const auto heldRead = std::make_shared<testsupport::Latch>();
    backend.server.respond(
        "GET", "/api/v1/sessions/slow",
        testsupport::ScriptedResponse{.body = testsupport::okEnvelope(sessionJson("slow")), .latch = heldRead});
    MaltroveAppState state;
    backend.signIn(state);
    // The second page request is the catch-up's, so that read is now in flight and held.
    ASSERT_TRUE(runUntil([&] { return backend.eventPageAfters("live").size() == 2; }));
    QCoro::Task<> opening = state.openSession(QStringLiteral("slow"));
    ASSERT_TRUE(runUntil([&] { return !backend.server.requestsTo("/api/v1/sessions/slow").empty(); }));

    // The second sign-in lists nothing, so nothing of its own clears the error line.
    backend.unlist("live");
    backend.signIn(state);
    // The latch for this read is still closed, so the opening can end only because the second
    // sign-in closed its client. It has to end without throwing.
    runTask(std::move(opening));
    heldPage->open();
    heldRead->open();

    EXPECT_EQ(state.errorMessage(), std::nullopt);
    // The interrupted opening must also give back the busy state.
    EXPECT_FALSE(state.busy());
    release(state);
}

} // namespace
