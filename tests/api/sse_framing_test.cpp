// The byte-level pieces of the event stream: UTF-8 checking, line splitting, message assembly, decoding.
#include "api/api_failures.h"
#include "api/sse_body_reader.h"
#include "api/sse_message_assembler.h"
#include "api/sse_session_messages.h"
#include "api/sse_utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// What the assembler makes of `lines` fed one by one, messages as "event|data".
std::vector<std::string> assemble(const std::vector<std::string> &lines)
{
    // Built without an argument, so the default limit applies, and fresh on each call, so no event
    // name, data or id leaks from one case into the next.
    SseMessageAssembler assembler;
    std::vector<std::string> messages;
    for (const std::string &line : lines) {
        // addLine returns a message only for the line that completes one, the blank line; field
        // lines and comments give nullopt and only change what is pending.
        if (std::optional<SseMessage> message = assembler.addLine(line))
            messages.push_back(message->event + "|" + message->data);
    }
    // Stands for the end of the body: a message still pending is handed out, so "event: a", "data:
    // x" gives "a|x". When a blank line has already closed the last message this must give
    // nothing, or an extra entry would fail the case.
    if (std::optional<SseMessage> message = assembler.dispatch())
        messages.push_back(message->event + "|" + message->data);
    return messages;
}

// Lines come without their terminators, and "" is the blank line that ends a message. Data values
// are joined with newlines between them: "data", "data:", "data: x" hold two empty values and "x",
// which makes "\n\nx". A blank line with no data pending, as at the end of the last row, yields no
// message.
TEST(SseMessageAssembler, TurnsFieldLinesIntoMessages)
{
    struct Case {
        const char *name;
        std::vector<std::string> lines;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"event and data", {"event: session_event", "data: {}", ""}, {"session_event|{}"}},
        {"no space after colon", {"event:e", "data:x", ""}, {"e|x"}},
        {"only one space is removed", {"event:  e", "data:  x", ""}, {" e| x"}},
        {"data lines joined with newline", {"data: {", "data: }", ""}, {"message|{\n}"}},
        {"empty data lines kept", {"data", "data:", "data: x", ""}, {"message|\n\nx"}},
        {"comment changes nothing", {"event: a", ": keep-alive", "data: x", ":", ""}, {"a|x"}},
        {"blank line forgets the event name", {"event: a", "", "data: x", ""}, {"message|x"}},
        {"field names are case-sensitive", {"Event: a", "Data: x", "DATA: y", "data: z", ""}, {"message|z"}},
        {"other fields ignored", {"retry: 10", "id: 4", "eventual: no", "data: x", ""}, {"message|x"}},
        {"value may contain colons", {"data: a:b: c", ""}, {"message|a:b: c"}},
        {"empty event name is the default name",
         {"event", "data: x", "", "event:", "data: y", ""},
         {"message|x", "message|y"}},
        {"last message without blank line", {"event: a", "data: x"}, {"a|x"}},
        {"two messages", {"data: 1", "", "event: b", "data: 2", "", ""}, {"message|1", "b|2"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(assemble(c.lines), c.expected) << c.name;
}

// The limit counts the values kept, not the whole line: "data: " plus 16 characters passes a limit
// of 16. The newline that joins two data lines counts too, so 8 + 1 + 7 = 16 fits and 8 + 1 + 8 =
// 17 is refused. Lines whose content is not kept, comments and unknown fields, cost nothing.
TEST(SseMessageAssembler, HoldsNoMoreThanItsLimit)
{
    struct Case {
        const char *name;
        std::vector<std::string> lines;
        bool refused;
    };
    const Case cases[] = {
        {"data at the limit", {"data: " + std::string(16, 'x')}, false},
        {"data past it", {"data: " + std::string(17, 'x')}, true},
        {"two data lines at the limit with their joint", {"data: " + std::string(8, 'x'), "data: " + std::string(7, 'x')}, false},
        {"two data lines past it", {"data: " + std::string(8, 'x'), "data: " + std::string(8, 'x')}, true},
        {"an event name past it", {"event: " + std::string(17, 'e')}, true},
        {"a comment of any length", {":" + std::string(10'000, 'c')}, false},
        {"an unknown field of any length", {"note: " + std::string(10'000, 'n')}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SseMessageAssembler assembler(16);
        bool refused = false;
        try {
            // No case feeds a blank line, so the refusal has to come from addLine while the
            // message is still growing; a check made only on dispatch would fail here.
            for (const std::string &line : c.lines)
                assembler.addLine(line);
        } catch (const MaltroveApiException &error) {
            refused = true;
            // The code is part of the contract. An exception of an unrelated type is not caught
            // here and fails the test.
            EXPECT_EQ(error.code, QStringLiteral("stream_message_too_large"));
        }
        EXPECT_EQ(refused, c.refused);
    }
}

// Unlike the event name and the data, the id outlives its message and changes only when another
// valid id line arrives.
TEST(SseMessageAssembler, KeepsTheLastEventIdAcrossMessages)
{
    struct Case {
        const char *name;
        std::vector<std::string> lines;
        // Three outcomes are told apart: nullopt when no id line has come, "" when an empty id
        // cleared it, and otherwise the id itself.
        std::optional<std::string> lastEventId;
    };
    using namespace std::string_literals;
    // The s suffix builds the string from the literal's full length. Without it the text would end
    // at the NUL, and the last row would feed an ordinary "id: 2x" instead of an id to be ignored.
    const Case cases[] = {
        {"none yet", {"data: x", ""}, std::nullopt},
        {"kept after its message", {"id: 41", "data: x", ""}, "41"},
        {"kept after a message without data", {"id: 41", "event: e", ""}, "41"},
        {"kept by later messages without id", {"id: 1", "data: a", "", "data: b", ""}, "1"},
        {"replaced by the next id", {"id: 1", "data: a", "", "id: 2", "data: b", ""}, "2"},
        {"an empty id clears it", {"id: 1", "data: a", "", "id", ""}, ""},
        {"an id holding NUL is ignored", {"id: 1", "data: a", "", "id: 2\0"s + "x", "data: b", ""}, "1"},
    };
    for (const Case &c : cases) {
        SseMessageAssembler assembler;
        for (const std::string &line : c.lines)
            assembler.addLine(line);
        EXPECT_EQ(assembler.lastEventId(), c.lastEventId) << c.name;
        // Each case ends with a blank line, so no name may be pending, even in the case whose
        // message had an event name but no data and was not delivered.
        EXPECT_FALSE(assembler.eventName()) << c.name << ": the event name goes with its message";
    }
}

// What the body reader makes of `body` arriving in the pieces that `cuts` (offsets) make: the messages as
// "code|message" of stream errors ("other" for the other kinds), then "not utf-8" or the code of the
// message it could not decode when it threw.
std::vector<std::string> readInPieces(const std::string &body, const std::vector<size_t> &cuts)
{
    SseBodyReader reader;
    std::vector<std::string> messages;
    // The sink returns true for each message so that the reader goes on to the end; returning
    // false would stop it. It appends to a vector declared outside the try block, so messages
    // delivered before a throw stay in the result, ahead of the entry for the failure.
    const SseBodyReader::MessageSink sink = [&](SessionStreamMessage &&message) {
        if (const auto *error = std::get_if<SessionStreamError>(&message))
            messages.push_back((error->code + "|" + error->message).toStdString());
        else
            messages.push_back("other");
        return true;
    };
    try {
        size_t start = 0;
        for (const size_t cut : cuts) {
            // Cuts must be ascending offsets within the body, or cut - start would wrap around.
            // For "abcd" with cuts 1 and 3 the pieces are "a", "bc" and, after the loop, "d".
            reader.feed(std::string_view(body).substr(start, cut - start), sink);
            start = cut;
        }
        reader.feed(std::string_view(body).substr(start), sink);
        // Delivers a last message that has no blank line after it, and throws when the body stops
        // inside a character. It is skipped when a feed has thrown.
        reader.finish(sink);
    } catch (const DecodeFailure &) {
        messages.push_back("not utf-8");
    } catch (const MaltroveApiException &error) {
        messages.push_back(error.code.toStdString());
    }
    return messages;
}

// The same messages however the network cuts `body`: at every single offset, at pairs of offsets, and
// byte by byte.
void expectSameWhereverCut(const std::string &body, const std::vector<std::string> &expected)
{
    // The uncut body is checked first, so that a wrong expectation shows up as such and not as a
    // fault of some cut. ASSERT also leaves the function at the first bad offset.
    ASSERT_EQ(readInPieces(body, {}), expected);
    for (size_t cut = 1; cut < body.size(); ++cut)
        ASSERT_EQ(readInPieces(body, {cut}), expected) << "cut at " << cut;
    // The first cut moves in steps of 3 to keep the quadratic number of pairs down; the second
    // still takes each later offset. Starting at 1 and staying below the size leaves no piece
    // empty.
    for (size_t first = 1; first < body.size(); first += 3) {
        for (size_t second = first + 1; second < body.size(); ++second)
            ASSERT_EQ(readInPieces(body, {first, second}), expected) << "cuts at " << first << ", " << second;
    }
    std::vector<size_t> everyByte;
    for (size_t offset = 1; offset < body.size(); ++offset)
        everyByte.push_back(offset);
    EXPECT_EQ(readInPieces(body, everyByte), expected);
}

TEST(SseBodyReader, GivesTheSameMessagesWhereverTheBodyIsCut)
{
    // A byte-order mark, every kind of line break, a multi-byte character in a name and in a value, and a
    // last message without a blank line.
    const std::string body = "\xEF\xBB\xBF"
                             "event: stream_error\r\ndata: {\"code\":\"c\",\r\ndata: \"message\":\"中文😀\"}\r\n\r\n"
                             ": 注释\rid: 1\revent: stream_error\rdata: {\"code\":\"二\",\"message\":\"m\"}\r\r"
                             "event: stream_error\ndata: {\"code\":\"3\",\"message\":\"\\r\"}\n\n"
                             "event: stream_error\r\ndata: {\"code\":\"last\",\"message\":\"\"}";
    // Each part of the body fails in its own way if mishandled. A byte-order mark left in place
    // would make the first field name unknown. A CRLF cut in two and counted as two breaks would
    // add a blank line that drops the event name. The two data lines join with a newline between
    // JSON members, where whitespace is allowed. The comment and the id deliver nothing, and "\\r"
    // is a JSON escape, so it becomes a carriage return without breaking the line.
    expectSameWhereverCut(body, {"c|中文😀", "二|m", "3|\r", "last|"});
}

TEST(SseBodyReader, DeliversWhatWasCompleteBeforeAnIllFormedByteWhereverTheBodyIsCut)
{
    // Ends with the break of its data line only; a case must add one more line break to complete
    // the message.
    const std::string message = "event: stream_error\ndata: {\"code\":\"c\",\"message\":\"中\"}\n";
    struct Case {
        const char *name;
        std::string body;
        std::vector<std::string> expected;
    };
    // A lone carriage return completes the blank line without waiting for a possible newline, so
    // the message before \xFF still arrives. Only the first byte-order mark is dropped: a second
    // one becomes part of the field name, the event line is then ignored, and the message falls
    // back to the default name, which the decoder refuses.
    const Case cases[] = {
        {"after two messages", message + "\n" + message + "\n\xFF" + message + "\n", {"c|中", "c|中", "not utf-8"}},
        {"right after a lone carriage return", message + "\r\xFF", {"c|中", "not utf-8"}},
        {"before the blank line", message + "\xFF\n\n", {"not utf-8"}},
        {"inside a character", message + "\n\xE4\xB8" + "a\n", {"c|中", "not utf-8"}},
        {"a second byte-order mark is text", "\xEF\xBB\xBF\xEF\xBB\xBF" + message + "\n", {"unknown_stream_event"}},
        {"a body cut inside a byte-order mark", "\xEF\xBB", {"not utf-8"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectSameWhereverCut(c.body, c.expected);
    }
}

TEST(SseBodyReader, StopsWhenTheSinkSaysSo)
{
    SseBodyReader reader;
    int delivered = 0;
    // The first call gives 1 < 2 and asks for more, the second gives 2 < 2 and stops.
    const SseBodyReader::MessageSink sink = [&](SessionStreamMessage &&) { return ++delivered < 2; };
    const std::string message = "event: stream_error\ndata: {\"code\":\"c\",\"message\":\"m\"}\n\n";
    // All three messages arrive in one piece, so the reader has to stop in the middle of its input
    // and report that through the return value.
    EXPECT_FALSE(reader.feed(message + message + message, sink));
    EXPECT_EQ(delivered, 2);
}

TEST(Utf8StreamValidator, AcceptsOnlyWellFormedUtf8AndTellsWhereItStops)
{
    struct Case {
        const char *name;
        std::string bytes;
        // Points at the byte that breaks the sequence, not at the start of its character: in E0 80
        // AF the lead byte is accepted and 80 is not, as E0 needs A0 to BF next, so the offset is
        // 1. C0 can start no valid character, so there it is 0.
        size_t wellFormed; // the offset of the first ill-formed byte, or `all`
        // Compared only when all bytes were accepted, where it tells a finished character from one
        // cut short.
        bool complete;
    };
    constexpr size_t all = std::string::npos;
    // Eight leading ASCII bytes place the next character at offset 8, and its three bytes put the
    // following \xFF at 11. The literal with the trailing "a" is split because a hex escape would
    // otherwise take in the letter as another digit.
    const Case cases[] = {
        {"ascii", "plain text, long enough for the word-wide path", all, true},
        {"two three four bytes", "\xC2\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", all, true},
        {"highest code point", "\xF4\x8F\xBF\xBF", all, true},
        {"cut inside a character", "abc\xE4\xB8", all, false},
        {"stray continuation byte", "a\x80", 1, false},
        {"overlong two bytes", "\xC0\xAF", 0, false},
        {"overlong three bytes", "\xE0\x80\xAF", 1, false},
        {"overlong four bytes", "\xF0\x80\x80\xAF", 1, false},
        {"surrogate", "\xED\xA0\x80", 1, false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 1, false},
        {"invalid lead byte", "\xFF", 0, false},
        {"lead byte followed by ascii",
         "\xE4\xB8"
         "a",
         2, false},
        {"non-ascii after eight ascii bytes", "12345678\xE4\xB8\xAD", all, true},
        {"ill-formed after eight ascii bytes", "12345678\xE4\xB8\xAD\xFF", 11, false},
    };
    for (const Case &c : cases) {
        // Turns `all` into the size of the input, which is what feed returns when it accepts
        // everything.
        const size_t wellFormed = std::min(c.wellFormed, c.bytes.size());
        Utf8StreamValidator whole;
        EXPECT_EQ(whole.feed(c.bytes), wellFormed) << c.name;
        if (wellFormed == c.bytes.size()) {
            EXPECT_EQ(whole.atCharacterBoundary(), c.complete) << c.name;
        }
        // Byte by byte: the same verdict, so a character split between network reads is no different.
        Utf8StreamValidator pieces;
        size_t offset = 0;
        // A one-byte feed returns 1 when the byte is accepted and 0 when not, so the loop ends
        // with offset at the first refused byte or at the size.
        while (offset < c.bytes.size() && pieces.feed(std::string_view(&c.bytes[offset], 1)) == 1)
            ++offset;
        EXPECT_EQ(offset, wellFormed) << c.name << " (byte by byte)";
    }
}

TEST(SseBodyReader, RefusesBytesThatAreNotUtf8)
{
    SseBodyReader reader;
    const SseBodyReader::MessageSink sink = [](SessionStreamMessage &&) { return true; };
    EXPECT_THROW(reader.feed("data: \xFF\n\n", sink), DecodeFailure);

    // A fresh reader, as the first one has thrown. The two bytes are a valid beginning of a
    // character, so feed must accept them quietly; only finish can tell that the third will not
    // come.
    SseBodyReader cut;
    cut.feed("data: \xE4\xB8", sink);
    EXPECT_THROW(cut.finish(sink), DecodeFailure) << "a body must not end inside a character";
}

// The failure of `decodeSseMessage` as "code|message" (with "|status" when one is set), or "none".
std::string decodeFailure(const SseMessage &message)
{
    try {
        decodeSseMessage(message);
        return "none";
    } catch (const MaltroveApiException &error) {
        // The status is appended only to show its presence: no expected text below has it, so a
        // decoding failure must leave it unset.
        return (error.code + "|" + error.message).toStdString() + (error.statusCode ? "|status" : "");
    }
}

TEST(DecodeSseMessage, DecodesTheThreeKindsAndRefusesTheRest)
{
    // Kept in a named variable because item refers into it. The fraction of seq is cut off, not
    // rounded: 3.9 gives 3.
    const auto event = decodeSseMessage(
        {"session_event",
         R"({"session_id":"s","seq":3.9,"execution_id":"e","kind":"assistant_delta","payload":{"t":1}})"});
    const auto &item = std::get<SessionStreamEvent>(event).item;
    EXPECT_EQ(item.sessionId, "s");
    EXPECT_EQ(item.seq, 3);
    EXPECT_EQ(item.executionId, QStringLiteral("e"));
    EXPECT_EQ(item.payloadValue(), Json::parse(R"({"t":1})"));

    // std::get throws when the variant holds another kind, so it also checks which kind the event
    // name selected.
    const auto end = std::get<SessionStreamEnd>(
        decodeSseMessage({"stream_end", R"({"session_id":"s","last_seq":9,"reason":"execution_finished"})"}));
    EXPECT_EQ(end.sessionId, "s");
    EXPECT_EQ(end.lastSeq, 9);
    EXPECT_EQ(end.reason, "execution_finished");

    const auto error =
        std::get<SessionStreamError>(decodeSseMessage({"stream_error", R"({"code":"c","message":"出错"})"}));
    EXPECT_EQ(error.code, "c");
    EXPECT_EQ(error.message, "出错");

    struct Case {
        SseMessage message;
        std::string expected;
    };
    // The rows follow the order of the checks: an unknown event name is refused whatever its data,
    // then data that is not exactly one JSON object, then a field that is absent or of the wrong
    // type. Numbers in strings are not converted, so "9" is no last_seq. The 300 nested arrays
    // exceed the limit of 256 levels.
    const Case cases[] = {
        {{"message", "{}"}, "unknown_stream_event|Maltrove 返回了未知 SSE 事件类型"},
        {{"Session_event", "{}"}, "unknown_stream_event|Maltrove 返回了未知 SSE 事件类型"},
        {{"session_event", "[1]"}, "invalid_stream_event|Maltrove SSE 事件格式不正确"},
        {{"stream_end", "not json"}, "invalid_stream_event|Maltrove SSE 事件格式不正确"},
        {{"stream_error", ""}, "invalid_stream_event|Maltrove SSE 事件格式不正确"},
        {{"stream_error", "{} {}"}, "invalid_stream_event|Maltrove SSE 事件格式不正确"},
        {{"session_event", R"({"session_id":"s","kind":"k"})"}, "invalid_response|Maltrove 返回字段 seq 格式不正确"},
        {{"stream_end", R"({"session_id":"s","last_seq":"9","reason":"r"})"},
         "invalid_response|Maltrove 返回字段 last_seq 格式不正确"},
        {{"stream_error", R"({"code":"c"})"}, "invalid_response|Maltrove 返回字段 message 格式不正确"},
        {{"session_event", R"({"session_id":"s","seq":1,"kind":"k","payload":)" + std::string(300, '[')
                               + std::string(300, ']') + "}"},
         "json_too_deep|Maltrove 返回的 JSON 嵌套超过 256 层，已拒绝"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeFailure(c.message), c.expected) << c.message.event << " " << c.message.data;
}

TEST(DecodeApiExceptionText, UsesTheErrorEnvelopeWhenThereIsOne)
{
    struct Case {
        int status;
        std::string body;
        std::string code;
        std::string message;
    };
    // Code and message fall back separately: 409 keeps "busy" but gets the default text. A code
    // that is not a string is replaced by "http_" and the status, so 7 with status 500 gives
    // "http_500". The value of "ok" does not matter, and a body that is empty, not JSON or without
    // an error object gets both defaults.
    const Case cases[] = {
        {401, R"({"ok":false,"error":{"code":"unauthorized","message":"密钥错误"}})", "unauthorized", "密钥错误"},
        {409, R"({"ok":true,"error":{"code":"busy"}})", "busy", "Maltrove SSE 连接失败"},
        {500, R"({"error":{"code":7,"message":null}})", "http_500", "Maltrove SSE 连接失败"},
        {502, "<html><body>Bad Gateway</body></html>", "http_502", "Maltrove SSE 连接失败"},
        {503, R"({"error":"down"})", "http_503", "Maltrove SSE 连接失败"},
        {204, "", "http_204", "Maltrove SSE 连接失败"},
        {400, "[]", "http_400", "Maltrove SSE 连接失败"},
    };
    for (const Case &c : cases) {
        const MaltroveApiException error = decodeApiExceptionText(c.status, c.body);
        EXPECT_EQ(error.statusCode, c.status) << c.body;
        EXPECT_EQ(error.code.toStdString(), c.code) << c.body;
        EXPECT_EQ(error.message.toStdString(), c.message) << c.body;
    }
}

} // namespace
