// The faults a flaky network or a stuck backend produces: streams that fall silent, oversized
// messages, requests never answered, answers lost after the work was done.
#include "devserver_fixture.h"
#include "raw_connection.h"

#include <algorithm>
#include <functional>

namespace devserver::testing {
namespace {

using namespace std::chrono_literals;

// Every test begins with a server on default options. A test that needs others calls startServer()
// again, which stops the first server, and the fault counters then count from zero.
class ConnectionFaultTest : public DevserverTest {
protected:
    void SetUp() override { startServer(); }

    // Waiting conditions call this anew each time they are checked, so they see the counters move.
    InjectedFaults injected() { return backend().injectedFaults(); }
    // Builds the bytes of a request for a RawConnection. Only a POST announces a type and a
    // length; the length is the body's size in bytes, so image data goes through unchanged and an
    // empty body gives 0.
    std::string request(const std::string &method, const std::string &path, const std::string &body = {},
                        const std::string &contentType = "application/json") const
    {
        std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + key + "\r\n";
        if (method == "POST") {
            text += "Content-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        }
        return text + "\r\n" + body;
    }
    // Reads the backend directly and not over HTTP, so it still works after server().stop(), as
    // long as no new server has taken its place.
    std::vector<std::int64_t> allSeqs(const std::string &id)
    {
        std::vector<std::int64_t> seqs;
        for (const Json &event : backendEvents(id)) {
            seqs.push_back(event["seq"]);
        }
        return seqs;
    }
};

TEST_F(ConnectionFaultTest, ASilentStreamSendsNothingMoreWhileTheSessionGoesOn)
{
    struct Case {
        std::string name;
        // Applied to the options before the server starts, while onceOpen changes the faults of
        // the running server under an open stream.
        std::function<void(FaultOptions &)> atStart;
        std::function<void(FaultOptions &)> onceOpen;
        bool silentAtOnce; // before the run goes on
        // The seqs the client has when the stream goes quiet. A limit of 2 lets events 1 and 2
        // through; a limit of 0 set after event 1 has arrived leaves just that one.
        std::vector<std::int64_t> received;
    };
    const std::vector<Case> cases{
        {"after two events", [](FaultOptions &f) { f.stallStreamAfterEvents = 2; }, [](FaultOptions &) {}, false,
         {1, 2}},
        {"switched on while the stream is open", [](FaultOptions &) {},
         [](FaultOptions &f) { f.stallStreamAfterEvents = 0; }, true, {1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Options options = defaultOptions();
        c.atStart(options.faults);
        startServer(options);
        // The paused agent holds the run at its beginning, so the stream can be caught with event
        // 1 delivered and the rest still to come.
        backend().setAgentPaused(true);
        const std::string id = createSession();
        startExecution(id, "run");
        StreamReader reader(server().port(), id, 0);
        ASSERT_TRUE(reader.waitForEvents(1));
        server().changeFaults(c.onceOpen);
        // Here the silence must have set in before the run goes on, or event 2 could slip out
        // ahead of it and the client would have more than {1}.
        if (c.silentAtOnce) {
            ASSERT_TRUE(waitFor([&] { return injected().stalledStreams == 1; }));
        }
        // The return value is the number of steps really taken, so this also proves that the run
        // had something to send during the silence.
        ASSERT_EQ(backend().advanceAgent(id, 3), 3);
        ASSERT_TRUE(waitFor([&] { return injected().stalledStreams == 1; }));
        backend().setAgentPaused(false);
        waitIdle(id);
        // The list has the whole run; the stream, open until the server stops, has no more than before.
        const auto page = get("/api/v1/sessions/" + id + "/events?after_seq=0&limit=1000");
        EXPECT_EQ(page.body["data"]["items"].size(), allSeqs(id).size());
        // finish() joins the reading thread. On a silent stream that would last until the read
        // timeout, so the server has to end the connection first.
        server().stop();
        const auto answer = reader.finish();
        EXPECT_EQ(answer.eventSeqs(), c.received);
        EXPECT_EQ(answer.messages.size(), c.received.size()) << "no stream_end, no stream_error";
        EXPECT_FALSE(answer.completed);
    }
}

TEST_F(ConnectionFaultTest, SilentStreamsAreReleasedWhenTheirClientsLeave)
{
    FaultOptions faults;
    // With 0 the stream goes silent before its first event, so there is nothing to read and only
    // the counter shows that it was served.
    faults.stallStreamAfterEvents = 0;
    server().setFaults(faults);
    backend().setAgentPaused(true);
    const std::string id = createSession();
    startExecution(id, "run");
    // More silent streams than the server has worker threads: each must be noticed as gone, or the
    // later ones would never be served.
    for (std::uint64_t i = 1; i <= 80; ++i) {
        // The reader goes out of scope at the end of each round, and its destructor drops the
        // connection. The counter adds up over the rounds, so stream i must bring it to exactly i.
        StreamReader reader(server().port(), id, 0);
        ASSERT_TRUE(waitFor([&] { return injected().stalledStreams == i; })) << "stream " << i;
    }
    // An ordinary request still finds a free worker after all those streams.
    EXPECT_EQ(get("/api/v1/sessions/" + id).status, 200);
}

TEST_F(ConnectionFaultTest, AStreamFallsSilentAtARandomButReproduciblePoint)
{
    const auto receivedWith = [&](std::uint64_t seed) {
        Options options = defaultOptions();
        // A long run gives the small rate enough chances: at one draw per event, 400 events would
        // all pass with a probability of 0.98 to the power of 400, about 0.0003.
        options.floodEvents = 400;
        options.faults.seed = seed;
        options.faults.stallStreamRate = 0.02;
        startServer(options);
        // The run is over before the stream opens, so the timing of the agent has no influence on
        // where the stream stops.
        const std::string id = sessionWithFinishedRun();
        StreamReader reader(server().port(), id, 0);
        EXPECT_TRUE(waitFor([&] { return injected().stalledStreams == 1; }));
        server().stop();
        const auto seqs = reader.finish().eventSeqs();
        const auto all = allSeqs(id);
        // A shorter list shows that the stream really broke off, and it keeps std::equal, which
        // reads as many elements of the second list as the first has, within its bounds.
        EXPECT_LT(seqs.size(), all.size());
        EXPECT_TRUE(std::equal(seqs.begin(), seqs.end(), all.begin())) << "a prefix of the run";
        return seqs.size();
    };
    // Each call starts a new server with the same seed. Both results are prefixes of a run, so
    // equal lengths mean that they stopped at the same event.
    EXPECT_EQ(receivedWith(5), receivedWith(5));
}

TEST_F(ConnectionFaultTest, OversizedMessagesComeWellFormedOrUnterminated)
{
    constexpr std::size_t size = 256 * 1024;
    // The opening brace is the first byte of the data, so size - 1 spaces follow it in an
    // unfinished message: 1 + 262143 = 262144 bytes.
    const std::string start = "event: session_event\ndata: {";
    for (const auto shape : {OversizedShape::wellFormed, OversizedShape::unterminatedThenSilence,
                             OversizedShape::unterminatedThenClose}) {
        SCOPED_TRACE(static_cast<int>(shape));
        Options options = defaultOptions();
        // At a rate of 1.0 every event is enlarged. A well-formed stream therefore counts all of
        // them, while a broken one never gets past its first and counts 1.
        options.faults.oversizedEventRate = 1.0;
        options.faults.oversizedMessageBytes = size;
        options.faults.oversizedShape = shape;
        startServer(options);
        const std::string id = sessionWithFinishedRun();
        const auto all = backendEvents(id);
        StreamReader reader(server().port(), id, 0);
        if (shape == OversizedShape::unterminatedThenSilence) {
            // The whole line has to arrive before the stop, which could otherwise cut it short.
            // The shape that closes needs no stop, as the server ends that connection itself.
            ASSERT_TRUE(reader.waitForText(start + std::string(size - 1, ' ')));
            server().stop(); // the connection stays open until then
        }
        const auto answer = reader.finish();
        if (shape == OversizedShape::wellFormed) {
            EXPECT_TRUE(answer.completed);
            // The events and the closing stream_end. The loop below relies on this length.
            ASSERT_EQ(answer.messages.size(), all.size() + 1);
            for (std::size_t i = 0; i < all.size(); ++i) {
                EXPECT_EQ(answer.messages[i].data.size(), size);
                EXPECT_EQ(answer.messages[i].json(), all[i]); // the padding is JSON white space
            }
            EXPECT_EQ(answer.messages.back().event, "stream_end");
            EXPECT_EQ(injected().oversizedMessages, all.size());
        } else {
            // The transfer broke off instead of reaching its regular end.
            EXPECT_FALSE(answer.completed);
            // One data line of the size that never ends, and nothing after it.
            EXPECT_EQ(answer.raw, start + std::string(size - 1, ' '));
            EXPECT_EQ(injected().oversizedMessages, 1u);
        }
    }
}

TEST_F(ConnectionFaultTest, AHeldRequestWaitsUntilItsClientLeavesOrTheServerStops)
{
    FaultOptions faults;
    faults.restHoldRate = 1.0;
    server().setFaults(faults);
    // More held requests than the server has worker threads: each is let go when its client leaves.
    for (std::uint64_t i = 1; i <= 80; ++i) {
        RawConnection connection(server().port());
        ASSERT_TRUE(connection.send(request("GET", "/api/v1/bootstrap")));
        // The counter never goes back when a client leaves, so request i must bring it to i. That
        // can happen only if a worker was free to take it.
        ASSERT_TRUE(waitFor([&] { return injected().heldRequests == i; })) << "request " << i;
    }
    // Default faults hold nothing, so this request is answered although 80 were held before it.
    server().setFaults(FaultOptions{});
    EXPECT_EQ(get("/api/v1/bootstrap").status, 200);

    server().setFaults(faults);
    RawConnection waiting(server().port());
    // Written out by hand, because request() has no way to add the Connection: close header.
    ASSERT_TRUE(waiting.send("GET /api/v1/sessions HTTP/1.1\r\nConnection: close\r\nAuthorization: Bearer "
                             + std::string(key) + "\r\n\r\n"));
    // The 80 from the loop and this one. The stop must not come earlier, or the request might not
    // yet be held and would miss the shutdown answer.
    ASSERT_TRUE(waitFor([&] { return injected().heldRequests == 81; }));
    server().stop(); // never hangs on a held request
    const auto answer = waiting.readResponse();
    ASSERT_TRUE(answer);
    expectError({answer->status, Json::parse(answer->body)}, 503, "server_shutdown");
}

TEST_F(ConnectionFaultTest, ALostAnswerFollowsCommittedWorkAndARetryWithTheSameIdIsDeduplicated)
{
    // The run must stay alive through all the lost answers and retries; a free agent could finish
    // it before the correction or the stop.
    backend().setAgentPaused(true);
    // Sends one post whose answer the server drops after doing the work.
    const auto postLosingTheAnswer = [&](const std::string &path, const std::string &body,
                                         const std::string &contentType = "application/json") {
        // The fault is on for this one post only, so that the retries and the checks in between
        // get their answers.
        server().changeFaults([](FaultOptions &f) { f.lostAnswerRate = 1.0; });
        RawConnection connection(server().port());
        EXPECT_TRUE(connection.send(request("POST", path, body, contentType)));
        const auto answer = connection.readResponse();
        server().changeFaults([](FaultOptions &f) { f.lostAnswerRate = 0.0; });
        // answer->head is evaluated only if the expectation fails, which is when there is an
        // answer to show.
        EXPECT_FALSE(answer) << answer->head;
        EXPECT_TRUE(connection.wasReset());
    };
    const auto count = [&](const std::string &id, const std::function<bool(const Json &)> &match) {
        const auto events = backendEvents(id);
        return std::count_if(events.begin(), events.end(), match);
    };

    const Json createSession{{"request_id", "session-1"}, {"project_path", makeProject()}};
    postLosingTheAnswer("/api/v1/sessions", createSession.dump());
    // The client got no answer, yet the session is listed: the work was done before the answer was
    // dropped.
    const auto sessions = get("/api/v1/sessions").body["data"]["items"];
    ASSERT_EQ(sessions.size(), 1u);
    const std::string id = sessions[0]["session_id"];
    const auto retried = post("/api/v1/sessions", createSession);
    EXPECT_EQ(retried.body["data"]["session_id"], id);
    EXPECT_EQ(retried.body["data"]["deduplicated"], true);

    // An upload has no request id: its retry stores the image again; the first one is kept all the same.
    const std::string images = "/api/v1/sessions/" + id + "/attachments/images";
    postLosingTheAnswer(images, "\x89PNG-lost", "image/png");
    // The number 2 shows that the lost upload had already been stored as image 1.
    EXPECT_EQ(postBytes(images, "\x89PNG-again", "image/png").body["data"]["file_name"], "image-2.png");

    // Names the image whose upload answer was lost, so the run also shows that the file can be
    // used.
    const Json run{{"request_id", "run-1"},
                   {"prompt", "go"},
                   {"attachments", Json::array({Json{{"relative_path", ".maltrove/attachments/image-1.png"}}})}};
    postLosingTheAnswer("/api/v1/sessions/" + id + "/executions", run.dump());
    // The lost answer held the execution id, so it is taken from the newest event in the backend
    // to compare with the retry.
    const std::string executionId = backendEvents(id).back()["execution_id"];
    const auto rerun = post("/api/v1/sessions/" + id + "/executions", run);
    EXPECT_EQ(rerun.body["data"]["execution_id"], executionId);
    EXPECT_EQ(rerun.body["data"]["deduplicated"], true);
    // A retry that ran the work again would have added the prompt a second time.
    EXPECT_EQ(count(id, [](const Json &e) { return e["kind"] == "user_message"; }), 1);

    // Goes step by step to stop right where the turn has started, with the run still open for a
    // correction. The ASSERT ends the loop if the agent has no step left, which would otherwise
    // spin forever.
    while (count(id, [](const Json &e) { return e["payload"].value("code", "") == "codex_turn_started"; }) == 0) {
        ASSERT_EQ(backend().advanceAgent(id, 1), 1);
    }
    const Json steer{{"request_id", "steer-1"}, {"prompt", "change of plan"}};
    postLosingTheAnswer("/api/v1/sessions/" + id + "/steers", steer.dump());
    EXPECT_EQ(post("/api/v1/sessions/" + id + "/steers", steer).body["data"]["deduplicated"], true);
    EXPECT_EQ(count(id, [](const Json &e) { return e["payload"].value("steer", false); }), 1);

    postLosingTheAnswer("/api/v1/sessions/" + id + "/stop", "{}");
    // Still "stopping" and not ended, because the paused agent cannot finish the interruption.
    EXPECT_EQ(get("/api/v1/sessions/" + id).body["data"]["current_execution_status"], "stopping");
    // A stop carries no request id; repeating it is simply accepted.
    EXPECT_EQ(post("/api/v1/sessions/" + id + "/stop", Json::object()).status, 200);
    postLosingTheAnswer("/api/v1/sessions/stop-all", "{}");
    EXPECT_EQ(post("/api/v1/sessions/stop-all", Json::object()).status, 200);

    // Session, image, run, correction, stop and stop-all lost one answer each. The retries are not
    // counted, as the fault was off for them.
    EXPECT_EQ(injected().lostAnswers, 6u);
}

} // namespace
} // namespace devserver::testing
