/*
 * Reads session event streams from a running devserver and compares them with the events the
 * backend recorded. The first tests cover replay, live delivery, keep-alives, shutdown and
 * abandoned readers; the later ones switch on stream or REST faults and check exactly what they
 * change. Event numbers run from 1 without gaps, so oneTo() supplies the expected sequence for a
 * complete stream. Tests of live streams pause the agent before starting a run and must release
 * it, or stop the server, before waiting for the stream to finish.
 */
#include "devserver_fixture.h"

#include <algorithm>
#include <functional>
#include <numeric>

namespace devserver::testing {
namespace {

std::vector<std::int64_t> oneTo(std::int64_t n)
{
    // oneTo(3) gives 1, 2, 3, and oneTo(0) an empty list.
    std::vector<std::int64_t> seqs(static_cast<std::size_t>(n));
    std::iota(seqs.begin(), seqs.end(), 1);
    return seqs;
}

class StreamTest : public DevserverTest {
protected:
    void SetUp() override { startServer(); }
};

TEST_F(StreamTest, ReplaysAfterTheAskedNumberThenEndsAndCloses)
{
    const std::string id = sessionWithFinishedRun();
    const auto all = backendEvents(id);
    const auto answer = stream(id, 5);
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.completed);
    // The events after number 5 plus the closing message: with 12 events that is 12 - 5 + 1 = 8.
    ASSERT_EQ(answer.messages.size(), all.size() - 5 + 1);
    // Stops before the last message, which is the stream_end. Message 0 has seq 6 and so matches
    // all[5].
    for (std::size_t i = 0; i + 1 < answer.messages.size(); ++i) {
        EXPECT_EQ(answer.messages[i].event, "session_event");
        EXPECT_EQ(answer.messages[i].json(), all[i + 5]); // the same records as the paged list
    }
    const auto &end = answer.messages.back();
    EXPECT_EQ(end.event, "stream_end");
    EXPECT_EQ(end.json(),
              (Json{{"session_id", id},
                    {"last_seq", static_cast<std::int64_t>(all.size())},
                    {"reason", "execution_finished"}}));
}

TEST_F(StreamTest, IdleSessionEndsAtOnceAndUnknownSessionIsRefused)
{
    const std::string id = createSession();
    const auto idle = stream(id, 0);
    ASSERT_EQ(idle.messages.size(), 1u);
    EXPECT_EQ(idle.messages[0].event, "stream_end");
    // With no run there is nothing to wait for, so the stream closes itself and gives a different
    // reason than after a finished run.
    EXPECT_EQ(idle.messages[0].json()["reason"], "no_execution");

    const auto missing = stream("ses_missing", 0);
    EXPECT_EQ(missing.status, 404);
    // A refused stream answers with the ordinary JSON error body, so it is parsed from the raw
    // text and not as messages.
    EXPECT_EQ(Json::parse(missing.raw)["error"]["code"], "session_not_found");
}

TEST_F(StreamTest, DeliversLiveEventsUntilTheExecutionEnds)
{
    backend().setAgentPaused(true);
    const std::string id = createSession();
    startExecution(id, "live");
    StreamReader reader(server().port(), id, 0);
    ASSERT_TRUE(reader.waitForEvents(1)); // the user message, replayed
    // The reader has already received the replayed message, so these three steps must reach it
    // over the open connection. The count of 4 below is a total: 1 replayed and 3 live.
    ASSERT_EQ(backend().advanceAgent(id, 3), 3);
    ASSERT_TRUE(reader.waitForEvents(4)); // pushed while the stream was open
    // The run must be released first, since finish() waits for an end that a paused run never
    // reaches.
    backend().setAgentPaused(false);
    const auto answer = reader.finish();
    EXPECT_TRUE(answer.completed);
    const auto all = backendEvents(id);
    // Nothing may be lost or doubled where the replay passes over into live delivery.
    EXPECT_EQ(answer.eventSeqs(), oneTo(static_cast<std::int64_t>(all.size())));
    EXPECT_EQ(answer.messages.back().event, "stream_end");
}

TEST_F(DevserverTest, AQuietStreamWritesKeepAliveCommentLinesThatChangeNoMessage)
{
    Options options = defaultOptions();
    // Short enough for a keep-alive to appear within the test. The test uses the plain fixture
    // because it starts the server itself with this option.
    options.streamKeepAlive = std::chrono::seconds(1);
    startServer(options);
    backend().setAgentPaused(true);
    const std::string id = createSession();
    startExecution(id, "thinking");
    StreamReader reader(server().port(), id, 0);
    // In an event stream a line that starts with a colon is a comment. The leading line break
    // makes sure the text stands on its own line and not inside some message.
    ASSERT_TRUE(reader.waitForText("\n: keep-alive\n"));
    backend().setAgentPaused(false);
    const auto answer = reader.finish();
    EXPECT_TRUE(answer.completed);
    // The event numbers are still complete, so the comment lines neither became messages nor broke
    // any apart.
    EXPECT_EQ(answer.eventSeqs(), oneTo(static_cast<std::int64_t>(backendEvents(id).size())));
    EXPECT_EQ(answer.messages.back().event, "stream_end");
}

TEST_F(StreamTest, ShutdownEndsOpenStreamsWithAStreamError)
{
    backend().setAgentPaused(true);
    const std::string id = createSession();
    startExecution(id, "never ends");
    StreamReader reader(server().port(), id, 0);
    ASSERT_TRUE(reader.waitForEvents(1));
    // The agent stays paused, so the run cannot end the stream. It is the shutdown that must let
    // finish() return, with an error message in place of stream_end.
    server().stop();
    const auto answer = reader.finish();
    EXPECT_TRUE(answer.completed);
    ASSERT_FALSE(answer.messages.empty());
    EXPECT_EQ(answer.messages.back().event, "stream_error");
    EXPECT_EQ(answer.messages.back().json()["code"], "server_shutdown");
}

TEST_F(StreamTest, AbandonedStreamsDoNotExhaustTheServer)
{
    // With the run held open none of these streams ends by itself, so the server has to notice
    // that the reader has gone.
    backend().setAgentPaused(true);
    const std::string id = createSession();
    startExecution(id, "long");
    // More abandoned streams than the server has worker threads: each must be noticed as gone, or
    // the later ones would never be served.
    for (int i = 0; i < 80; ++i) {
        // The reader is destroyed at the end of each pass without finish(), which is what abandons
        // the stream.
        StreamReader reader(server().port(), id, 0);
        ASSERT_TRUE(reader.waitForEvents(1)) << "stream " << i;
    }
    // Ordinary requests must still find a free worker after all those streams.
    EXPECT_EQ(get("/api/v1/sessions/" + id).status, 200);
}

TEST_F(DevserverTest, FloodRunsShorterThanTheirOpeningStepsStillEnd)
{
    // Each length gets a new server, as the option is given at start. These runs are so short that
    // the flood could be over before the opening steps are.
    for (const int floodEvents : {0, 1, 2}) {
        SCOPED_TRACE("flood " + std::to_string(floodEvents));
        Options options = defaultOptions();
        options.floodEvents = floodEvents;
        startServer(options);
        const std::string id = sessionWithFinishedRun();
        const auto events = backendEvents(id);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back()["kind"], "execution_terminal");
        EXPECT_EQ(events.back()["payload"]["status"], "completed");
        const auto answer = stream(id, 0);
        EXPECT_TRUE(answer.completed);
        ASSERT_FALSE(answer.messages.empty());
        EXPECT_EQ(answer.messages.back().event, "stream_end");
        // A run that never ended would refuse the next one.
        startExecution(id, "req-next");
    }
}

// ---- faults --------------------------------------------------------------------------------------

struct FaultCase {
    std::string name;
    // Sets the one fault under test; the loop has already set the seed.
    std::function<void(FaultOptions &)> configure;
    // Gets the stream's answer and the complete list of numbers, 1 to n, that a stream without
    // faults would deliver.
    std::function<void(const StreamAnswer &, const std::vector<std::int64_t> &all)> check;
};

class StreamFaultTest : public DevserverTest {
protected:
    // A finished flood run gives enough events for rates to show.
    std::string floodSession(FaultOptions faults)
    {
        Options options = defaultOptions();
        options.floodEvents = 400;
        options.faults = faults;
        startServer(options);
        return sessionWithFinishedRun();
    }
};

TEST_F(StreamFaultTest, EachStreamFaultChangesOnlyTheStream)
{
    const std::vector<FaultCase> cases{
        {"cut after 3 events", [](FaultOptions &f) { f.cutStreamAfterEvents = 3; },
         [](const StreamAnswer &s, const std::vector<std::int64_t> &) {
             EXPECT_FALSE(s.completed);
             // A cut ends the connection without a closing message, so a client can tell it from a
             // normal end.
             EXPECT_EQ(s.eventSeqs(), (std::vector<std::int64_t>{1, 2, 3}));
             EXPECT_EQ(s.messages.size(), 3u); // no stream_end
         }},
        {"skipped numbers", [](FaultOptions &f) { f.skipSeqRate = 0.2; },
         [](const StreamAnswer &s, const std::vector<std::int64_t> &all) {
             const auto seqs = s.eventSeqs();
             EXPECT_TRUE(std::is_sorted(seqs.begin(), seqs.end()));
             // About 80 percent should remain at a rate of 0.2. For 400 events the bounds are
             // fewer than 360 and more than 200, which leaves room for chance while proving that
             // some were skipped.
             EXPECT_LT(seqs.size(), all.size() * 9 / 10);
             EXPECT_GT(seqs.size(), all.size() / 2);
             // What remains must be real numbers from the list, still in order.
             EXPECT_TRUE(std::includes(all.begin(), all.end(), seqs.begin(), seqs.end()));
         }},
        {"repeated numbers", [](FaultOptions &f) { f.repeatSeqRate = 0.2; },
         [](const StreamAnswer &s, const std::vector<std::int64_t> &all) {
             auto seqs = s.eventSeqs();
             // A rate of 0.2 should give about 480 numbers for 400 events, and more than 440 are
             // required.
             EXPECT_GT(seqs.size(), all.size() * 11 / 10);
             EXPECT_TRUE(std::is_sorted(seqs.begin(), seqs.end()));
             // unique removes neighbours only, which is enough because the list was just found to
             // be sorted.
             seqs.erase(std::unique(seqs.begin(), seqs.end()), seqs.end());
             EXPECT_EQ(seqs, all);
         }},
        {"reordered numbers", [](FaultOptions &f) { f.reorderSeqRate = 0.2; },
         [](const StreamAnswer &s, const std::vector<std::int64_t> &all) {
             auto seqs = s.eventSeqs();
             EXPECT_FALSE(std::is_sorted(seqs.begin(), seqs.end()));
             std::sort(seqs.begin(), seqs.end());
             // Sorting must restore the full list, so reordering neither loses nor repeats an
             // event.
             EXPECT_EQ(seqs, all);
         }},
        {"unknown event name", [](FaultOptions &f) { f.unknownEventAfter = 2; },
         [](const StreamAnswer &s, const std::vector<std::int64_t> &all) {
             ASSERT_GT(s.messages.size(), 3u);
             // After two events the extra message is the third, at index 2. It has no effect on
             // the event numbers, which stay complete.
             EXPECT_EQ(s.messages[2].event, "heartbeat");
             EXPECT_EQ(s.eventSeqs(), all);
             EXPECT_EQ(std::count_if(s.messages.begin(), s.messages.end(),
                                     [](const SseMessage &m) { return m.event == "heartbeat"; }),
                       1);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FaultOptions faults;
        // A fixed seed makes the random faults repeat, so the rate bounds above do not fail by
        // chance from run to run.
        faults.seed = 7;
        c.configure(faults);
        const std::string id = floodSession(faults);
        const auto events = backendEvents(id);
        const auto all = oneTo(static_cast<std::int64_t>(events.size()));
        const auto answer = stream(id, 0);
        EXPECT_EQ(answer.status, 200);
        c.check(answer, all);
        // The exception is chosen by the case name, so a new case that loses its stream_end must
        // also have a name starting with "cut".
        if (!c.name.starts_with("cut")) {
            EXPECT_EQ(answer.messages.back().event, "stream_end");
        }
        // The paged list is untouched by stream faults.
        const auto page = get("/api/v1/sessions/" + id + "/events?after_seq=0&limit=1000");
        EXPECT_EQ(page.body["data"]["items"].size(), events.size());
        EXPECT_EQ(page.body["data"]["has_more"], false);
    }
}

TEST_F(StreamFaultTest, TheSameSeedGivesTheSameStream)
{
    const auto seqsFor = [&](std::uint64_t seed) {
        FaultOptions faults;
        faults.seed = seed;
        faults.skipSeqRate = 0.1;
        faults.repeatSeqRate = 0.1;
        faults.reorderSeqRate = 0.1;
        // Starts a new server each time, so the random choices begin again from the seed.
        const std::string id = floodSession(faults);
        return stream(id, 0).eventSeqs();
    };
    const auto first = seqsFor(11);
    EXPECT_EQ(seqsFor(11), first);
    // A different seed must change the outcome, otherwise the seed would not be in use at all.
    EXPECT_NE(seqsFor(12), first);
}

TEST_F(StreamFaultTest, ReconnectingAfterACutContinuesWhereTheClientAsks)
{
    FaultOptions faults;
    faults.cutStreamAfterEvents = 4;
    const std::string id = floodSession(faults);
    std::vector<std::int64_t> received;
    // Each connection delivers at most 4 events, so 400 events take about 100 connections. The
    // bound of 200 ends the test if no progress is made.
    for (int attempts = 0; attempts < 200; ++attempts) {
        // Asks for what follows the last number received: 1 to 4 arrive first, then the request
        // after 4 brings 5 to 8. Events repeated or lost at a cut would show in the final
        // comparison.
        const auto answer = stream(id, received.empty() ? 0 : received.back());
        const auto seqs = answer.eventSeqs();
        received.insert(received.end(), seqs.begin(), seqs.end());
        if (!answer.messages.empty() && answer.messages.back().event == "stream_end") {
            break;
        }
    }
    EXPECT_EQ(received, oneTo(static_cast<std::int64_t>(backendEvents(id).size())));
}

// ---- REST faults ---------------------------------------------------------------------------------

TEST_F(DevserverTest, RestFaultsFailAFractionOfCallsReproducibly)
{
    const auto pattern = [&](std::uint64_t seed) {
        Options options = defaultOptions();
        options.faults.seed = seed;
        options.faults.restFailureRate = 0.5;
        options.faults.restFailureStatus = 502;
        // Delays are mixed in to show that they do not disturb the repeatable pattern of failures.
        options.faults.restDelayRate = 0.2;
        options.faults.restDelay = std::chrono::milliseconds(5);
        startServer(options);
        std::string outcomes;
        for (int i = 0; i < 40; ++i) {
            const auto answer = get("/api/v1/bootstrap");
            if (answer.status == 502) {
                expectError(answer, 502, "devserver_fault");
            }
            // Records each call as one character, so two whole runs can be compared as strings.
            outcomes += answer.status == 200 ? '.' : 'x';
        }
        return outcomes;
    };
    const std::string first = pattern(3);
    // At a rate of 0.5 both outcomes must occur within 40 calls; a pattern of one kind would make
    // the comparison below prove nothing.
    EXPECT_NE(first.find('.'), std::string::npos);
    EXPECT_NE(first.find('x'), std::string::npos);
    EXPECT_EQ(pattern(3), first);
}

TEST_F(DevserverTest, RestFaultsCanBeSwitchedWhileRunningAndSpareStreams)
{
    startServer();
    // The session must exist before the faults are switched on, because creating it goes through
    // REST calls that would then fail.
    const std::string id = sessionWithFinishedRun();
    FaultOptions faults;
    // At a rate of 1.0 every REST call fails, so one call is enough. No status is set here, so the
    // default of 503 is expected.
    faults.restFailureRate = 1.0;
    server().setFaults(faults);
    expectError(get("/api/v1/sessions/" + id), 503, "devserver_fault");
    EXPECT_EQ(stream(id, 0).messages.back().event, "stream_end");
    server().setFaults(FaultOptions{});
    EXPECT_EQ(get("/api/v1/sessions/" + id).status, 200);
}

} // namespace
} // namespace devserver::testing
