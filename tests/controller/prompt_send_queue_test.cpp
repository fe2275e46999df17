// The per-session send queue against a scripted backend: order of sends, corrections, failures and what
// comes back into the input.
#include "api/session_summary.h"
#include "controller/maltrove_app_state.h"
#include "controller_test_access.h"

#include "controller_backends.h"
#include "prompt_test_support.h"
#include "run_task.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using testsupport::RecordedRequest;
using testsupport::runTask;
using testsupport::runUntil;
using testsupport::ScriptedResponse;

namespace {

using controllertest::quickConnectionSettings;
using controllertest::sessionJson;
using prompttest::FakeClipboardReader;

// The bare payload of an accepted execution. respondOk takes it as it is, while a ScriptedResponse
// built by hand needs okEnvelope around it.
Json executionJson(const std::string &sessionId)
{
    return Json{{"session_id", sessionId},        {"execution_id", "e1"}, {"session_status", "ready"},
                {"execution_status", "starting"}, {"last_seq", 1},        {"deduplicated", false}};
}

// The answer to an accepted correction: it names the same execution e1, now running, and a later
// last_seq than executionJson.
Json steerJson(const std::string &sessionId)
{
    return Json{{"session_id", sessionId},
                {"execution_id", "e1"},
                {"execution_status", "running"},
                {"last_seq", 2},
                {"deduplicated", false}};
}

// The tail brings its own leading slash; without one the path is that of the session itself.
std::string sessionPath(const std::string &sessionId, const std::string &tail = "")
{
    return "/api/v1/sessions/" + sessionId + tail;
}

// Runs a real controller against a scripted HTTP server with two idle sessions, s1 being the
// active one. A send returns once its prompt is queued, so tests act while it is under way and
// then wait for the queue to drain before they look at the results.
class PromptSendQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.setConnectionSettings(controllertest::quickConnectionSettings());
        // The client is put in directly instead of through a sign-in, so the recorded traffic
        // holds nothing but what the test itself causes.
        arrange(state).setClient(std::make_shared<MaltroveApiClient>(server.baseUrl(), QStringLiteral("key")));
        for (const std::string id : {"s1", "s2"}) {
            // The refresh after a send finds the session idle, so no live stream is attached.
            server.respondOk("GET", sessionPath(id), sessionJson(id, "completed"));
            // No items and has_more false: the refresh is done after one read of the events.
            server.respondOk("GET", sessionPath(id, "/events"),
                             Json{{"items", Json::array()},
                                  {"last_seq", 0},
                                  {"has_more", false},
                                  {"session_status", "ready"},
                                  {"execution_status", "completed"}});
            server.respondOk("POST", sessionPath(id, "/executions"), executionJson(id));
            server.respondOk("POST", sessionPath(id, "/steers"), steerJson(id));
        }
        // Numbers the uploads from 1, so that a test can tell from a path which upload it belongs
        // to: the first is image-1.png. Just s1 has this route. The byte_len is fixed and does not
        // follow the uploaded bytes.
        server.respondWith("POST", sessionPath("s1", "/attachments/images"), [this](const RecordedRequest &) {
            const int n = ++uploads;
            return ScriptedResponse{
                .body = testsupport::okEnvelope(
                    Json{{"file_name", "image-" + std::to_string(n) + ".png"},
                         {"relative_path", ".maltrove/attachments/image-" + std::to_string(n) + ".png"},
                         {"absolute_path", "/work/s1/.maltrove/attachments/image-" + std::to_string(n) + ".png"},
                         {"byte_len", 3},
                         {"content_type", "image/png"}})};
        });
        // The first entry becomes the active session, here s1.
        listSessions({{"s1", "completed"}, {"s2", "completed"}});
    }

    void TearDown() override { state.teardown(); }

    // Replaces the whole list and activates its first entry, so the list must not be empty. The
    // status given here decides how the next send goes: "running" makes it a correction,
    // "completed" an execution.
    void listSessions(std::vector<std::pair<std::string, std::string>> idAndStatus)
    {
        SessionSummaryList list;
        for (const auto &[id, status] : idAndStatus)
            list.push_back(SessionSummary::fromJson(sessionJson(id, status)));
        arrange(state).setSessions(list);
        arrange(state).setActiveSession(list.front());
    }

    // Answers the route only once the test releases it, so that the test can act while the send waits.
    void holdUntilReleased(const std::string &method, const std::string &path, ScriptedResponse answer)
    {
        // The answer is captured by value because the handler runs after this call has returned.
        server.respondWith(method, path, [this, answer](const RecordedRequest &) {
            // Waits at most 6000 × 5 ms = 30 s, so a test that fails before it sets `released`
            // does not block the server for good. Once the flag is set, later requests to a held
            // route are answered without waiting.
            for (int i = 0; i < 6000 && !released; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return answer;
        });
    }

    // Replaces whatever the input holds; it does not append.
    void type(const QString &sessionId, const QString &text)
    {
        state.promptControllerForSession(sessionId)->setText(text);
    }

    // Returns when the prompt has been taken from the input, not when it has been posted. Use
    // waitUntilDrained before checking what the server received.
    void send(const QString &sessionId, const QString &text)
    {
        type(sessionId, text);
        runTask(state.sendPromptForSession(sessionId));
    }

    // Puts the image on the fake clipboard and pastes it, which leaves it pending for the session
    // until the next send takes it along.
    void paste(const QString &sessionId, const QByteArray &bytes)
    {
        clipboard->images.push_back(ChatClipboardImage{bytes, QStringLiteral("image/png")});
        ASSERT_TRUE(runTask(state.pastePromptImageForSession(sessionId)));
    }

    // Both parts are needed: the prompt being sent has already left the queue, so an empty queue
    // alone would miss it. Sending also covers the refresh that follows the post.
    bool drained(const QString &sessionId) const
    {
        return !state.isSendingPrompt(sessionId) && !state.promptQueue(sessionId);
    }

    // A timeout ends this helper but not the calling test, whose later checks still run.
    void waitUntilDrained(const QString &sessionId)
    {
        ASSERT_TRUE(runUntil([&] { return drained(sessionId); }));
    }

    // "METHOD path" of every request, in arrival order.
    std::vector<std::string> traffic() const
    {
        std::vector<std::string> lines;
        for (const RecordedRequest &request : server.requests())
            lines.push_back(request.method + " " + request.path);
        return lines;
    }

    // The prompt bodies posted to `path`, in order.
    std::vector<Json> promptBodies(const std::string &path) const
    {
        // The path must match exactly, so a session's own path does not pick up its events or
        // steers. A body that is not JSON throws.
        std::vector<Json> bodies;
        for (const RecordedRequest &request : server.requestsTo(path))
            bodies.push_back(Json::parse(request.body));
        return bodies;
    }

    // The prompt texts posted to `path`, in order.
    std::vector<std::string> promptsPostedTo(const std::string &path) const
    {
        std::vector<std::string> prompts;
        for (const Json &body : promptBodies(path))
            prompts.push_back(body["prompt"]);
        return prompts;
    }

    std::vector<QString> pendingIds(const QString &sessionId) const { return prompttest::pendingIds(state, sessionId); }

    // Declared before the state, so the server outlives the controller that talks to it.
    testsupport::ScriptedServer server;
    // Atomic, like `released`, because the route handlers run while the test thread goes on.
    std::atomic<int> uploads{0};
    std::atomic<bool> released{false};
    // Shared with the state, which is constructed after it, so that images added by paste() are
    // seen by the controller.
    std::shared_ptr<FakeClipboardReader> clipboard = std::make_shared<FakeClipboardReader>();
    MaltroveAppState state{ControllerServices{.clipboardReader = clipboard}};
};

TEST_F(PromptSendQueueTest, TwoQuickSendsOnAnIdleSessionGoAsAnExecutionThenACorrection)
{
    // The spaces around the text are dropped on the way: the posted prompt is "first".
    send(QStringLiteral("s1"), QStringLiteral("  first  "));
    send(QStringLiteral("s1"), QStringLiteral("second"));

    // Both left the input at once; the second waits behind the first and is marked as a correction.
    EXPECT_EQ(state.promptControllerForSession(QStringLiteral("s1"))->text(), QString());
    // One entry, not two: the first prompt is already being sent and no longer counts as queued.
    ASSERT_EQ(state.promptQueue(QStringLiteral("s1"))->size(), 1u);
    EXPECT_TRUE(state.promptQueue(QStringLiteral("s1"))->front().asCorrection);

    waitUntilDrained(QStringLiteral("s1"));
    // Each prompt is posted and its session refreshed before the next one goes out. The first
    // refresh reports the session idle, yet the second prompt still goes to the steers route,
    // because its kind was settled when it was queued.
    const std::vector<std::string> expected = {
        "POST /api/v1/sessions/s1/executions", "GET /api/v1/sessions/s1", "GET /api/v1/sessions/s1/events",
        "POST /api/v1/sessions/s1/steers",     "GET /api/v1/sessions/s1", "GET /api/v1/sessions/s1/events",
    };
    EXPECT_EQ(traffic(), expected);

    ASSERT_EQ(promptsPostedTo(sessionPath("s1", "/executions")), std::vector<std::string>{"first"});
    ASSERT_EQ(promptsPostedTo(sessionPath("s1", "/steers")), std::vector<std::string>{"second"});
    const Json execution = promptBodies(sessionPath("s1", "/executions")).front();
    EXPECT_EQ(execution["request_id"].get<std::string>().size(), 22u);
    // Different prompts need different request ids, or the backend would take the second for a
    // repeat of the first.
    EXPECT_NE(execution["request_id"], promptBodies(sessionPath("s1", "/steers")).front()["request_id"]);
    // Without images the key is left out altogether instead of being sent as an empty list.
    EXPECT_FALSE(execution.contains("attachments"));
    EXPECT_FALSE(state.errorMessage().has_value());
}

// Each round sends the same correction and lets it fail in another way. Known codes have their own
// text, an unknown code shows the backend's message, and a cut connection says that the delivery
// is uncertain.
TEST_F(PromptSendQueueTest, AFailedSendShowsTheTextOfItsCode)
{
    struct Case {
        const char *name;
        std::string code; // empty: the connection is cut instead of an answer
        QString expected;
    };
    const Case cases[] = {
        {"not running", "execution_not_running",
         QStringLiteral("当前任务已经结束，这条更正没有发送。可以直接作为新输入重新发送。")},
        {"turn not started", "execution_turn_not_started",
         QStringLiteral("当前任务还没进入可更正阶段，请稍后再发送。")},
        {"not steerable", "execution_not_steerable",
         QStringLiteral("当前 Codex turn 不支持运行中更正，请等待任务完成后再发送。")},
        {"stopping", "execution_stopping", QStringLiteral("当前任务正在停止，这条更正没有发送。")},
        {"changed", "execution_changed", QStringLiteral("当前运行任务已经变化，请刷新后重试。")},
        {"other code", "busy_backend", QStringLiteral("后端的原话")},
        // Posted again with the same request id until the attempts are used up: it may have arrived.
        {"no answer", "", QStringLiteral("无法确认这条输入是否已送达（连接中断）。原样再次发送不会重复执行。")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The session runs, so the text goes as a correction.
        listSessions({{"s1", "running"}});
        if (c.code.empty())
            server.cutConnection("POST", sessionPath("s1", "/steers"));
        else
            server.respondError("POST", sessionPath("s1", "/steers"), 409, c.code, "后端的原话");
        // Forgets the previous round's requests, so that the count of refreshes below belongs to
        // this case alone.
        server.clearRequests();

        send(QStringLiteral("s1"), QStringLiteral("fix"));
        waitUntilDrained(QStringLiteral("s1"));

        EXPECT_EQ(state.errorMessage(), c.expected);
        // The text is back in the input and in the draft, so it can be sent again without
        // retyping.
        EXPECT_EQ(state.promptControllerForSession(QStringLiteral("s1"))->text(), QStringLiteral("fix"));
        EXPECT_EQ(arrange(state).runtimeFor(QStringLiteral("s1")).draftPrompt, QStringLiteral("fix"));
        // The failure is followed by one refresh of the session, which found it idle.
        EXPECT_EQ(server.requestsTo(sessionPath("s1")).size(), 1u);
        EXPECT_FALSE(state.sessions()->front().hasRunningExecution());
        state.promptControllerForSession(QStringLiteral("s1"))->clear();
    }
}

// A refusal is a definite answer, so the text is free to go out as another kind of prompt. After a
// lost answer it is not, as the test of the unchanged prompt further down shows.
TEST_F(PromptSendQueueTest, ARefusedCorrectionIsSentAgainAsANewExecution)
{
    listSessions({{"s1", "running"}});
    server.respondError("POST", sessionPath("s1", "/steers"), 409, "execution_not_running", "不在运行");
    send(QStringLiteral("s1"), QStringLiteral("fix this"));
    waitUntilDrained(QStringLiteral("s1"));
    ASSERT_EQ(state.promptControllerForSession(QStringLiteral("s1"))->text(), QStringLiteral("fix this"));

    // The refresh after the failure saw the session idle: the same text now starts an execution.
    runTask(state.sendPromptForSession(QStringLiteral("s1")));
    waitUntilDrained(QStringLiteral("s1"));
    EXPECT_EQ(promptsPostedTo(sessionPath("s1", "/executions")), std::vector<std::string>{"fix this"});
    // Still the one refused post: the second press of send did not try a correction again.
    EXPECT_EQ(server.requestsTo(sessionPath("s1", "/steers")).size(), 1u);
    EXPECT_FALSE(state.errorMessage().has_value());
}

// Once the backend took the prompt it is sent, whatever happens to the view of it afterwards: it never
// comes back into the input, where the next press of send would run it a second time.
TEST_F(PromptSendQueueTest, ASentPromptStaysSentWhenTheRefreshAfterItFails)
{
    // Just the first read of the session fails; later reads get the normal answer from SetUp. The
    // body names no error, so the message below carries a general text in its brackets.
    server.respondOnce("GET", sessionPath("s1"), ScriptedResponse{.status = 502, .body = R"({"ok": false})"});
    send(QStringLiteral("s1"), QStringLiteral("run once"));
    waitUntilDrained(QStringLiteral("s1"));

    EXPECT_EQ(promptsPostedTo(sessionPath("s1", "/executions")), std::vector<std::string>{"run once"});
    // An empty input and an empty draft show that a failed refresh is not treated as a failed
    // send.
    EXPECT_EQ(state.promptControllerForSession(QStringLiteral("s1"))->text(), QString());
    EXPECT_EQ(arrange(state).runtimeFor(QStringLiteral("s1")).draftPrompt, QString());
    EXPECT_EQ(state.errorMessage(),
              QStringLiteral("输入已发送，但刷新会话失败（Maltrove 请求失败），正在重新读取"));
    // The session is read again by the catch-up, which reads its events too.
    ASSERT_TRUE(runUntil([&] {
        // The first request is the failed refresh, the second the catch-up's. The flag is checked
        // too, because the catch-up is still busy after its read of the session.
        return server.requestsTo(sessionPath("s1")).size() == 2
            && !arrange(state).runtimeFor(QStringLiteral("s1")).repairInProgress;
    }));
    EXPECT_FALSE(server.requestsTo(sessionPath("s1", "/events")).empty());
}

// The backend took the prompt but its answer was lost: posted again under the same request id, which the
// backend answers with its first answer instead of running the prompt again.
TEST_F(PromptSendQueueTest, APostWhoseAnswerIsLostIsPostedAgainUnderItsRequestId)
{
    // Lost twice: the network layer resends a request whose connection closed once by itself, so the
    // second loss is what the client's own posting again has to get past.
    server.respondOnce("POST", sessionPath("s1", "/executions"), ScriptedResponse{.loseAnswer = true}, 2);
    send(QStringLiteral("s1"), QStringLiteral("run once"));
    waitUntilDrained(QStringLiteral("s1"));

    const std::vector<Json> posts = promptBodies(sessionPath("s1", "/executions"));
    // Two lost posts and the one that was answered.
    ASSERT_EQ(posts.size(), 3u);
    // A differing id here would make the backend run the prompt more than once.
    for (const Json &post : posts)
        EXPECT_EQ(post["request_id"], posts.front()["request_id"]);
    EXPECT_EQ(state.promptControllerForSession(QStringLiteral("s1"))->text(), QString());
    EXPECT_FALSE(state.errorMessage().has_value());
}

TEST_F(PromptSendQueueTest, APromptSentAgainUnchangedAfterItsPostsGotNoAnswerKeepsItsRequestAndKind)
{
    listSessions({{"s1", "running"}});
    // Every post loses its answer until the route is scripted anew below, so the client uses up
    // all its attempts.
    server.respond("POST", sessionPath("s1", "/steers"), ScriptedResponse{.loseAnswer = true});
    send(QStringLiteral("s1"), QStringLiteral("fix"));
    waitUntilDrained(QStringLiteral("s1"));
    // Each post at least once; the network layer may have resent some on its own.
    const std::size_t lost = server.requestsTo(sessionPath("s1", "/steers")).size();
    // A lower bound, as the number of resends by the network layer is not fixed; the later check
    // counts on from the number seen here.
    ASSERT_GE(lost, std::size_t(quickConnectionSettings().promptPostAttempts));
    ASSERT_EQ(state.promptControllerForSession(QStringLiteral("s1"))->text(), QStringLiteral("fix"));

    // The backend answers again. The refresh after the failure found the session idle, but the prompt
    // goes as the correction it was, so that the backend recognises it.
    server.respondOk("POST", sessionPath("s1", "/steers"), steerJson("s1"));
    // Sends what the failure put back into the input, without typing it again, so the controller
    // can treat it as the same prompt.
    runTask(state.sendPromptForSession(QStringLiteral("s1")));
    waitUntilDrained(QStringLiteral("s1"));
    const std::vector<Json> steers = promptBodies(sessionPath("s1", "/steers"));
    // Exactly one post more, carrying the id of the lost ones.
    ASSERT_EQ(steers.size(), lost + 1);
    for (const Json &steer : steers)
        EXPECT_EQ(steer["request_id"], steers.front()["request_id"]);
    EXPECT_TRUE(server.requestsTo(sessionPath("s1", "/executions")).empty());

    // Anything else is a new prompt.
    send(QStringLiteral("s1"), QStringLiteral("fix"));
    waitUntilDrained(QStringLiteral("s1"));
    const std::vector<Json> executions = promptBodies(sessionPath("s1", "/executions"));
    ASSERT_EQ(executions.size(), 1u);
    EXPECT_NE(executions.front()["request_id"], steers.front()["request_id"]);
}

TEST_F(PromptSendQueueTest, AFailingPromptBringsBackEverythingQueuedBehindItAheadOfLaterPastes)
{
    // The first prompt stays unanswered while the others are queued behind it, and then fails with
    // a 500.
    holdUntilReleased("POST", sessionPath("s1", "/executions"),
                      ScriptedResponse{.status = 500, .body = testsupport::errorEnvelope("internal", "服务器出错")});

    // The pastes are numbered in order: clipboard-0 goes with A, clipboard-1 with the blank
    // prompt, clipboard-2 with C, and clipboard-3 is not sent at all.
    paste(QStringLiteral("s1"), "a");
    send(QStringLiteral("s1"), QStringLiteral("A"));
    send(QStringLiteral("s1"), QStringLiteral("B"));
    paste(QStringLiteral("s1"), "image alone");
    send(QStringLiteral("s1"), QStringLiteral("   "));
    paste(QStringLiteral("s1"), "c");
    send(QStringLiteral("s1"), QStringLiteral("C"));
    paste(QStringLiteral("s1"), "pasted while sending");
    // B, the image alone and C wait; A is being sent and is not counted.
    ASSERT_EQ(state.promptQueue(QStringLiteral("s1"))->size(), 3u);

    released = true;
    waitUntilDrained(QStringLiteral("s1"));

    EXPECT_EQ(state.errorMessage(), QStringLiteral("服务器出错"));
    // The texts return in the order of sending with an empty line between them. The blank prompt
    // adds neither text nor a second gap between B and C.
    EXPECT_EQ(state.promptControllerForSession(QStringLiteral("s1"))->text(), QStringLiteral("A\n\nB\n\nC"));
    EXPECT_EQ(arrange(state).runtimeFor(QStringLiteral("s1")).draftPrompt, QStringLiteral("A\n\nB\n\nC"));
    const std::vector<QString> expectedIds = {QStringLiteral("clipboard-0"), QStringLiteral("clipboard-1"),
                                              QStringLiteral("clipboard-2"), QStringLiteral("clipboard-3")};
    // Images of the returned prompts come first and the later paste last, so the order is the one
    // in which they were pasted.
    EXPECT_EQ(pendingIds(QStringLiteral("s1")), expectedIds);
    // A's image had been uploaded, but its bytes come back with the prompt all the same.
    EXPECT_EQ(state.pendingChatImagesForSession(QStringLiteral("s1"))->front().bytes, QByteArray("a"));
    // Nothing after the failing prompt was sent; its one image had been uploaded.
    EXPECT_EQ(server.requestsTo(sessionPath("s1", "/steers")).size(), 0u);
    EXPECT_EQ(uploads, 1);
}

// The text is typed after the send has emptied the input and before the failure arrives, so the
// returning prompt finds the input in use.
TEST_F(PromptSendQueueTest, TextTypedDuringAFailingSendStaysInTheInput)
{
    holdUntilReleased("POST", sessionPath("s1", "/executions"),
                      ScriptedResponse{.status = 500, .body = testsupport::errorEnvelope("internal", "服务器出错")});
    send(QStringLiteral("s1"), QStringLiteral("A"));
    type(QStringLiteral("s1"), QStringLiteral("written meanwhile"));

    released = true;
    waitUntilDrained(QStringLiteral("s1"));

    // The failed prompt goes ahead of the new text, so neither is lost.
    EXPECT_EQ(state.promptControllerForSession(QStringLiteral("s1"))->text(), QStringLiteral("A\n\nwritten meanwhile"));
    EXPECT_EQ(arrange(state).runtimeFor(QStringLiteral("s1")).draftPrompt, QStringLiteral("A\n\nwritten meanwhile"));
}

TEST_F(PromptSendQueueTest, APromptSentWhileTheFailureIsRefreshedIsStillSent)
{
    // Running, so the first send goes as a correction and can be refused with execution_changed.
    listSessions({{"s1", "running"}});
    server.respondError("POST", sessionPath("s1", "/steers"), 409, "execution_changed", "已变化");
    holdUntilReleased("GET", sessionPath("s1"),
                      ScriptedResponse{.body = testsupport::okEnvelope(sessionJson("s1", "completed"))});
    send(QStringLiteral("s1"), QStringLiteral("A"));
    // The refresh request shows that the failure has been dealt with: the text is already back in
    // the input while the refresh is still held.
    ASSERT_TRUE(runUntil([&] { return !server.requestsTo(sessionPath("s1")).empty(); }));
    ASSERT_EQ(state.promptControllerForSession(QStringLiteral("s1"))->text(), QStringLiteral("A"));

    // Sent again while the drain still waits for the refresh after A's failure.
    server.respondOk("POST", sessionPath("s1", "/steers"), steerJson("s1"));
    runTask(state.sendPromptForSession(QStringLiteral("s1")));
    released = true;
    waitUntilDrained(QStringLiteral("s1"));

    // Both went as corrections. The second was queued while the held refresh had not yet reported
    // the session as completed.
    EXPECT_EQ(promptsPostedTo(sessionPath("s1", "/steers")), (std::vector<std::string>{"A", "A"}));
    EXPECT_EQ(state.promptControllerForSession(QStringLiteral("s1"))->text(), QString());
}

TEST_F(PromptSendQueueTest, EachInputSendsToItsOwnSession)
{
    // Stays unsent for now, so the send for s2 has a chance to take the wrong text.
    type(QStringLiteral("s1"), QStringLiteral("for the active session"));
    send(QStringLiteral("s2"), QStringLiteral("for the tile"));
    waitUntilDrained(QStringLiteral("s2"));
    EXPECT_EQ(state.promptControllerForSession(QStringLiteral("s1"))->text(), QStringLiteral("for the active session"));

    // Without a session id the active session is meant, which is s1.
    runTask(state.sendPrompt());
    waitUntilDrained(QStringLiteral("s1"));

    EXPECT_EQ(promptsPostedTo(sessionPath("s2", "/executions")), std::vector<std::string>{"for the tile"});
    EXPECT_EQ(promptsPostedTo(sessionPath("s1", "/executions")), std::vector<std::string>{"for the active session"});
}

TEST_F(PromptSendQueueTest, BlankTextAloneSendsNothingAndAnImageAloneIsSent)
{
    // With no image pending, a blank text is not a prompt: it causes no request and stays in the
    // input exactly as typed.
    send(QStringLiteral("s1"), QStringLiteral(" \n\t "));
    EXPECT_TRUE(drained(QStringLiteral("s1")));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(state.promptControllerForSession(QStringLiteral("s1"))->text(), QStringLiteral(" \n\t "));

    paste(QStringLiteral("s1"), "png");
    // The input still holds the blank text from above; the pending image is what makes this send
    // count.
    runTask(state.sendPromptForSession(QStringLiteral("s1")));
    // The pending images left with the prompt.
    EXPECT_EQ(state.sessionsWithPendingImages(), 0u);
    waitUntilDrained(QStringLiteral("s1"));

    const std::vector<RecordedRequest> uploaded = server.requestsTo(sessionPath("s1", "/attachments/images"));
    ASSERT_EQ(uploaded.size(), 1u);
    // The image travels as its raw bytes under its own content type, not wrapped in JSON.
    EXPECT_EQ(uploaded[0].body, "png");
    EXPECT_EQ(uploaded[0].header("Content-Type"), "image/png");
    const std::vector<Json> executions = promptBodies(sessionPath("s1", "/executions"));
    ASSERT_EQ(executions.size(), 1u);
    // The blank text is trimmed to an empty prompt, but the key is still sent.
    EXPECT_EQ(executions[0]["prompt"], "");
    // Of the upload's answer just the relative path goes into the prompt, which also shows that
    // the upload came first.
    EXPECT_EQ(executions[0]["attachments"], Json::parse(R"([{"relative_path": ".maltrove/attachments/image-1.png"}])"));
}

TEST_F(PromptSendQueueTest, ThePromptInputStartsFromTheDraftAndWritesBackIntoIt)
{
    // Set before the input is first asked for, because the draft is what the input starts with.
    arrange(state).runtimeFor(QStringLiteral("s1")).draftPrompt = QStringLiteral("left here");
    EditableText *input = state.promptControllerForSession(QStringLiteral("s1"));
    EXPECT_EQ(input->text(), QStringLiteral("left here"));
    // Asking again gives the same object, so text already typed is kept and views of one session
    // share one input.
    EXPECT_EQ(state.promptControllerForSession(QStringLiteral("s1")), input);

    // The draft follows at once, without a turn of the event loop.
    input->setText(QStringLiteral("changed"));
    EXPECT_EQ(arrange(state).runtimeFor(QStringLiteral("s1")).draftPrompt, QStringLiteral("changed"));
}

// The send is given up before the text is taken, so the input keeps it and nothing is queued for a
// later client.
TEST_F(PromptSendQueueTest, NothingIsSentWithoutAClient)
{
    arrange(state).setClient(nullptr);
    send(QStringLiteral("s1"), QStringLiteral("hello"));
    EXPECT_EQ(state.promptControllerForSession(QStringLiteral("s1"))->text(), QStringLiteral("hello"));
    EXPECT_TRUE(drained(QStringLiteral("s1")));
}

TEST_F(PromptSendQueueTest, PromptsOfASignInThatEndedGoNowhereAndLeaveNoError)
{
    holdUntilReleased("POST", sessionPath("s1", "/executions"),
                      ScriptedResponse{.body = testsupport::okEnvelope(executionJson("s1"))});
    send(QStringLiteral("s1"), QStringLiteral("first"));
    send(QStringLiteral("s1"), QStringLiteral("second"));
    // The first prompt must have reached the old backend before the sign-in changes; the second is
    // still queued at that point.
    ASSERT_TRUE(runUntil([&] { return !server.requestsTo(sessionPath("s1", "/executions")).empty(); }));

    // Another backend, which lists nothing: nothing of its own sign-in touches the error line.
    controllertest::ScriptedBackend other;
    other.signIn(state);
    released = true;
    waitUntilDrained(QStringLiteral("s1"));

    // The second prompt belonged to the old sign-in, so it must not be posted to a session of the
    // same id on the new backend.
    EXPECT_TRUE(other.server.requestsTo(sessionPath("s1", "/executions")).empty());
    EXPECT_TRUE(other.server.requestsTo(sessionPath("s1", "/steers")).empty());
    // Neither prompt is put back into the input: the first was answered and the second is dropped
    // with its sign-in.
    EXPECT_EQ(state.promptControllerForSession(QStringLiteral("s1"))->text(), QString());
    EXPECT_EQ(state.errorMessage(), std::nullopt);
    // `other` is destroyed at the end of this body, before TearDown runs, so the state has to let
    // go of it here.
    controllertest::release(state);
}

// Stands outside the fixture because the controller has to be destroyed in the middle of the test,
// which the unique_ptr allows.
TEST(PromptSendQueueLifetime, AControllerGoneDuringASendIsLeftAlone)
{
    testsupport::ScriptedServer server;
    // Shared with the scripted response, which waits on it, so the post stays unanswered until the
    // controller is gone.
    const auto answer = std::make_shared<testsupport::Latch>();
    server.respond("POST", "/api/v1/sessions/s1/executions",
                   ScriptedResponse{.body = testsupport::okEnvelope(executionJson("s1")), .latch = answer});
    auto state = std::make_unique<MaltroveAppState>();
    arrange(*state).setClient(std::make_shared<MaltroveApiClient>(server.baseUrl(), QStringLiteral("key")));
    state->promptControllerForSession(QStringLiteral("s1"))->setText(QStringLiteral("hello"));
    runTask(state->sendPromptForSession(QStringLiteral("s1")));
    // Makes sure the post is under way, so that the teardown interrupts a send that is waiting for
    // its reply.
    ASSERT_TRUE(runUntil([&] { return !server.requests().empty(); }));

    // The teardown closes the client first; then the controller itself is destroyed while the
    // drain is still suspended.
    state->teardown();
    state.reset();
    // The send's reply (a failure: the client was closed) resumes a drain whose controller is gone.
    answer->open();
    ASSERT_TRUE(runUntil([&] { return answer->passed(); }));
    // The latch having passed does not mean the reply has been handled, so the event loop gets 50
    // ms to resume the drain.
    testsupport::runFor(std::chrono::milliseconds(50));
    // There is no value left to compare: the test passes by getting here without touching the
    // destroyed controller.
    SUCCEED();
}

} // namespace
