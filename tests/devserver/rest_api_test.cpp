/*
 * Drives a running devserver over HTTP and checks the status codes, error codes and JSON that its
 * REST endpoints answer. The fixture starts a default server before each test, and tests that need
 * other options call startServer again before creating a session. Where a run must be caught
 * midway, the test pauses the agent first and then advances or releases it, so the outcome does
 * not depend on timing. Many tests compare an HTTP answer with the events the backend recorded for
 * the same session.
 */
#include "devserver_fixture.h"

#include <algorithm>
#include <fstream>
#include <set>

namespace devserver::testing {
namespace {

using namespace std::chrono_literals;

// Every key of a session as the client decodes it, with its JSON type.
void expectSessionSummary(const Json &summary)
{
    // An ASSERT in a helper returns from the helper alone, so the calling test goes on after a
    // failure here.
    ASSERT_TRUE(summary.is_object()) << summary.dump();
    const std::vector<std::string> keys{"session_id",
                                        "project_path",
                                        "title",
                                        "status",
                                        "current_execution_status",
                                        "codex_thread_resumable",
                                        "can_start_execution",
                                        "last_seq",
                                        "created_at_unix",
                                        "updated_at_unix",
                                        "last_active_at_unix",
                                        "model"};
    // Keys are compared as a list in iteration order, so a missing, extra or moved key fails. A
    // new summary field has to be added above at the position where the server writes it.
    std::vector<std::string> actual;
    for (const auto &item : summary.items()) {
        actual.push_back(item.key());
    }
    EXPECT_EQ(actual, keys);
    for (const char *text : {"session_id", "project_path", "status", "current_execution_status"}) {
        EXPECT_TRUE(summary[text].is_string()) << text;
    }
    // These two may be null, but the key itself must still be there, as the list comparison above
    // demands.
    for (const char *optionalText : {"title", "model"}) {
        EXPECT_TRUE(summary[optionalText].is_string() || summary[optionalText].is_null()) << optionalText;
    }
    for (const char *flag : {"codex_thread_resumable", "can_start_execution"}) {
        EXPECT_TRUE(summary[flag].is_boolean()) << flag;
    }
    for (const char *number : {"last_seq", "created_at_unix", "updated_at_unix", "last_active_at_unix"}) {
        EXPECT_TRUE(summary[number].is_number_integer()) << number;
    }
}

class RestApiTest : public DevserverTest {
protected:
    void SetUp() override { startServer(); }
};

TEST_F(RestApiTest, RefusesRequestsWithoutTheExactBearerKey)
{
    // Near misses matter here: a scheme in lower case, a key with something appended, a key with
    // no scheme and a different scheme. They would slip through a check that ignores case or
    // compares just a prefix.
    const std::vector<std::string> refused{"",
                                           "Bearer wrong-key",
                                           "bearer test-admin-key",
                                           "Bearer test-admin-key-2",
                                           "test-admin-key",
                                           "Basic dGVzdC1hZG1pbi1rZXk="};
    // No session named x is created, so answering 401 instead of 404 shows that the key is checked
    // before the session is looked up.
    const std::vector<std::pair<std::string, std::string>> endpoints{{"GET", "/api/v1/bootstrap"},
                                                                     {"POST", "/api/v1/sessions"},
                                                                     {"GET", "/api/v1/sessions/x/stream"},
                                                                     {"GET", "/api/v1/codex-main-channel"},
                                                                     {"POST", "/api/v1/sessions/stop-all"}};
    for (const auto &authorization : refused) {
        for (const auto &[method, path] : endpoints) {
            auto http = client(authorization);
            // An empty JSON object has no request id, which would be a 400 on session creation
            // with a valid key. The 401 therefore has to come before the body is validated.
            const auto result = method == "GET" ? http.Get(path) : http.Post(path, "{}", "application/json");
            // A transport failure gives no response at all, and reading status or body from it
            // would be invalid.
            ASSERT_TRUE(result);
            SCOPED_TRACE(method + " " + path + " with '" + authorization + "'");
            expectError({result->status, Json::parse(result->body)}, 401, "unauthorized");
        }
    }
    // The control case: the fixture's own client gets through on the same server, so the refusals
    // above come from the header and not from a broken endpoint.
    EXPECT_EQ(get("/api/v1/bootstrap").status, 200);
}

TEST_F(RestApiTest, BootstrapCarriesEveryRecordTheClientDecodes)
{
    // Without a session the array would be empty and there would be no record to check.
    const std::string id = createSession();
    const auto answer = get("/api/v1/bootstrap");
    ASSERT_EQ(answer.status, 200);
    ASSERT_EQ(answer.body["ok"], true);
    const Json &data = answer.body["data"];
    ASSERT_TRUE(data["sessions"].is_array());
    ASSERT_EQ(data["sessions"].size(), 1u);
    expectSessionSummary(data["sessions"][0]);
    EXPECT_EQ(data["sessions"][0]["session_id"], id);
    EXPECT_TRUE(data["product"].is_string());
    EXPECT_TRUE(data["api_version"].is_string());
    EXPECT_EQ(data["authenticated"], true);
    EXPECT_TRUE(data["codex_app_server"]["available"].is_boolean());
    EXPECT_TRUE(data["codex_app_server"]["message"].is_string());
    // The key is present but null, as this test has started nothing that would fill it.
    EXPECT_TRUE(data["pending_launch"].is_null());
    for (const char *flag : {"per_session_sse", "codex_thread_resume", "stop_all", "web_static"}) {
        EXPECT_TRUE(data["capabilities"][flag].is_boolean()) << flag;
    }
    EXPECT_EQ(data["capabilities"]["stop_all"], true);
}

TEST_F(RestApiTest, CreateSessionRefusesBadRequestsWithClearCodes)
{
    // A path that names a file inside a project folder. It is expected to get the same code as a
    // folder that does not exist.
    const std::string file = makeProject("a-file-parent") + "/README.md";
    struct Case {
        std::string name;
        std::string body;
        std::string code;
    };
    // The codes separate three stages: a field that is absent, a path that is blank or relative,
    // and a well-formed path with no folder behind it. Cases that carry a usable request id use
    // different ones, a to e, so none can be answered as a repeat of an earlier case.
    const std::vector<Case> cases{
        {"no request id", Json{{"project_path", makeProject()}}.dump(), "invalid_request_id"},
        {"empty request id", Json{{"request_id", ""}, {"project_path", makeProject()}}.dump(), "invalid_request_id"},
        {"no project path", Json{{"request_id", "a"}}.dump(), "invalid_request"},
        {"blank project path", Json{{"request_id", "b"}, {"project_path", "  "}}.dump(), "invalid_project_path"},
        {"relative path", Json{{"request_id", "c"}, {"project_path", "relative/dir"}}.dump(), "invalid_project_path"},
        {"missing folder", Json{{"request_id", "d"}, {"project_path", "/nonexistent/maltrove"}}.dump(),
         "project_path_not_found"},
        {"a file, not a folder", Json{{"request_id", "e"}, {"project_path", file}}.dump(), "project_path_not_found"},
        {"not JSON", "{oops", "invalid_json"},
        {"JSON array", "[]", "invalid_json"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The body is sent as raw text because one of the cases is not JSON at all.
        const auto result = client().Post("/api/v1/sessions", c.body, "application/json");
        ASSERT_TRUE(result);
        expectError({result->status, Json::parse(result->body)}, 400, c.code);
    }
    // A refused request must leave nothing behind, so the list is still empty after all the cases.
    EXPECT_TRUE(get("/api/v1/sessions").body["data"]["items"].empty());
}

TEST_F(RestApiTest, RepeatedRequestIdsAnswerTheFirstResult)
{
    const std::string project = makeProject();
    const Json request{{"request_id", "same"}, {"project_path", project}};
    // The same body is sent twice. The second answer must carry the first session's id and be
    // marked as deduplicated, and the list must still hold one session.
    const auto first = post("/api/v1/sessions", request);
    const auto second = post("/api/v1/sessions", request);
    EXPECT_EQ(first.body["data"]["deduplicated"], false);
    EXPECT_EQ(second.body["data"]["deduplicated"], true);
    EXPECT_EQ(first.body["data"]["session_id"], second.body["data"]["session_id"]);
    EXPECT_EQ(get("/api/v1/sessions").body["data"]["items"].size(), 1u);

    const std::string id = first.body["data"]["session_id"];
    const Json execution = startExecution(id, "run-1");
    // Once the session is idle a new run would be allowed, so nothing but the repeated request id
    // can stop a second one from starting. Repeating during the run would not show this, as a
    // running execution also blocks new ones.
    waitIdle(id);
    const auto repeated =
        post("/api/v1/sessions/" + id + "/executions", Json{{"request_id", "run-1"}, {"prompt", "go"}});
    EXPECT_EQ(repeated.body["data"]["execution_id"], execution["execution_id"]);
    EXPECT_EQ(repeated.body["data"]["deduplicated"], true);
    // The answer alone could hide a second run. A run records its prompt as a user_message, so a
    // count of 1 shows that the repeat started nothing.
    const auto events = backendEvents(id);
    const auto userMessages =
        std::count_if(events.begin(), events.end(), [](const Json &e) { return e["kind"] == "user_message"; });
    EXPECT_EQ(userMessages, 1);
}

TEST_F(RestApiTest, SessionListIsNewestActivityFirstAndHonoursTheLimit)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(createSession("req-" + std::to_string(i)));
    }
    // Sessions are created in the order 0, 1, 2. Running the oldest makes it the most recently
    // active, so the expected order is 0, 2, 1 and a limit of 2 drops session 1. Sorting by
    // creation time would give 2, 1 instead.
    startExecution(ids[0], "wake-oldest");
    waitIdle(ids[0]);
    const auto list = get("/api/v1/sessions?limit=2");
    ASSERT_EQ(list.status, 200);
    const Json &items = list.body["data"]["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["session_id"], ids[0]);
    EXPECT_EQ(items[1]["session_id"], ids[2]);
    expectSessionSummary(items[0]);
    // The session cut off by the limit can still be fetched by its id, and a single session has
    // the same record shape as a list item.
    expectSessionSummary(get("/api/v1/sessions/" + ids[1]).body["data"]);
    expectError(get("/api/v1/sessions/ses_missing"), 404, "session_not_found");
}

TEST_F(RestApiTest, ScriptedRunEmitsTheEventKindsTheClientInterprets)
{
    const std::string id = sessionWithFinishedRun("look at the project");
    const auto events = backendEvents(id);
    ASSERT_GE(events.size(), 10u);
    // Numbers start at 1 and have no gaps, so the event at index 0 has seq 1. The paging and
    // stream tests rely on this numbering.
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i]["seq"], static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(events[i]["session_id"], id);
        EXPECT_TRUE(events[i]["execution_id"].is_string());
    }
    EXPECT_EQ(events.front()["kind"], "user_message");
    EXPECT_EQ(events.front()["payload"]["text"], "look at the project");
    const Json &terminal = events.back();
    EXPECT_EQ(terminal["kind"], "execution_terminal");
    EXPECT_EQ(terminal["payload"]["status"], "completed");
    EXPECT_TRUE(terminal["payload"]["elapsed_seconds"].is_number());

    // The loop only gathers what occurs, and the checks follow after it. The order of status
    // events among themselves is thus left open, while their presence is required.
    std::set<std::string> hiddenCodes, methods, toolPhases;
    std::map<std::string, int> deltasPerItem;
    std::string toolItem;
    for (const auto &event : events) {
        const Json &payload = event["payload"];
        if (event["kind"] == "status") {
            // Some status events have no method, but each must have a code: get() throws on a
            // value that is not a string, which fails the test.
            if (payload.contains("method")) {
                methods.insert(payload["method"].get<std::string>());
            }
            hiddenCodes.insert(payload["code"].get<std::string>());
        } else if (event["kind"] == "assistant_message") {
            EXPECT_EQ(payload["method"], "item/agentMessage/delta");
            ++deltasPerItem[payload["item_id"].get<std::string>()];
        } else if (event["kind"] == "tool_call") {
            // Remembers the latest tool call, so that the outputs after it can be matched to it by
            // item_id.
            toolItem = payload["item_id"];
        } else if (event["kind"] == "tool_output") {
            EXPECT_EQ(payload["item_id"], toolItem);
            toolPhases.insert(payload["phase"].get<std::string>());
        }
    }
    for (const char *code :
         {"execution_started", "codex_app_server_notification", "codex_thread_started", "codex_turn_started"}) {
        EXPECT_TRUE(hiddenCodes.count(code)) << code;
    }
    EXPECT_TRUE(methods.count("turn/started"));
    // The script writes two assistant messages, and each must arrive in at least two pieces so
    // that a client has to join deltas by item_id.
    EXPECT_EQ(deltasPerItem.size(), 2u);
    for (const auto &[item, count] : deltasPerItem) {
        EXPECT_GE(count, 2) << item;
    }
    EXPECT_EQ(toolPhases, (std::set<std::string>{"completed", "delta"}));
    // Searching from the back finds the last tool_output. It must be the completed one, so no
    // delta may come after the tool has finished.
    const auto completed =
        std::find_if(events.rbegin(), events.rend(), [](const Json &e) { return e["kind"] == "tool_output"; });
    EXPECT_EQ((*completed)["payload"]["phase"], "completed");

    const Json summary = get("/api/v1/sessions/" + id).body["data"];
    EXPECT_EQ(summary["current_execution_status"], "completed");
    EXPECT_EQ(summary["can_start_execution"], true);
    // The session was given no title here; the prompt of its run became the title.
    EXPECT_EQ(summary["title"], "look at the project");
    // With numbering from 1 and no gaps, the last number equals the count of events.
    EXPECT_EQ(summary["last_seq"], static_cast<std::int64_t>(events.size()));
}

TEST_F(RestApiTest, EventPagesAreCompleteAndOrdered)
{
    const std::string id = sessionWithFinishedRun();
    const auto all = backendEvents(id);
    std::vector<Json> paged;
    std::int64_t after = 0;
    // The bound keeps a server that keeps answering has_more from hanging the test.
    for (int pages = 0; pages < 100; ++pages) {
        const auto page = get("/api/v1/sessions/" + id + "/events?after_seq=" + std::to_string(after) + "&limit=7");
        ASSERT_EQ(page.status, 200);
        const Json &data = page.body["data"];
        EXPECT_LE(data["items"].size(), 7u);
        EXPECT_EQ(data["session_status"], "ready");
        EXPECT_EQ(data["execution_status"], "completed");
        for (const auto &item : data["items"]) {
            paged.push_back(item);
        }
        // The page's last_seq is the cursor for the next request. With a limit of 7 the first
        // request asks after 0 and gets 1 to 7, and the second asks after 7. A cursor that is off
        // by one would repeat or lose an event and fail the comparison with the full list.
        after = data["last_seq"];
        if (!data["has_more"].get<bool>()) {
            break;
        }
    }
    EXPECT_EQ(paged, all);

    // Asking far past the end is not an error. The page is empty, and last_seq is the session's
    // real last number, not the 100000 that was asked for.
    const auto beyond = get("/api/v1/sessions/" + id + "/events?after_seq=100000&limit=100");
    EXPECT_TRUE(beyond.body["data"]["items"].empty());
    EXPECT_EQ(beyond.body["data"]["has_more"], false);
    EXPECT_EQ(beyond.body["data"]["last_seq"], static_cast<std::int64_t>(all.size()));
    expectError(get("/api/v1/sessions/" + id + "/events?after_seq=abc"), 400, "invalid_query");
}

TEST_F(RestApiTest, ExecutionsAreRefusedWhileOneRunsOrWithoutInput)
{
    // A paused agent keeps the run from finishing, so the second request is certain to meet a
    // running execution.
    backend().setAgentPaused(true);
    const std::string id = createSession();
    const std::string path = "/api/v1/sessions/" + id + "/executions";
    // A prompt of nothing but spaces counts as empty. This and the next two refusals must not
    // occupy the session, or the valid start below would fail.
    expectError(post(path, Json{{"request_id", "blank"}, {"prompt", "   "}}), 400, "empty_prompt");
    expectError(post(path,
                     Json{{"request_id", "ghost"},
                          {"prompt", "x"},
                          {"attachments", Json::array({Json{{"relative_path", "nope.png"}}})}}),
                400, "attachment_not_found");
    expectError(post(path, Json{{"prompt", "x"}}), 400, "invalid_request_id");
    const Json started = startExecution(id, "first");
    // The paused agent has not taken a step yet, so the run is still starting. That is already
    // enough to refuse a second one.
    EXPECT_EQ(started["execution_status"], "starting");
    EXPECT_EQ(started["session_id"], id);
    EXPECT_TRUE(started["execution_id"].is_string());
    expectError(post(path, Json{{"request_id", "second"}, {"prompt", "x"}}), 409, "execution_already_running");
    expectError(post("/api/v1/sessions/missing/executions", Json{{"request_id", "m"}, {"prompt", "x"}}), 404,
                "session_not_found");
}

TEST_F(RestApiTest, ExecutionsNeedConfiguredModelAccess)
{
    Options options = defaultOptions();
    options.modelAccessConfigured = false;
    // Runs after SetUp has started a default server, so it must come before the session is
    // created. Creating a session still works without model access; starting an execution is what
    // gets refused.
    startServer(options);
    const std::string id = createSession();
    expectError(post("/api/v1/sessions/" + id + "/executions", Json{{"request_id", "r"}, {"prompt", "x"}}), 409,
                "model_access_not_configured");
}

TEST_F(RestApiTest, CorrectionsAreAcceptedOnlyWhileTheTurnRuns)
{
    // Pausing lets the test visit each phase of a run in turn: none, started without a turn, turn
    // running, stopping and ended.
    backend().setAgentPaused(true);
    const std::string id = createSession();
    const std::string steers = "/api/v1/sessions/" + id + "/steers";
    const auto steer = [&](const std::string &requestId) {
        return post(steers, Json{{"request_id", requestId}, {"prompt", "change of plan"}});
    };
    expectError(steer("before-any-run"), 409, "execution_not_running");

    const std::string executionId = startExecution(id, "run")["execution_id"];
    // The execution exists but its turn has not begun, which has its own code, different from
    // having no run.
    expectError(steer("too-early"), 409, "execution_turn_not_started");
    // Past "execution_started" and the thread/turn notifications the turn takes corrections.
    const auto turnStarted = [&] {
        const auto events = backendEvents(id);
        // Not all payloads have a code, the user message for example, so value() supplies a
        // default instead of failing on the missing key.
        return std::any_of(events.begin(), events.end(),
                           [](const Json &e) { return e["payload"].value("code", "") == "codex_turn_started"; });
    };
    // Moving one step at a time stops right when the turn opens, with the rest of the script still
    // to come. If the agent can take no more steps, the assertion ends the test instead of looping
    // forever.
    while (!turnStarted()) {
        ASSERT_EQ(backend().advanceAgent(id, 1), 1);
    }
    // A correction may name the execution it is meant for, and is refused if another one is
    // running. The steer helper names none, so it addresses whichever run is current.
    expectError(post(steers, Json{{"request_id", "other"}, {"prompt", "x"}, {"execution_id", "exec_other"}}), 409,
                "execution_changed");
    const auto accepted = steer("in-time");
    ASSERT_EQ(accepted.status, 200) << accepted.body.dump();
    EXPECT_EQ(accepted.body["data"]["execution_id"], executionId);
    EXPECT_EQ(accepted.body["data"]["execution_status"], "running");
    EXPECT_EQ(accepted.body["data"]["deduplicated"], false);
    // The agent is paused, so nothing can be written after the correction and it must be the last
    // event.
    const Json correction = backendEvents(id).back();
    EXPECT_EQ(correction["kind"], "user_message");
    EXPECT_EQ(correction["payload"]["text"], "change of plan");
    EXPECT_EQ(correction["payload"]["steer"], true);
    ASSERT_EQ(backend().advanceAgent(id, 1), 1);
    EXPECT_EQ(backendEvents(id).back()["kind"], "assistant_message"); // the reply to the correction comes next

    // The stop is only requested here. As the agent is paused, the run stays in the stopping state
    // until it is advanced below.
    ASSERT_EQ(post("/api/v1/sessions/" + id + "/stop", Json::object()).status, 200);
    expectError(steer("while-stopping"), 409, "execution_stopping");
    // This id was accepted earlier, so it is answered as a repeat even though a new correction is
    // now refused. The request id is therefore looked up before the state of the run.
    EXPECT_EQ(steer("in-time").body["data"]["deduplicated"], true);
    // One step is enough for the stopped run to write its end.
    backend().advanceAgent(id, 1);
    expectError(steer("after-the-end"), 409, "execution_not_running");
}

TEST_F(RestApiTest, StoppingInterruptsTheRunWithATerminalThatSaysSo)
{
    // Keeps both runs open, so that the stop requests and not the script decide how they end.
    backend().setAgentPaused(true);
    const std::string a = createSession("a");
    const std::string b = createSession("b");
    const std::string idle = createSession("idle");
    const std::string runA = startExecution(a, "ra")["execution_id"];
    startExecution(b, "rb");

    const auto stopped = post("/api/v1/sessions/" + a + "/stop", Json::object());
    ASSERT_EQ(stopped.status, 200);
    // The session already counts as stopped while its execution is still stopping, because the
    // paused agent has not written the terminal event. last_seq is 1, as the user message is the
    // only event so far.
    const Json expected{{"session_id", a},
                        {"interrupted_execution_id", runA},
                        {"stopped_app_server", true},
                        {"session_status", "stopped"},
                        {"execution_status", "stopping"},
                        {"last_seq", 1}};
    EXPECT_EQ(stopped.body["data"], expected);

    const auto all = post("/api/v1/sessions/stop-all", Json::object());
    // Only b is newly interrupted: a was already stopping and idle has no run. The app server
    // count is separate and comes to 2.
    EXPECT_EQ(all.body["data"], (Json{{"interrupted_execution_count", 1}, {"stopped_app_server_count", 2}}));

    // The terminal events are written by the agent, so waiting for idle before this would not
    // succeed.
    backend().setAgentPaused(false);
    for (const auto &id : {a, b}) {
        waitIdle(id);
        const Json terminal = backendEvents(id).back();
        EXPECT_EQ(terminal["kind"], "execution_terminal");
        EXPECT_EQ(terminal["payload"]["status"], "interrupted");
        EXPECT_EQ(get("/api/v1/sessions/" + id).body["data"]["current_execution_status"], "interrupted");
    }
    // Stopping a session without a run is no error. The answer says that nothing was interrupted
    // and nothing was stopped.
    const auto again = post("/api/v1/sessions/" + idle + "/stop", Json::object());
    EXPECT_TRUE(again.body["data"]["interrupted_execution_id"].is_null());
    EXPECT_EQ(again.body["data"]["stopped_app_server"], false);
}

TEST_F(RestApiTest, ImageUploadsAcceptImagesWithinTheLimit)
{
    Options options = defaultOptions();
    // A tiny limit makes both sides of the boundary easy to test: 17 bytes are refused below and
    // exactly 16 are accepted.
    options.maxImageBytes = 16;
    startServer(options);
    const std::string id = createSession();
    const std::string path = "/api/v1/sessions/" + id + "/attachments/images";
    struct Case {
        std::string name;
        std::string bytes;
        std::string type;
        int status;
        std::string code;
    };
    // The 2 MiB case checks that a body far beyond the limit still gets the same readable error as
    // one that is a single byte over, and not a dropped connection.
    const std::vector<Case> refused{
        {"not an image type", "plain", "text/plain", 415, "unsupported_image_type"},
        {"no type", "plain", "", 415, "unsupported_image_type"},
        {"empty body", "", "image/png", 400, "empty_image"},
        {"over the limit", std::string(17, 'x'), "image/png", 413, "image_too_large"},
        {"far over the limit", std::string(2 * 1024 * 1024, 'x'), "image/png", 413, "image_too_large"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        expectError(postBytes(path, c.bytes, c.type), c.status, c.code);
    }
    // The type is matched without regard to case and reported back in lower case. The number in
    // image-1.png also shows that the refused uploads used up no file numbers.
    const auto uploaded = postBytes(path, std::string(16, 'p'), "image/PNG");
    ASSERT_EQ(uploaded.status, 200) << uploaded.body.dump();
    const Json &image = uploaded.body["data"];
    EXPECT_EQ(image["byte_len"], 16);
    EXPECT_EQ(image["content_type"], "image/png");
    EXPECT_EQ(image["file_name"], "image-1.png");
    EXPECT_TRUE(image["absolute_path"].get<std::string>().ends_with(image["relative_path"].get<std::string>()));

    // The relative path from the upload answer is what an execution uses to refer to the image.
    const Json attachments = Json::array({Json{{"relative_path", image["relative_path"]}}});
    const auto run = post("/api/v1/sessions/" + id + "/executions",
                          Json{{"request_id", "img"}, {"prompt", ""}, {"attachments", attachments}});
    ASSERT_EQ(run.status, 200) << run.body.dump();
    // The first event is the user message, and it must repeat the attachment list just as it was
    // sent.
    EXPECT_EQ(backendEvents(id).front()["payload"]["attachments"], attachments);
}

TEST_F(RestApiTest, UnknownPathsAnswerAnErrorEnvelope)
{
    // Even a path without a handler answers with the JSON error form that clients parse, not with
    // a bare 404.
    expectError(get("/api/v1/nothing-here"), 404, "not_found");
}

} // namespace
} // namespace devserver::testing
