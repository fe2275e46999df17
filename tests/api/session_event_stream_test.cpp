// The session event stream against a real HTTP server on the loopback address.
#include "api/api_failures.h"
#include "api/maltrove_api_client.h"
#include "api/session_event_stream.h"

#include "run_task.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QThread>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using testsupport::runFor;
using testsupport::runTask;
using testsupport::runUntil;
using testsupport::ScriptedResponse;
using testsupport::ScriptedServer;
using namespace std::chrono_literals;

namespace {

// Scripted without the query: the streams add ?after_seq=N to this path, and the route still has
// to match.
const std::string streamPath = "/api/v1/sessions/s1/stream";

// Builds the data of one event. The sequence number and the text vary, while session, execution
// and kind stay fixed, so expected descriptions can be written out as constants.
std::string eventJson(qint64 seq, const std::string &text = "片段")
{
    return Json{{"session_id", "s1"},
                {"seq", seq},
                {"execution_id", "e1"},
                {"kind", "assistant_delta"},
                {"payload", {{"text", text}}}}
        .dump();
}

// One complete message on the wire: event line, data line and the blank line that makes the parser
// deliver it. Tests that want an unfinished message build it by hand.
std::string sessionEvent(qint64 seq, const std::string &text = "片段")
{
    return "event: session_event\ndata: " + eventJson(seq, text) + "\n\n";
}

// Flattens a message to one line of text, so that a whole run can be compared as a vector of
// strings and a mismatch is printed readably. An event without a payload ends in "null", as in
// "event 1 k null".
std::string describe(const SessionStreamMessage &message)
{
    if (const auto *event = std::get_if<SessionStreamEvent>(&message)) {
        return "event " + std::to_string(event->item.seq) + " " + event->item.kind.toStdString() + " "
            + event->item.payloadValue().dump();
    }
    if (const auto *end = std::get_if<SessionStreamEnd>(&message)) {
        return "end " + end->sessionId.toStdString() + " " + std::to_string(end->lastSeq) + " "
            + end->reason.toStdString();
    }
    // The last alternative is taken with std::get, which throws if the variant holds something
    // else, so a new message type cannot pass here as an error message.
    const auto &error = std::get<SessionStreamError>(message);
    return "error " + error.code.toStdString() + " " + error.message.toStdString();
}

// Names the kind of failure. API errors show their status, or "-" when there is none: "api 502
// http_502 ..." is a refused response, while "api - invalid_response ..." is a bad message inside
// a good one.
std::string describe(const std::exception_ptr &failure)
{
    // Rethrowing an empty exception_ptr is undefined, so it has to be caught first; the empty text
    // is also what the cases use for "no failure".
    if (!failure)
        return "";
    // Rethrowing is the only standard way to find the type behind an exception_ptr. Types not
    // listed here end up as "other".
    try {
        std::rethrow_exception(failure);
    } catch (const MaltroveApiException &error) {
        return "api " + (error.statusCode ? std::to_string(*error.statusCode) : std::string("-")) + " "
            + error.code.toStdString() + " " + error.message.toStdString();
    } catch (const TransportFailure &) {
        return "transport";
    } catch (const DecodeFailure &) {
        return "decode";
    } catch (...) {
        return "other";
    }
}

// Everything a subscription receives. `busy` is set around calls into the stream, so that a callback
// running inside one of them is noticed.
struct Recorder {
    // Kept in order of arrival, since the order of delivery is part of what is checked.
    std::vector<std::string> messages;
    // Holds the latest failure only; the counter next to it tells whether there was more than one.
    std::string failure;
    int failures = 0;
    int dones = 0;
    bool busy = false;
    // Sticky: once a callback has run inside a guarded call it stays true, so it can be checked at
    // the end of a test.
    bool calledWhileBusy = false;
    // Lets a test act from within the message callback. It runs after the message is stored, so
    // the vector already counts the current message.
    std::function<void(const SessionStreamMessage &)> onEachMessage;

    // Registers callbacks that hold a pointer to this recorder, so the recorder must neither move
    // nor die while they can still run. The guard covers the whole call, so a callback made before
    // subscribe() returns sets calledWhileBusy.
    std::shared_ptr<SessionStreamSubscription> subscribe(SessionEventStream &stream)
    {
        const Guard guard(this);
        return stream.subscribe(
            [this](const SessionStreamMessage &message) {
                calledWhileBusy = calledWhileBusy || busy;
                messages.push_back(describe(message));
                if (onEachMessage)
                    onEachMessage(message);
            },
            [this](std::exception_ptr error) {
                calledWhileBusy = calledWhileBusy || busy;
                failure = describe(error);
                ++failures;
            },
            [this] {
                calledWhileBusy = calledWhileBusy || busy;
                ++dones;
            });
    }

    // Closes under the guard for the same reason: the failure that a close brings must come later
    // from the event loop. Tests that call stream->close() directly skip this check.
    void close(SessionEventStream &stream)
    {
        const Guard guard(this);
        stream.close();
    }

    // Waits for the end, which comes after a failure as well as after a normal finish. It is no
    // use after a cancel, because then no end is reported.
    bool waitForDone()
    {
        return runUntil([this] { return dones > 0; });
    }

    // Marks the time spent inside a call. The destructor clears the flag without restoring an
    // earlier value, so guards on one recorder must not be nested.
    struct Guard {
        Recorder *recorder;
        explicit Guard(Recorder *recorder) : recorder(recorder) { recorder->busy = true; }
        ~Guard() { recorder->busy = false; }
    };
};

// A subscribed stream and what it received. The recorder stays where it is: the callbacks point at it.
struct Subscribed {
    std::shared_ptr<SessionEventStream> stream;
    // On the heap, so that its address survives when this struct is returned by value; the
    // callbacks were registered before that.
    std::unique_ptr<Recorder> recorder;
    // Keeps the stream running even without the stream handle, so dropping it is an action in
    // itself and not mere clean-up.
    std::shared_ptr<SessionStreamSubscription> subscription;
};

class SessionEventStreamTest : public testing::Test {
protected:
    // Opens and subscribes in one step. The returned value has to be kept, because releasing both
    // handles ends the stream without a further callback.
    Subscribed subscribe(qint64 afterSeq = 0, const QString &sessionId = QStringLiteral("s1"))
    {
        // The recorder has to exist before the subscription is made, which is why that member
        // starts empty and is filled on the next line.
        Subscribed subscribed{client.openSessionEventStream(afterSeq, sessionId), std::make_unique<Recorder>(), {}};
        subscribed.subscription = subscribed.recorder->subscribe(*subscribed.stream);
        return subscribed;
    }

    // Subscribed to a response that sends one event and then nothing until the test ends; returns once
    // the event has arrived.
    Subscribed subscribeUntilFirstEvent()
    {
        // With the latch before chunk 1 the first event is chunk 0 and goes out, and the second
        // waits. Nobody opens the latch, so a second message in a recorder means that something
        // was delivered that should not have been.
        server.respond("GET", streamPath,
                       ScriptedResponse{.contentType = "text/event-stream",
                                        .streamed = true,
                                        .chunks = {sessionEvent(1), sessionEvent(2)},
                                        .latch = std::make_shared<testsupport::Latch>(),
                                        .latchBeforeChunk = 1});
        Subscribed subscribed = subscribe();
        // Exactly one is expected, and the connection is still open at this point, which is the
        // state the close and cancel tests start from.
        EXPECT_TRUE(runUntil([&] { return subscribed.recorder->messages.size() == 1; }));
        return subscribed;
    }

    ScriptedServer server;
    // The blanks around the key are deliberate: the header is expected to read "Bearer key", so
    // they have to be trimmed.
    MaltroveApiClient client{server.baseUrl(), QStringLiteral(" key ")};
};

TEST_F(SessionEventStreamTest, SendsNothingUntilSubscribedThenAsksForEventsAfterTheSequenceNumber)
{
    server.respond("GET", streamPath, ScriptedResponse{.contentType = "text/event-stream", .body = sessionEvent(42)});
    const auto stream = client.openSessionEventStream(41, QStringLiteral("s1"));
    // Gives a request that was wrongly started on opening the time to reach the server; checking
    // at once would prove little.
    runFor(100ms);
    EXPECT_TRUE(server.requests().empty());

    Recorder recorder;
    const auto subscription = recorder.subscribe(*stream);
    ASSERT_TRUE(recorder.waitForDone());
    // The server does not filter by sequence number. It sends event 42 because the script says so,
    // and the number 41 is checked in the request target below.
    EXPECT_EQ(recorder.messages, std::vector<std::string>{"event 42 assistant_delta {\"text\":\"片段\"}"});
    EXPECT_EQ(recorder.failures, 0);
    EXPECT_EQ(recorder.dones, 1);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/v1/sessions/s1/stream?after_seq=41");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer key");
    EXPECT_EQ(requests[0].header("Accept"), "text/event-stream");
    const auto names = requests[0].headerNames();
    // A missing Authorization header makes the first search return the end, which is not less than
    // any position, so this check fails then too.
    EXPECT_LT(std::find(names.begin(), names.end(), "Authorization"), std::find(names.begin(), names.end(), "Accept"));
}

TEST_F(SessionEventStreamTest, PlacesTheSessionIdIntoThePathAsOneSegment)
{
    // No route knows this path: only the request line matters.
    const Subscribed subscribed = subscribe(5, QStringLiteral("a/../b?c#d"));
    // What the stream reports for the unknown path is left open; the wait only makes sure that the
    // request is over before it is read.
    ASSERT_TRUE(subscribed.recorder->waitForDone());
    ASSERT_EQ(server.requests().size(), 1u);
    // Slash, question mark and hash are percent-encoded, so the identifier cannot open a new
    // segment, a query or a fragment. Dots stay as they are, and between encoded slashes they are
    // plain characters, not a step up.
    EXPECT_EQ(server.requests()[0].target, "/api/v1/sessions/a%2F..%2Fb%3Fc%23d/stream?after_seq=5");
}

// One scripted response with the messages and the failure it must lead to. The messages are those
// delivered before the failure, so a case can ask for both.
struct BodyCase {
    const char *name;
    ScriptedResponse response;
    std::vector<std::string> messages;
    std::string failure; // "" when the stream simply completes
};

// Built in a function because the expected texts and the split points are computed from the same
// helpers that produce the wire data.
std::vector<BodyCase> bodyCases()
{
    const std::string event1 = "event 1 assistant_delta {\"text\":\"片段\"}";
    const std::string event2 = "event 2 assistant_delta {\"text\":\"片段\"}";
    const std::string json1 = eventJson(1);
    // Each piece is a separate chunk of the response, so boundaries can be placed inside a field
    // name, a line ending or a character.
    const auto chunks = [](std::vector<std::string> pieces) {
        return ScriptedResponse{.contentType = "text/event-stream", .streamed = true, .chunks = std::move(pieces)};
    };
    // A response with a plain body and a status of choice. Anything but 200 counts as a refusal
    // here, 201 and 204 included, even with valid events in the body.
    const auto refused = [](int status, std::string contentType, std::string body) {
        return ScriptedResponse{.status = status, .contentType = std::move(contentType), .body = std::move(body)};
    };
    // Status "-" in these three: the response was accepted, and the failure comes from the content
    // of one message.
    const std::string invalidField = "api - invalid_response Maltrove 返回字段 seq 格式不正确";
    const std::string notAnObject = "api - invalid_stream_event Maltrove SSE 事件格式不正确";
    const std::string unknownEvent = "api - unknown_stream_event Maltrove 返回了未知 SSE 事件类型";
    const std::string utf8 = "😀"; // four bytes: F0 9F 98 80
    const std::string withCharacter = "event: session_event\ndata: " + eventJson(1, "a" + utf8 + "b") + "\n\n";
    // Cuts the character after its first byte and again after its third: the pieces end in F0,
    // hold 9F 98, and begin with 80. Decoding each read on its own would fail on all three, so the
    // decoder has to carry the unfinished bytes over.
    const size_t at = withCharacter.find(utf8);
    const std::vector<std::string> splitCharacter = {withCharacter.substr(0, at + 1), withCharacter.substr(at + 1, 2),
                                                     withCharacter.substr(at + 3)};

    // A failure stops the delivery, so a good event after the bad one is missing from the expected
    // messages. In the split line ending, "\r" closes one piece and "\n" opens the next; taken as
    // two line ends they would form a blank line and deliver half of the object. With bare
    // carriage returns, two in a row are that blank line. Bad bytes in the same read as complete
    // events do not cost those events: both are expected before "decode". The byte-order mark must
    // vanish, or the first field name would not be recognised.
    const BodyCase cases[] = {
        {"event, data and blank line in pieces",
         chunks({"event: sess", "ion_event\nda", "ta: " + json1, "\n", "\n"}),
         {event1},
         ""},
        {"data with and without the space",
         chunks({"event: session_event\ndata:" + json1 + "\n\n", sessionEvent(2)}),
         {event1, event2},
         ""},
        {"object over two data lines",
         chunks({"event: session_event\ndata: {\"session_id\":\"s1\",\"seq\":1,\n", "data: \"kind\":\"k\"}\n\n"}),
         {"event 1 k null"},
         ""},
        {"comments between messages",
         chunks({": hello\n\n", sessionEvent(1), ":\n", sessionEvent(2), ": bye\n"}),
         {event1, event2},
         ""},
        {"blank line forgets the event name",
         chunks({"event: session_event\n\n", "data: " + json1 + "\n\n"}),
         {},
         unknownEvent},
        {"message without event line", chunks({"data: " + json1 + "\n\n"}), {}, unknownEvent},
        {"unknown event name after a good one",
         chunks({sessionEvent(1), "event: ping\ndata: {}\n\n", sessionEvent(2)}),
         {event1},
         unknownEvent},
        {"capitalised field names ignored",
         chunks({"Event: session_event\nData: {}\n\n", sessionEvent(1)}),
         {event1},
         ""},
        {"lone carriage returns",
         chunks({"event: session_event\rdata: " + json1 + "\r\r", "event: stream_end\r",
                 "data: {\"session_id\":\"s1\",\"last_seq\":1,\"reason\":\"done\"}\r\r"}),
         {event1, "end s1 1 done"},
         ""},
        {"carriage return and line feed split across pieces",
         chunks({"event: session_event\r\ndata: {\"session_id\":\"s1\",\"seq\":1,\r", "\ndata: \"kind\":\"k\"}\r\n\r",
                 "\n"}),
         {"event 1 k null"},
         ""},
        {"last message without blank line",
         chunks({sessionEvent(1), "event: session_event\ndata: " + eventJson(2)}),
         {event1, event2},
         ""},
        {"character split across three reads",
         chunks(splitCharacter),
         {"event 1 assistant_delta {\"text\":\"a" + utf8 + "b\"}"},
         ""},
        {"end and error messages do not end the stream",
         chunks({"event: stream_end\ndata: {\"session_id\":\"s1\",\"last_seq\":7,\"reason\":\"finished\"}\n\n",
                 "event: stream_error\ndata: {\"code\":\"lagged\",\"message\":\"落后\"}\n\n", sessionEvent(2)}),
         {"end s1 7 finished", "error lagged 落后", event2},
         ""},
        {"event without seq",
         chunks({"event: session_event\ndata: {\"session_id\":\"s1\",\"kind\":\"k\"}\n\n"}),
         {},
         invalidField},
        {"stream end without last_seq",
         chunks({"event: stream_end\ndata: {\"session_id\":\"s1\",\"reason\":\"r\"}\n\n"}),
         {},
         "api - invalid_response Maltrove 返回字段 last_seq 格式不正确"},
        {"data that is an array",
         chunks({sessionEvent(1), "event: session_event\ndata: [1,2]\n\n"}),
         {event1},
         notAnObject},
        {"data that is not json", chunks({"event: stream_error\ndata: {oops\n\n"}), {}, notAnObject},
        {"byte-order mark cut across reads", chunks({"\xEF\xBB", "\xBF" + sessionEvent(1)}), {event1}, ""},
        {"ill-formed utf-8", chunks({sessionEvent(1), "event: session_event\ndata: \xC0\xAF\n\n"}), {event1}, "decode"},
        {"ill-formed utf-8 in the read of complete events",
         chunks({sessionEvent(1) + sessionEvent(2) + "\xFF\n\n"}),
         {event1, event2},
         "decode"},
        {"body ends inside a character", chunks({sessionEvent(1), "data: \xF0\x9F"}), {event1}, "decode"},
        {"connection reset mid-message",
         ScriptedResponse{.contentType = "text/event-stream",
                          .streamed = true,
                          .chunks = {sessionEvent(1), "event: session_event\ndata: {\"session_id\""},
                          .cutAfterChunks = true},
         {event1},
         "transport"},
        {"401 with an error envelope",
         refused(401, "application/json", R"({"ok":false,"error":{"code":"unauthorized","message":"管理密钥无效"}})"),
         {},
         "api 401 unauthorized 管理密钥无效"},
        {"502 with html",
         refused(502, "text/html", "<html><body>Bad Gateway</body></html>"),
         {},
         "api 502 http_502 Maltrove SSE 连接失败"},
        {"204", refused(204, "text/event-stream", ""), {}, "api 204 http_204 Maltrove SSE 连接失败"},
        {"other 2xx with events",
         refused(201, "text/event-stream", sessionEvent(1)),
         {},
         "api 201 http_201 Maltrove SSE 连接失败"},
        {"refusal whose body is not utf-8", refused(500, "text/plain", "\xFF\xFE"), {}, "decode"},
    };
    return {std::begin(cases), std::end(cases)};
}

TEST_F(SessionEventStreamTest, TurnsEachBodyIntoMessagesAndOneEnd)
{
    // Each pass scripts the same route again and opens a new stream, so parser state from one case
    // cannot reach the next.
    for (const BodyCase &c : bodyCases()) {
        SCOPED_TRACE(c.name);
        server.respond("GET", streamPath, c.response);
        // A fresh recorder comes with each subscription, so its counts start at zero.
        const Subscribed subscribed = subscribe();
        const Recorder &recorder = *subscribed.recorder;
        ASSERT_TRUE(subscribed.recorder->waitForDone());
        runFor(20ms); // nothing may follow the end
        EXPECT_EQ(recorder.messages, c.messages);
        EXPECT_EQ(recorder.failure, c.failure);
        // A failure is reported once and is still followed by the end, so the end count is 1 in
        // either case.
        EXPECT_EQ(recorder.failures, c.failure.empty() ? 0 : 1);
        EXPECT_EQ(recorder.dones, 1);
        EXPECT_FALSE(recorder.calledWhileBusy);
    }
}

TEST_F(SessionEventStreamTest, FollowsARedirectOnlyWithinTheBackendsOrigin)
{
    // A second server on the same host differs in its port alone, which is enough to make it
    // another origin.
    ScriptedServer elsewhere;
    const ScriptedResponse events{.contentType = "text/event-stream", .body = sessionEvent(1)};
    // Both servers answer the landing path with the same event, so a followed redirect would show
    // up as a message whichever server it led to.
    server.respond("GET", "/landing", events);
    elsewhere.respond("GET", "/landing", events);
    for (ScriptedServer *target : {&server, &elsewhere}) {
        const bool sameOrigin = target == &server;
        SCOPED_TRACE(sameOrigin ? "same origin" : "another origin");
        // "landing" is appended without a slash, so the base URL has to end in one to give the
        // path "/landing".
        server.respond("GET", streamPath,
                       testsupport::redirectTo(target->baseUrl().toString().toStdString() + "landing"));
        const Subscribed subscribed = subscribe();
        ASSERT_TRUE(subscribed.recorder->waitForDone());
        // The allowed redirect delivers the event and no failure. The other one gives no message
        // and ends as a transport failure, not as an API error with the redirect's status.
        EXPECT_EQ(subscribed.recorder->messages.size(), sameOrigin ? 1u : 0u);
        EXPECT_EQ(subscribed.recorder->failure, sameOrigin ? "" : "transport");
    }
    EXPECT_TRUE(elsewhere.requests().empty()) << "the other origin saw the request, and with it the key";
}

TEST_F(SessionEventStreamTest, CloseEndsTheStreamAtOnceBeforeAndDuringTheResponse)
{
    {
        SCOPED_TRACE("before the response");
        // The test never opens this latch, so the response is held back while the stream is
        // closed.
        server.respond("GET", streamPath,
                       ScriptedResponse{.body = sessionEvent(1), .latch = std::make_shared<testsupport::Latch>()});
        const Subscribed subscribed = subscribe();
        Recorder &recorder = *subscribed.recorder;
        // The request must have arrived before the close, or this would test the same as closing
        // ahead of the subscription.
        ASSERT_TRUE(runUntil([&] { return !server.requests().empty(); }));
        recorder.close(*subscribed.stream);
        ASSERT_TRUE(recorder.waitForDone());
        EXPECT_TRUE(recorder.messages.empty());
        // A close by the caller is reported like a lost connection: a transport failure, then the
        // end. Whoever closes and wants no report has to cancel as well.
        EXPECT_EQ(recorder.failure, "transport");
        EXPECT_FALSE(recorder.calledWhileBusy) << "callbacks come from the event loop, not from inside close()";
    }
    {
        SCOPED_TRACE("during the body, twice");
        const Subscribed subscribed = subscribeUntilFirstEvent();
        Recorder &recorder = *subscribed.recorder;
        recorder.close(*subscribed.stream);
        // The second close falls between the first and the report of it, as the event loop has not
        // run in between. It must not queue a second failure.
        recorder.close(*subscribed.stream);
        ASSERT_TRUE(recorder.waitForDone());
        runFor(50ms);
        EXPECT_EQ(recorder.messages.size(), 1u);
        EXPECT_EQ(recorder.failure, "transport");
        EXPECT_EQ(recorder.failures, 1);
        EXPECT_EQ(recorder.dones, 1);
        EXPECT_FALSE(recorder.calledWhileBusy);
        // The stream is already over, so this must add neither a failure nor another end.
        recorder.close(*subscribed.stream); // after the end as well
        runFor(20ms);
        EXPECT_EQ(recorder.dones, 1);
    }
}

TEST_F(SessionEventStreamTest, CloseBeforeSubscribingSendsNothing)
{
    server.respond("GET", streamPath, ScriptedResponse{.body = sessionEvent(1)});
    const auto stream = client.openSessionEventStream(0, QStringLiteral("s1"));
    // Closed while it has no subscriber, so there is nobody to tell yet. The stream has to
    // remember it and report the failure to whoever subscribes later, again through the event
    // loop.
    stream->close();
    Recorder recorder;
    const auto subscription = recorder.subscribe(*stream);
    ASSERT_TRUE(recorder.waitForDone());
    EXPECT_EQ(recorder.failure, "transport");
    EXPECT_FALSE(recorder.calledWhileBusy);
    // A late request would need some time to show up, so the loop runs on before the list is
    // checked.
    runFor(50ms);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SessionEventStreamTest, CancelSilencesTheStreamWithOrWithoutClose)
{
    // With the close first, a failure is already due when cancel() is called; the cancel must
    // withdraw it. Alone, it has to stop a stream that is still receiving.
    for (const bool closeFirst : {true, false}) {
        SCOPED_TRACE(closeFirst ? "close, then cancel" : "cancel alone");
        const Subscribed subscribed = subscribeUntilFirstEvent();
        if (closeFirst)
            subscribed.stream->close();
        // cancel() is called before runTask() turns the event loop, so nothing can be delivered
        // between the close and the cancel.
        runTask(subscribed.subscription->cancel());
        // A second cancel has to complete too, or this line would not return normally.
        runTask(subscribed.subscription->cancel());
        runFor(50ms);
        EXPECT_EQ(subscribed.recorder->messages.size(), 1u);
        // Cancel differs from close in that neither the failure nor the end is reported.
        EXPECT_EQ(subscribed.recorder->failures, 0);
        EXPECT_EQ(subscribed.recorder->dones, 0);
    }
    // The connections are gone: a new stream still gets its events.
    server.respond("GET", streamPath, ScriptedResponse{.body = sessionEvent(3)});
    const Subscribed next = subscribe(2);
    ASSERT_TRUE(next.recorder->waitForDone());
    EXPECT_EQ(next.recorder->messages.size(), 1u);
}

TEST_F(SessionEventStreamTest, ACallbackMayCancelAndReleaseEverything)
{
    // Both events are in one body and may well arrive in one read, so the second can already be
    // waiting in the stream when the callback for the first cancels.
    server.respond("GET", streamPath,
                   ScriptedResponse{.contentType = "text/event-stream", .body = sessionEvent(1) + sessionEvent(2)});
    auto stream = client.openSessionEventStream(0, QStringLiteral("s1"));
    Recorder recorder;
    std::shared_ptr<SessionStreamSubscription> subscription;
    // Captures the handles by reference, since they must be released from inside the callback. The
    // stream is then in the middle of a delivery without any handle left outside, and has to
    // survive until that delivery returns.
    recorder.onEachMessage = [&](const SessionStreamMessage &) {
        // What the controller does on a gap: close, cancel without waiting, forget both handles.
        stream->close();
        subscription->cancel();
        stream.reset();
        subscription.reset();
    };
    // The assignment is complete before the first message, because callbacks come from the event
    // loop only. A callback during subscribe() would find the handle still empty.
    subscription = recorder.subscribe(*stream);
    // Waits for the handle to be released and not for the end, since no end follows a cancel.
    ASSERT_TRUE(runUntil([&] { return !stream; }));
    runFor(50ms);
    EXPECT_EQ(recorder.messages.size(), 1u) << "nothing is delivered after the cancel";
    EXPECT_EQ(recorder.dones, 0);
}

TEST_F(SessionEventStreamTest, ReleasingEveryHandleAbortsTheRequest)
{
    Subscribed subscribed = subscribeUntilFirstEvent();
    // Released one after the other, to show what each handle is worth: without the stream handle
    // the subscription goes on, and only after the second release is the request dropped.
    subscribed.stream.reset();
    runFor(20ms);
    EXPECT_EQ(subscribed.recorder->dones, 0) << "the subscription alone keeps the stream running";
    subscribed.subscription.reset();
    runFor(50ms);
    // Letting go counts as a cancel: the recorder is still there to be called, but neither the end
    // nor another message arrives.
    EXPECT_EQ(subscribed.recorder->dones, 0);
    EXPECT_EQ(subscribed.recorder->messages.size(), 1u);
}

TEST_F(SessionEventStreamTest, SubscribingTwiceIsRefused)
{
    server.respond("GET", streamPath, ScriptedResponse{.body = sessionEvent(1)});
    const Subscribed subscribed = subscribe();
    // Empty callbacks will do, because the call has to throw before it makes any use of them. The
    // first subscription must be left intact, and it still receives its event below.
    EXPECT_THROW(subscribed.stream->subscribe({}, {}, {}), std::logic_error);
    ASSERT_TRUE(subscribed.recorder->waitForDone());
    EXPECT_EQ(subscribed.recorder->messages.size(), 1u);
}

TEST_F(SessionEventStreamTest, ClosingTheClientEndsItsStreams)
{
    const Subscribed subscribed = subscribeUntilFirstEvent();
    Recorder &recorder = *subscribed.recorder;
    {
        // The guard is set by hand because Recorder::close() closes a single stream, while here it
        // is the client that closes.
        const Recorder::Guard busy(&recorder);
        client.close();
    }
    ASSERT_TRUE(recorder.waitForDone());
    EXPECT_EQ(recorder.failure, "transport");
    EXPECT_FALSE(recorder.calledWhileBusy) << "no callback inside the client's close()";

    // A stream subscribed after the client was closed fails without sending anything.
    server.clearRequests();
    // A closed client still hands out a stream. The refusal arrives as a transport failure through
    // the callbacks, so callers need no separate path for it.
    const Subscribed late = subscribe();
    ASSERT_TRUE(late.recorder->waitForDone());
    EXPECT_EQ(late.recorder->failure, "transport");
    EXPECT_FALSE(late.recorder->calledWhileBusy);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SessionEventStreamTest, AnIdentifierThatCannotBeAPathSegmentEndsTheStream)
{
    // Percent-encoding does not help here: a segment made up of two dots keeps its meaning of "one
    // level up", unlike the dots between encoded slashes. The identifier is refused before a
    // request is made.
    const Subscribed subscribed = subscribe(0, QStringLiteral(".."));
    ASSERT_TRUE(subscribed.recorder->waitForDone());
    // Neither an API error nor a transport or decoding failure; it still travels through the error
    // callback, followed by the end, and is not thrown from subscribe().
    EXPECT_EQ(subscribed.recorder->failure, "other");
    EXPECT_FALSE(subscribed.recorder->calledWhileBusy);
    EXPECT_TRUE(server.requests().empty());
}

// What a stream sends without end costs at most the message limit: the stream fails as soon as a message
// or a line grows past it, while its connection is still open, after the messages that came before.
TEST_F(SessionEventStreamTest, AMessageBeyondTheLimitEndsTheStreamAtOnce)
{
    constexpr qint64 limit = 2048;
    // Set before the streams are opened, so each of them starts with the small limit.
    client.setLimits(ApiClientLimits{.maxStreamMessageBytes = limit});
    // One byte over the limit without counting the field name, so the line is too long whichever
    // way it is measured.
    const std::string tooMuch(limit + 1, 'x');
    std::string manyDataLines = "event: session_event\n";
    // 64 lines of 40 characters make 2560 bytes of data, above the limit of 2048, while each line
    // is far below it. Only a count over the whole message catches this one.
    for (int line = 0; line < 64; ++line)
        manyDataLines += "data: " + std::string(40, 'y') + "\n";
    struct Case {
        const char *name;
        std::string chunk;
    };
    const Case cases[] = {
        {"one data line, unterminated", "event: session_event\ndata: " + tooMuch},
        {"data over many lines", manyDataLines},
        {"an event name without end", "event: " + tooMuch},
    };
    // In each case the event before the large message is delivered, and the held third chunk never
    // is, which leaves one message.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The connection stays open after the chunks: the failure must not wait for the body's end.
        server.respond("GET", streamPath,
                       ScriptedResponse{.contentType = "text/event-stream",
                                        .streamed = true,
                                        .chunks = {sessionEvent(1), c.chunk, sessionEvent(2)},
                                        .latch = std::make_shared<testsupport::Latch>(),
                                        .latchBeforeChunk = 2});
        const Subscribed subscribed = subscribe();
        ASSERT_TRUE(subscribed.recorder->waitForDone());
        EXPECT_EQ(subscribed.recorder->messages.size(), 1u);
        EXPECT_EQ(subscribed.recorder->failure,
                  "api - stream_message_too_large Maltrove SSE 事件超过 2 KB，已断开并补拉会话事件");
    }
}

TEST_F(SessionEventStreamTest, CommentsOfAnyLengthCostNothingAndKeepTheStreamAwake)
{
    // The comment line is about a hundred times this limit. It has to be skipped as it comes in,
    // without being collected or counted towards a message.
    client.setLimits(ApiClientLimits{.maxStreamMessageBytes = 1024});
    const auto held = std::make_shared<testsupport::Latch>();
    // Chunk 2, the short comment, is held until the latch opens, so the test decides when the
    // silence is broken.
    server.respond("GET", streamPath,
                   ScriptedResponse{.contentType = "text/event-stream",
                                    .streamed = true,
                                    .chunks = {":" + std::string(100'000, 'k') + "\n", sessionEvent(1), ": ping\n"},
                                    .chunkDelay = 0ms,
                                    .latch = held,
                                    .latchBeforeChunk = 2});
    const Subscribed subscribed = subscribe();
    ASSERT_TRUE(runUntil([&] { return subscribed.recorder->messages.size() == 1; }));
    // Some silence first; had the comment after it not counted, the silence would only go on growing.
    ASSERT_TRUE(runUntil([&] { return subscribed.stream->silentFor() >= 50ms; }));
    // Started before the reading is taken, so the sum further down is never smaller than an
    // unbroken silence, apart from rounding to whole milliseconds.
    QElapsedTimer sinceMeasured;
    sinceMeasured.start();
    const std::chrono::milliseconds measured = subscribed.stream->silentFor();
    held->open();
    // An unbroken silence grows as fast as the timer: measured at 50 ms, it is about 55 after 5
    // more, and 55 + 20 is not below 55. Once the comment counts, the silence falls back to near
    // 0, and 0 + 20 is below 55. The 20 ms keep rounding from passing as a reset.
    EXPECT_TRUE(runUntil([&] {
        return subscribed.stream->silentFor() + 20ms < measured + std::chrono::milliseconds(sinceMeasured.elapsed());
    }));
    EXPECT_EQ(subscribed.recorder->failures, 0);
}

TEST_F(SessionEventStreamTest, StreamsOfManySessionsLeaveRoomForRequests)
{
    // Long-lived streams: more of them than one HTTP connection pool opens to one host by default.
    constexpr int streamCount = 7;
    // The first comment opens the body and the second is held, so these responses never finish by
    // themselves.
    const ScriptedResponse endless{.contentType = "text/event-stream",
                                   .streamed = true,
                                   .chunks = {": waiting\n", ": never sent\n"},
                                   .latch = std::make_shared<testsupport::Latch>(),
                                   .latchBeforeChunk = 1};
    server.respond("GET", streamPath, endless);
    server.respondOk("GET", "/api/v1/bootstrap-probe", Json{{"fine", true}});
    std::vector<Subscribed> streams;
    for (int i = 0; i < streamCount; ++i)
        streams.push_back(subscribe());
    // All seven have to be at the server at the same time. If streams shared the default number of
    // connections, the last would wait for a free one and this would fail.
    ASSERT_TRUE(runUntil([&] { return server.requestsTo(streamPath).size() == streamCount; }));
    // An ordinary request has to get through while the streams are still open.
    const Json data = runTask(client.getMap(QStringLiteral("/api/v1/bootstrap-probe")));
    EXPECT_EQ(data, (Json{{"fine", true}}));
    for (const Subscribed &subscribed : streams) {
        EXPECT_EQ(subscribed.recorder->dones, 0);
        // Close and then cancel, so that the recorders hear nothing more before they are
        // destroyed.
        subscribed.stream->close();
        runTask(subscribed.subscription->cancel());
    }
}

TEST_F(SessionEventStreamTest, DeliversTenThousandEventsInOrderWhateverTheChunks)
{
    constexpr int eventCount = 10000;
    std::string body;
    // Every third event uses "\r\n" and a text with its own number, the rest "\n" and the fixed
    // text. Chunk borders therefore fall inside both kinds of line ending and inside multi-byte
    // characters.
    for (int seq = 1; seq <= eventCount; ++seq)
        body += seq % 3 == 0
            ? "event: session_event\r\ndata: " + eventJson(seq, "第" + std::to_string(seq) + "段") + "\r\n\r\n"
            : sessionEvent(seq);
    std::vector<std::string> chunks;
    // A fixed seed gives the same cuts on each run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    for (size_t at = 0; at < body.size();) {
        // Sizes run from 1 to 4096 bytes. The first argument caps the last piece at what is left,
        // and the 1 guarantees progress, without which the loop could stall.
        const size_t size = std::min<size_t>(body.size() - at, 1 + random.bounded(4096));
        chunks.push_back(body.substr(at, size));
        at += size;
    }
    server.respond(
        "GET", streamPath,
        ScriptedResponse{.contentType = "text/event-stream", .streamed = true, .chunks = chunks, .chunkDelay = 0ms});

    const auto stream = client.openSessionEventStream(0, QStringLiteral("s1"));
    // Collected without the recorder, because describing ten thousand messages as text would only
    // add work.
    std::vector<qint64> seqs;
    int wrongText = 0;
    int failures = 0;
    bool done = false;
    const auto subscription = stream->subscribe(
        [&](const SessionStreamMessage &message) {
            // A message of another type would throw here, since the body holds events only.
            const SessionEventItem &item = std::get<SessionStreamEvent>(message).item;
            seqs.push_back(item.seq);
            const std::string expected = item.seq % 3 == 0 ? "第" + std::to_string(item.seq) + "段" : "片段";
            // Adds 1 for each mismatch and reports a single total, instead of one failure line per
            // event.
            wrongText += item.payloadValue().at("text") != expected;
        },
        [&](std::exception_ptr) { ++failures; }, [&] { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(wrongText, 0);
    // Must be an ASSERT: the loop below indexes up to eventCount and would read past the end of a
    // shorter list.
    ASSERT_EQ(seqs.size(), static_cast<size_t>(eventCount));
    // Position i has to hold number i + 1, which rules out gaps, duplicates and swapped events
    // together.
    for (int i = 0; i < eventCount; ++i)
        ASSERT_EQ(seqs[i], i + 1);
}

// Runs only the network's deliveries to `reply` until it has received its whole body; false when that
// did not happen within the hang bound.
bool receiveWholeBody(QNetworkReply &reply)
{
    // Bounds the loop, which otherwise would spin for good if the body never came to its end.
    QElapsedTimer waited;
    waited.start();
    while (!reply.isFinished()) {
        if (waited.elapsed() > testsupport::hangBound.count())
            return false;
        // Sends only the queued calls addressed to this reply. A normal turn of the event loop
        // would also run the stream's own queued work, and the backlog the test wants to build up
        // would be consumed.
        QCoreApplication::sendPostedEvents(&reply, QEvent::MetaCall);
        // Leaves the processor to the other threads, so that the network side and the server can
        // get on with the transfer.
        QThread::yieldCurrentThread();
    }
    return true;
}

TEST_F(SessionEventStreamTest, ALargeBodyIsDeliveredOverManyTurnsOfTheEventLoop)
{
    // Twenty thousand events, about 2.5 MB, all sent at once.
    constexpr int eventCount = 20000;
    std::string body;
    for (int seq = 1; seq <= eventCount; ++seq)
        body += sessionEvent(seq);
    // A plain body instead of chunks, so the server puts no pauses between the events.
    server.respond("GET", streamPath, ScriptedResponse{.contentType = "text/event-stream", .body = body});

    const auto stream = client.openSessionEventStream(0, QStringLiteral("s1"));
    int delivered = 0;
    bool wholeBodyWaiting = false;
    // Stays empty until the queued call has run, so "the loop has not turned yet" can be told
    // apart from a count of zero.
    std::optional<int> deliveredWhenTheLoopTurned;
    QObject turnProbe; // a queued call to it is dropped with it, so none outlives the test
    bool done = false;
    const auto subscription = stream->subscribe(
        [&](const SessionStreamMessage &) {
            // Only the first message sets up the measurement; the others are just counted.
            if (++delivered != 1)
                return;
            // Let the rest of the body reach the reply: only the reply's own queued deliveries run here, so
            // the stream sees none of it yet. Then ask the loop for a turn: it must come long before the
            // last event, however much is waiting.
            wholeBodyWaiting = receiveWholeBody(*client.network()->findChild<QNetworkReply *>());
            // Queued, so it runs at the next turn of the event loop and stores how many events had
            // been delivered by then.
            QMetaObject::invokeMethod(
                &turnProbe, [&] { deliveredWhenTheLoopTurned = delivered; }, Qt::QueuedConnection);
        },
        [](std::exception_ptr) {}, [&] { done = true; });
    // Waits for both, as the end of the stream alone does not say that the queued call has run.
    ASSERT_TRUE(runUntil([&] { return done && deliveredWhenTheLoopTurned; }));
    // Without the whole body waiting, an early turn of the loop would prove nothing, because the
    // stream might simply have run out of data.
    ASSERT_TRUE(wholeBodyWaiting);
    EXPECT_EQ(delivered, eventCount);
    // Delivering everything in one go would record 20000 here. Fewer than 10000 shows that the
    // stream gave control back well before it was through, which keeps the rest of the application
    // responsive.
    EXPECT_LT(*deliveredWhenTheLoopTurned, eventCount / 2);
}

} // namespace
