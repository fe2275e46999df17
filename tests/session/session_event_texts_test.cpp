/*
 * Feeds small hand-built events into the functions that turn a session's event list into readable
 * text, and compares the results character for character. Builders at the top make an event of a
 * chosen kind and payload; the tests pass single events or short lists of them straight to the
 * function under test, so no test depends on another. Filtering is checked first, then headers and
 * body text with its size limit, then elapsed time, the activity line and the status labels.
 * Table-driven suites hold an input beside its exact expected text.
 */
#include "session/session_event_texts.h"

#include "session_event_fixtures.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

SessionEventItem statusCode(qint64 seq, const char *code)
{
    return makeEvent(seq, QStringLiteral("status"), Json{{"code", code}});
}

// The default code has no label of its own. Together with an unknown method such as nope it gives
// a status that says nothing about the activity.
SessionEventItem statusMethod(qint64 seq, const char *method, const char *code = "other")
{
    return makeEvent(seq, QStringLiteral("status"), Json{{"method", method}, {"code", code}});
}

// Without an argument the event has a status but no elapsed time, so its body text is the bare
// word completed.
SessionEventItem terminal(qint64 seq, Json payload = Json{{"status", "completed"}})
{
    return makeEvent(seq, QStringLiteral("execution_terminal"), std::move(payload));
}

SessionEventItem userMessage(qint64 seq)
{
    return makeEvent(seq, QStringLiteral("user_message"), Json{{"text", "hi"}});
}

// The payload is the same for each kind, so a difference in the result can come from the kind
// alone.
SessionEventItem ofKind(qint64 seq, const char *kind)
{
    return makeEvent(seq, QString::fromLatin1(kind), Json{{"text", "t"}});
}

TEST(ShouldDisplaySessionEvent, HidesOnlyTheBookkeepingStatusCodes)
{
    for (const char *code :
         {"execution_started", "codex_app_server_notification", "codex_thread_started", "codex_turn_started"})
        EXPECT_FALSE(shouldDisplaySessionEvent(statusCode(1, code))) << code;
    EXPECT_TRUE(shouldDisplaySessionEvent(statusCode(1, "turn_failed")));
    // A code that is a number, a payload that is itself the listed string, and another kind with
    // the listed code all stay visible. Hiding needs a status event whose payload is an object
    // with a listed string as its code.
    EXPECT_TRUE(shouldDisplaySessionEvent(makeEvent(1, QStringLiteral("status"), Json{{"code", 1}})));
    EXPECT_TRUE(shouldDisplaySessionEvent(makeEvent(1, QStringLiteral("status"), Json("execution_started"))));
    EXPECT_TRUE(
        shouldDisplaySessionEvent(makeEvent(1, QStringLiteral("tool_call"), Json{{"code", "execution_started"}})));
}

TEST(DisplaySessionEvents, MergesDeltasThatOnlyHiddenStatusKeptApart)
{
    // The status between the two deltas is hidden, so merging has to happen after filtering.
    // Merging first would leave Hel and lo as two entries.
    const SessionEventList events{assistantDelta(1, "Hel"), statusCode(2, "execution_started"),
                                  assistantDelta(3, "lo")};
    const SessionEventList shown = displaySessionEvents(events);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.back().payloadValue()["text"], "Hello");
    // The merged entry takes the number of its last part, 3, not that of its first.
    EXPECT_EQ(shown.back().seq, 3);
    EXPECT_EQ(events.size(), 3u);
}

TEST(DisplaySessionEvents, ToolOutputThatHiddenStatusKeptApartStartsOnANewLine)
{
    const SessionEventList events{toolOutput(1, "foo\n"), statusCode(2, "execution_started"), toolOutput(3, "bar")};
    const SessionEventList shown = displaySessionEvents(events);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.back().payloadValue()["text"], "bar");
}

struct TerminalCase {
    // GoogleTest builds the test name from this, so it must be unique within the suite and hold
    // only letters, digits and underscores. The same goes for the other case tables.
    const char *name;
    SessionEventList events;
    // Number of the one execution end that is still shown, or empty if there is none.
    std::optional<qint64> visible;
    // Numbers of all entries left after filtering, in list order.
    std::vector<qint64> shown;
};

class VisibleTerminalTest : public testing::TestWithParam<TerminalCase> { };

TEST_P(VisibleTerminalTest, ShowsOnlyTheNewestExecutionEndBeforeTheUserWritesAgain)
{
    EXPECT_EQ(latestVisibleExecutionTerminalSeq(GetParam().events), GetParam().visible);
    EXPECT_EQ(seqs(displaySessionEvents(GetParam().events)), GetParam().shown);
}

// In UserBetween no user message follows the end at 20, so it stays, while the older end at 10 is
// dropped: 15 and 20 remain. In UserAfter the message at 25 follows both ends, so neither is shown
// and only 25 is left. NoTerminal shows that other kinds pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Lists, VisibleTerminalTest,
    testing::Values(TerminalCase{"UserBetween", {terminal(10), userMessage(15), terminal(20)}, 20, {15, 20}},
                    TerminalCase{"UserAfter", {terminal(10), terminal(20), userMessage(25)}, std::nullopt, {25}},
                    TerminalCase{"NoTerminal", {userMessage(1), ofKind(2, "tool_call")}, std::nullopt, {1, 2}},
                    TerminalCase{"Empty", {}, std::nullopt, {}}),
    [](const testing::TestParamInfo<TerminalCase> &info) { return std::string(info.param.name); });

TEST(SessionEventHeaderText, NamesSequenceAndKindForListedKinds)
{
    // Two spaces separate number and kind. A kind such as something_new still gets a header from
    // its raw name, while the three kinds in the loop give an empty optional.
    EXPECT_EQ(sessionEventHeaderText(ofKind(42, "tool_output")), QStringLiteral("42  tool_output"));
    EXPECT_EQ(sessionEventHeaderText(ofKind(7, "something_new")), QStringLiteral("7  something_new"));
    for (const char *kind : {"assistant_message", "user_message", "execution_terminal"})
        EXPECT_EQ(sessionEventHeaderText(ofKind(1, kind)), std::nullopt) << kind;
}

struct DisplayTextCase {
    const char *name;
    SessionEventItem event;
    // A string payload appears bare, without JSON quotes. Numbers, booleans and lists are printed
    // as JSON, and an event without a payload gives an empty text.
    QString text;
};

class DisplayTextTest : public testing::TestWithParam<DisplayTextCase> { };

TEST_P(DisplayTextTest, PicksTheBodyText)
{
    EXPECT_EQ(sessionEventDisplayText(GetParam().event), GetParam().text);
}

// An execution end joins status and elapsed time: 65 seconds is 1:05, and 65.9 is cut, not rounded
// up. A string or infinite value counts as no elapsed time, and an empty status as no status, so
// message is used instead. In FirstNonEmptyKey text is empty and delta is a number, so message
// wins even though code stands first in the payload. Without a usable key the whole object is
// printed with an indent of two and in insertion order, zeta before alpha.
INSTANTIATE_TEST_SUITE_P(
    Events, DisplayTextTest,
    testing::Values(
        DisplayTextCase{"TerminalWithElapsed", terminal(1, Json{{"status", "completed"}, {"elapsed_seconds", 65}}),
                        QStringLiteral("completed · 1:05")},
        DisplayTextCase{"TerminalElapsedCut", terminal(1, Json{{"status", "completed"}, {"elapsed_seconds", 65.9}}),
                        QStringLiteral("completed · 1:05")},
        DisplayTextCase{"TerminalWithoutElapsed", terminal(1), QStringLiteral("completed")},
        DisplayTextCase{"TerminalElapsedNotANumber", terminal(1, Json{{"status", "failed"}, {"elapsed_seconds", "65"}}),
                        QStringLiteral("failed")},
        DisplayTextCase{
            "TerminalElapsedNotFinite",
            terminal(1, Json{{"status", "failed"}, {"elapsed_seconds", std::numeric_limits<double>::infinity()}}),
            QStringLiteral("failed")},
        DisplayTextCase{"TerminalWithoutStatusUsesDisplayKeys", terminal(1, Json{{"status", ""}, {"message", "m"}}),
                        QStringLiteral("m")},
        DisplayTextCase{
            "FirstNonEmptyKey",
            makeEvent(1, QStringLiteral("status"), Json{{"code", "c"}, {"text", ""}, {"delta", 3}, {"message", "msg"}}),
            QStringLiteral("msg")},
        DisplayTextCase{"ElapsedIgnoredOutsideTerminal",
                        makeEvent(1, QStringLiteral("status"), Json{{"status", "s"}, {"elapsed_seconds", 5}}),
                        QStringLiteral("s")},
        DisplayTextCase{"NoDisplayKeyIndentedJson",
                        makeEvent(1, QStringLiteral("status"), Json{{"zeta", 1}, {"alpha", Json{{"b", true}}}}),
                        QStringLiteral("{\n  \"zeta\": 1,\n  \"alpha\": {\n    \"b\": true\n  }\n}")},
        DisplayTextCase{"NumberPayload", makeEvent(1, QStringLiteral("status"), Json(7)), QStringLiteral("7")},
        DisplayTextCase{"StringPayload", makeEvent(1, QStringLiteral("status"), Json("说明")), QStringLiteral("说明")},
        DisplayTextCase{"BooleanPayload", makeEvent(1, QStringLiteral("status"), Json(false)), QStringLiteral("false")},
        DisplayTextCase{"ListPayload", makeEvent(1, QStringLiteral("status"), Json::array({1, "a"})),
                        QStringLiteral("[\n  1,\n  \"a\"\n]")},
        DisplayTextCase{"NoPayload", makeEvent(1, QStringLiteral("status")), QString()}),
    [](const testing::TestParamInfo<DisplayTextCase> &info) { return std::string(info.param.name); });

// Every line of a nested payload is indented by its depth, so its whole text grows with depth times size;
// what is shown stops at the limit, ends on a whole character and says that it was cut.
TEST(DisplayText, APayloadTooLargeToShowIsCutAndSaysSo)
{
    // The numbers end up inside 201 arrays, so each one is indented by 402 spaces. With 20'000 of
    // them the full text would pass 8 million characters.
    Json deep = Json::array();
    for (int number = 0; number < 20'000; ++number)
        deep.push_back(number);
    // Json::array makes it explicit that each pass adds one level, and the move keeps the numbers
    // from being copied 200 times.
    for (int level = 0; level < 200; ++level)
        deep = Json::array({std::move(deep)});
    // The run of 300'000 already passes the limit, so the cut falls inside it and neither the
    // Chinese characters nor the second key is reached. The third payload in the loop has a string
    // exactly as long as the limit, which its key, quotes and braces push over.
    const Json wide = Json{{"k", std::string(300'000, 'x') + "中文"}, {"l", std::string(90'000, 'x')}};
    const QString note = QStringLiteral("…\n（内容过长，只显示前 256 KB）");
    for (const Json &payload : {deep, wide, Json{{"k", std::string(payloadDisplayTextLimit, 'x')}}}) {
        const QString text = sessionEventDisplayText(makeEvent(1, QStringLiteral("status"), payload));
        ASSERT_TRUE(text.endsWith(note));
        // The limit counts UTF-8 bytes, while QString counts UTF-16 units, so the visible part is
        // converted before it is measured.
        const std::string shown = text.chopped(note.size()).toStdString();
        EXPECT_LE(shown.size(), payloadDisplayTextLimit);
        // A UTF-8 character has at most four bytes. Leaving out one that does not fit costs at
        // most three, so the text must still reach the limit minus 3.
        EXPECT_GT(shown.size(), payloadDisplayTextLimit - 4);
        // What is shown has to be an exact beginning of the full dump, so cutting may not reformat
        // or drop anything on the way.
        EXPECT_TRUE(payload.dump(2).starts_with(shown));
        EXPECT_FALSE(text.contains(QChar::ReplacementCharacter));
    }
    // Cut between the two bytes of "中": the character is left out whole.
    const std::string cutInside = std::string(payloadDisplayTextLimit - 11, 'x') + "中";
    // Brace, line break, indent, key, colon, space and opening quote take 10 bytes, and the run of
    // x brings that to limit - 1. Just the first of the character's three UTF-8 bytes would still
    // fit.
    const QString text = sessionEventDisplayText(makeEvent(1, QStringLiteral("status"), Json{{"k", cutInside}}));
    EXPECT_FALSE(text.contains(QChar::ReplacementCharacter));
    EXPECT_FALSE(text.contains(QStringLiteral("中")));
}

TEST(FormatElapsed, WritesMinutesAndTwoDigitSeconds)
{
    using std::chrono::seconds;
    // Minutes are not split into hours: 3725 = 62 * 60 + 5 gives 62:05. A negative length is held
    // at zero.
    EXPECT_EQ(formatElapsed(seconds(0)), QStringLiteral("0:00"));
    EXPECT_EQ(formatElapsed(seconds(65)), QStringLiteral("1:05"));
    EXPECT_EQ(formatElapsed(seconds(3725)), QStringLiteral("62:05"));
    EXPECT_EQ(formatElapsed(seconds(-3)), QStringLiteral("0:00"));
    // 1e300 is finite but far too large for an integer count of seconds. It has to be refused
    // before the conversion, which C++ leaves undefined for values out of range.
    EXPECT_EQ(payloadElapsedText(Json{{"elapsed_seconds", 1e300}}), std::nullopt);
    // Elapsed time is read from a key of an object; a bare number is not taken for it.
    EXPECT_EQ(payloadElapsedText(Json(65)), std::nullopt);
}

struct ActivityCase {
    const char *name;
    SessionEventList events;
    QString label;
};

class ActivityLabelTest : public testing::TestWithParam<ActivityCase> { };

TEST_P(ActivityLabelTest, FollowsTheNewestTellingEvent)
{
    EXPECT_EQ(latestSessionActivityLabel(GetParam().events), GetParam().label);
}

// The newest event that yields a label decides. Within a status the method goes first, so
// item/completed wins over the code execution_started. With an unknown method the code decides,
// and if that has no label either, the search moves to the event before it, here tool_output. A
// list with just a user message and an execution end still gets a different label than an empty
// list.
INSTANTIATE_TEST_SUITE_P(
    Lists, ActivityLabelTest,
    testing::Values(ActivityCase{"ToolCallThenTurnStarted",
                                 {ofKind(1, "tool_call"), statusMethod(2, "turn/started")},
                                 QStringLiteral("正在思考")},
                    ActivityCase{"UnknownMethodExecutionStarted",
                                 {ofKind(1, "tool_call"), statusMethod(2, "nope", "execution_started")},
                                 QStringLiteral("已发送，等待 Codex 处理")},
                    ActivityCase{"MethodBeforeCode",
                                 {statusMethod(1, "item/completed", "execution_started")},
                                 QStringLiteral("正在整理结果")},
                    ActivityCase{"UntellingStatusPassedOver",
                                 {ofKind(1, "tool_output"), statusMethod(2, "nope")},
                                 QStringLiteral("正在读取工具输出")},
                    ActivityCase{"OtherKindsPassedOver",
                                 {ofKind(1, "user_message"), ofKind(2, "execution_terminal")},
                                 QStringLiteral("等待 Codex 接收输入")},
                    ActivityCase{"Assistant", {ofKind(1, "assistant_message")}, QStringLiteral("正在生成回复")},
                    ActivityCase{"Empty", {}, QStringLiteral("Codex 正在处理")}),
    [](const testing::TestParamInfo<ActivityCase> &info) { return std::string(info.param.name); });

TEST(AppServerMethodActivityLabel, MatchesExactly)
{
    EXPECT_EQ(appServerMethodActivityLabel("account/rateLimits/updated"), QStringLiteral("正在同步账户限额"));
    EXPECT_EQ(appServerMethodActivityLabel("remoteControl/status/changed"), QStringLiteral("正在连接 Codex"));
    // The trailing space here and the capital T below show that names are neither trimmed nor
    // case-folded.
    EXPECT_EQ(appServerMethodActivityLabel("turn/started "), std::nullopt);
    EXPECT_EQ(appServerMethodActivityLabel("Turn/started"), std::nullopt);
}

TEST(SessionActivityText, AddsTheClockWhileRunning)
{
    const SessionEventList events{ofKind(1, "tool_call")};
    const QDateTime start(QDate(2024, 5, 1), QTime(10, 0, 0));
    // An invalid start time leaves the clock out altogether.
    EXPECT_EQ(sessionActivityText(events, QDateTime(), start), QStringLiteral("正在执行工具"));
    // 65'900 ms is cut to 65 whole seconds. A start that lies 1.5 seconds ahead of the current
    // time shows 0:00 and no negative clock.
    EXPECT_EQ(sessionActivityText(events, start, start.addMSecs(65'900)), QStringLiteral("正在执行工具 · 1:05"));
    EXPECT_EQ(sessionActivityText(events, start, start.addMSecs(-1500)), QStringLiteral("正在执行工具 · 0:00"));
}

SessionSummary summary(const char *status, bool canStart)
{
    SessionSummary result;
    result.currentExecutionStatus = QString::fromLatin1(status);
    result.canStartExecution = canStart;
    return result;
}

TEST(SessionExecutionLabels, FollowTheExecutionStatus)
{
    struct Case {
        const char *status;
        bool canStart;
        QString label;
        // Empty where the header shows no label, which in these cases is when the session accepts
        // input.
        std::optional<QString> header;
    };
    // The three active states win over canStart, so running keeps its label although the flag is
    // set. With idle the flag decides between input and read-only. Matching is case-sensitive, so
    // Running is treated like idle.
    const std::vector<Case> cases{
        {"starting", true, QStringLiteral("启动中"), QStringLiteral("启动中")},
        {"running", true, QStringLiteral("运行中"), QStringLiteral("运行中")},
        {"stopping", false, QStringLiteral("停止中"), QStringLiteral("停止中")},
        {"idle", true, QStringLiteral("可输入"), std::nullopt},
        {"idle", false, QStringLiteral("只读"), QStringLiteral("只读")},
        {"Running", true, QStringLiteral("可输入"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.canStart ? " can start" : " read-only"));
        EXPECT_EQ(sessionExecutionLabel(summary(c.status, c.canStart)), c.label);
        EXPECT_EQ(sessionHeaderExecutionLabel(summary(c.status, c.canStart)), c.header);
    }
}

} // namespace
