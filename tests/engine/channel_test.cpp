/*
 * Exercises method calls between two channels that share one messenger and one channel name: one
 * side installs a handler, the other invokes methods and collects the replies. Calls and replies
 * both wait in the Qt event loop, so the tests have to turn the loop before they look at a result.
 * The cases follow values through an echo, compare what the caller receives for different handler
 * outcomes, and check when a reply may arrive. The last ones end the life of a channel or of the
 * messenger and check what becomes of handlers and queued calls.
 */
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include "engine_test_support.h"
#include "run_task.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace engine;

namespace {

// The callback keeps a pointer to this object, so it must stay where it is until the call has been
// answered.
struct Replies {
    std::vector<MethodReply> received;

    ReplyCallback callback()
    {
        return [this](const MethodReply &reply) { received.push_back(reply); };
    }

    // This returns at once if an older reply is still in the list, so tests clear the list before
    // they reuse it. It does not show that no second reply follows.
    bool waitForOne()
    {
        return testsupport::runUntil([this] { return !received.empty(); });
    }
};

// The messenger is declared first because both channels hold its address; members are destroyed in
// reverse order, so it outlives them.
class ChannelTest : public ::testing::Test {
protected:
    BinaryMessenger messenger;
    MethodChannel host{&messenger, "test/channel"};
    MethodChannel app{&messenger, "test/channel"};
    Replies replies;
};

TEST_F(ChannelTest, ValuesRoundTripUnchanged)
{
    host.setMethodCallHandler([](const MethodCall &call, MethodResult result) { result.success(call.arguments); });

    const EncodableValue nested = EncodableMap{
        {"list", EncodableList{1, 2.5, "drei", EncodableValue(), EncodableList{true}}},
        {"map", EncodableMap{{"bytes", EncodableBytes{0, 255, 0}}}},
    };
    // The values sit where a conversion would show. The large negative integer is one past 2^53 in
    // size, so a detour through double would turn its final 3 into a 2. The text with a zero byte
    // needs its explicit length of 3, or it would end after "a".
    const std::vector<EncodableValue> values = {
        EncodableValue(),
        true,
        false,
        std::int64_t{-9'007'199'254'740'993},
        0.1,
        "纯文本 UTF-8 text",
        std::string("a\0b", 3),
        EncodableBytes{},
        EncodableBytes{0x89, 'P', 'N', 'G', 0},
        EncodableList{},
        nested,
    };
    for (const EncodableValue &value : values) {
        replies.received.clear();
        app.invokeMethod("echo", value, replies.callback());
        ASSERT_TRUE(replies.waitForOne());
        ASSERT_EQ(replies.received.size(), 1u);
        EXPECT_TRUE(replies.received[0].isSuccess());
        EXPECT_EQ(replies.received[0].value, value);
    }
}

// Overload choice is easy to upset here: a string literal is a pointer, and C++ prefers turning a
// pointer into bool over building a std::string from it.
TEST(EncodableValueTest, ConstructorsPickTheExpectedAlternative)
{
    EXPECT_TRUE(EncodableValue(7).is<std::int64_t>());
    EXPECT_TRUE(EncodableValue(7u).is<std::int64_t>());
    EXPECT_TRUE(EncodableValue("text").is<std::string>()); // not bool
    EXPECT_TRUE(EncodableValue(true).is<bool>());
    EXPECT_TRUE(EncodableValue(nullptr).isNull());
    // Equality compares the stored type as well as the number, so an integer 1 differs from a
    // double 1.0.
    EXPECT_NE(EncodableValue(1), EncodableValue(1.0));
    EXPECT_NE(EncodableValue(0), EncodableValue(false));

    // textEntry gives a pointer to the text, and null in three cases: the entry is not text, the
    // key is missing, or the value is not a map at all.
    const EncodableValue map = EncodableMap{{"url", "x"}, {"n", 1}};
    EXPECT_EQ(*map.textEntry("url"), "x");
    EXPECT_EQ(map.textEntry("n"), nullptr);
    EXPECT_EQ(map.textEntry("missing"), nullptr);
    EXPECT_EQ(EncodableValue("url").textEntry("url"), nullptr);
}

TEST_F(ChannelTest, EveryReplyKindReachesTheCaller)
{
    host.setMethodCallHandler([](const MethodCall &call, MethodResult result) {
        if (call.method == "fail")
            result.error("some_code", "Some message", EncodableMap{{"why", 42}});
        else if (call.method == "drop")
            return; // the result goes out of scope unanswered
        else if (call.method == "throw")
            throw std::runtime_error("handler bug");
        else if (call.method == "twice") {
            // The first answer counts. The table below expects success(1) and exactly one reply,
            // so the second must have no effect.
            result.success(1);
            result.success(2);
        } else
            result.notImplemented();
    });

    struct Case {
        const char *method;
        MethodReply expected;
    };
    // To the caller, a handler that drops its result and one that throws look the same: both give
    // the no_reply error, and the exception's own text does not come through.
    const Case cases[] = {
        {"fail", MethodReply::error("some_code", "Some message", EncodableMap{{"why", 42}})},
        {"other", MethodReply::notImplemented()},
        {"drop", MethodReply::error("no_reply", "The handler finished without replying")},
        {"throw", MethodReply::error("no_reply", "The handler finished without replying")},
        {"twice", MethodReply::success(1)},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.method);
        replies.received.clear();
        app.invokeMethod(testCase.method, {}, replies.callback());
        ASSERT_TRUE(replies.waitForOne());
        // More turns after the first reply give a wrongly sent second one time to arrive;
        // otherwise the count of 1 would prove little.
        processEventsBriefly();
        ASSERT_EQ(replies.received.size(), 1u);
        EXPECT_EQ(replies.received[0], testCase.expected);
    }
}

TEST_F(ChannelTest, ChannelWithoutHandlerAnswersNotImplemented)
{
    MethodChannel other(&messenger, "test/nobody");
    other.invokeMethod("anything", {}, replies.callback());
    ASSERT_TRUE(replies.waitForOne());
    EXPECT_TRUE(replies.received[0].isNotImplemented());

    // A channel without a messenger still answers, and still not inside the call: the list is
    // empty right after invokeMethod and filled on a later turn.
    MethodChannel detached(nullptr, "test/detached");
    replies.received.clear();
    detached.invokeMethod("anything", {}, replies.callback());
    EXPECT_TRUE(replies.received.empty());
    ASSERT_TRUE(replies.waitForOne());
    EXPECT_TRUE(replies.received[0].isNotImplemented());
}

TEST_F(ChannelTest, HandlerAndReplyRunOnLaterTurnsNeverInsideTheCall)
{
    int handlerCalls = 0;
    host.setMethodCallHandler([&](const MethodCall &, MethodResult result) {
        ++handlerCalls;
        result.success("done");
    });

    app.invokeMethod("go", {}, replies.callback());
    // invokeMethod has only queued the call, so the caller can finish its own work before the
    // handler or the callback runs.
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_TRUE(replies.received.empty());

    // The handler answered synchronously, yet the reply still waits for a later turn.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_TRUE(replies.received.empty());

    ASSERT_TRUE(replies.waitForOne());
    EXPECT_EQ(replies.received[0].value, EncodableValue("done"));
}

TEST_F(ChannelTest, HandlerMayAnswerLater)
{
    // Moving the result out of the handler keeps it alive after the handler returns. Left inside,
    // it would be destroyed unanswered and give the no_reply error, as in the "drop" case above.
    std::optional<MethodResult> pending;
    host.setMethodCallHandler([&](const MethodCall &, MethodResult result) { pending.emplace(std::move(result)); });

    app.invokeMethod("slow", {}, replies.callback());
    ASSERT_TRUE(testsupport::runUntil([&] { return pending.has_value(); }));
    processEventsBriefly();
    EXPECT_TRUE(replies.received.empty());

    pending->success(true);
    // An answer given outside the handler is queued as well, so the callback does not run inside
    // success().
    EXPECT_TRUE(replies.received.empty());
    ASSERT_TRUE(replies.waitForOne());
    EXPECT_EQ(replies.received[0].value, EncodableValue(true));
}

TEST_F(ChannelTest, ReleasingTheChannelRemovesItsHandler)
{
    auto owner = std::make_unique<MethodChannel>(&messenger, "test/owned");
    owner->setMethodCallHandler([](const MethodCall &, MethodResult result) { result.success(); });
    EXPECT_TRUE(messenger.hasHandler("test/owned"));

    owner.reset();
    EXPECT_FALSE(messenger.hasHandler("test/owned"));

    // A channel that never installed a handler leaves the other one's in place.
    {
        MethodChannel caller(&messenger, "test/channel");
    }
    host.setMethodCallHandler([](const MethodCall &, MethodResult result) { result.success(); });
    {
        // This channel has the same name as host but installed nothing; clearing the handler by
        // name alone on its release would silence host.
        MethodChannel caller(&messenger, "test/channel");
    }
    EXPECT_TRUE(messenger.hasHandler("test/channel"));
}

// The flags live outside the block, so a callback that ran too late would still write to valid
// variables and be noticed.
TEST(MessengerLifetimeTest, QueuedCallsDieWithTheMessenger)
{
    bool replied = false;
    bool handled = false;
    {
        BinaryMessenger messenger;
        MethodChannel host(&messenger, "test/channel");
        host.setMethodCallHandler([&](const MethodCall &, MethodResult result) {
            handled = true;
            result.success();
        });
        MethodChannel app(&messenger, "test/channel");
        // The loop does not turn before the block ends, so the call is still queued when the
        // channels and then the messenger are destroyed.
        app.invokeMethod("go", {}, [&](const MethodReply &) { replied = true; });
    }
    processEventsBriefly();
    EXPECT_FALSE(handled);
    EXPECT_FALSE(replied);
}

} // namespace
