// parseJson must be indistinguishable from Json::parse: same values (down to integer signedness, key order
// and the float's bits), same refusals with the same exception.
#include "api/api_failures.h"
#include "api/json_parse.h"
#include "api/sse_session_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// Strict equality: Json's own == calls 1, 1u and 1.0 equal.
bool identical(const Json &a, const Json &b)
{
    // Signed, unsigned and floating numbers are separate types in nlohmann's library, so this line
    // alone tells 1, 1u and 1.0 apart. The recursion below applies it at every level.
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Json::value_t::object: {
        if (a.size() != b.size())
            return false;
        // Walks both objects in step, which is within bounds because the sizes were found equal
        // above. The same members met in a different order count as a difference.
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
            if (x.key() != y.key() || !identical(x.value(), y.value()))
                return false;
        }
        return true;
    }
    case Json::value_t::array: {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!identical(a[i], b[i]))
                return false;
        }
        return true;
    }
    case Json::value_t::number_float: {
        const double x = a.get<double>();
        const double y = b.get<double>();
        // Comparing bytes tells -0.0 from 0.0, which == would call equal.
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default:
        // The types already match here, so == can no longer mix number kinds.
        return a == b;
    }
}

struct Outcome {
    bool refused = false;
    std::string failure; // exception type and text when refused
    Json value;
};

template<typename Parse> Outcome outcomeOf(Parse parse)
{
    Outcome outcome;
    // Only Json::exception counts as a refusal. Another exception, such as the
    // MaltroveApiException thrown for text nested too deeply, passes through, so callers must keep
    // their texts within the depth limit.
    try {
        outcome.value = parse();
    } catch (const Json::exception &error) {
        outcome.refused = true;
        // The type name is kept beside the text so that a syntax error and an out-of-range number
        // such as 1e400 cannot be taken for each other.
        outcome.failure = std::string(typeid(error).name()) + ": " + error.what();
    }
    return outcome;
}

std::string printable(std::string_view text)
{
    std::string shown;
    // Traces are cut to 300 bytes to keep a failure on a document of megabytes readable; substr
    // accepts shorter texts as they are.
    for (const char c : text.substr(0, 300)) {
        // Where char is signed, a byte such as 0x80 is negative and would be widened to FFFFFF80
        // by the format below. The cast keeps it at two hex digits, which also fits the small
        // buffer.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

// Checks every entry point against nlohmann on `text`: throwing, non-throwing, and parsed in place.
void expectSameAsNlohmann(std::string_view text)
{
    SCOPED_TRACE(printable(text));
    const Outcome expected = outcomeOf([&] { return Json::parse(text); });
    const Outcome actual = outcomeOf([&] { return parseJson(text); });
    // Fatal, since comparing values makes no sense once one parser accepts what the other refuses.
    // It leaves only this function, not the calling test.
    ASSERT_EQ(actual.refused, expected.refused);
    EXPECT_EQ(actual.failure, expected.failure);
    if (!expected.refused) {
        EXPECT_TRUE(identical(actual.value, expected.value)) << actual.value.dump() << " vs " << expected.value.dump();
    }

    // With exceptions off, a refusal must show as a discarded value, and the accepted values must
    // be the same as in the throwing form.
    const Json quiet = parseJson(text, false);
    EXPECT_EQ(quiet.is_discarded(), expected.refused);
    if (!expected.refused) {
        EXPECT_TRUE(identical(quiet, expected.value));
    }

    // In place: a buffer with room behind the text, filled with bytes that must not be taken as JSON.
    std::string buffer(text);
    // The order matters: room is reserved, the space behind the text is filled, then the string is
    // shortened again. Shortening does not give memory back, so the capacity passed below still
    // covers the text, the padding and 16 bytes more.
    buffer.reserve(text.size() + jsonParsePadding() + 16);
    buffer.append(jsonParsePadding() + 16, '}');
    buffer.resize(text.size());
    const Json inPlace = parseJson(buffer, buffer.capacity(), false);
    EXPECT_EQ(inPlace.is_discarded(), expected.refused);
    if (!expected.refused) {
        EXPECT_TRUE(identical(inPlace, expected.value));
    }
}

TEST(JsonParse, TrickyInputsGiveNlohmannsValuesAndRefusals)
{
    using namespace std::string_literals;
    // The elements are std::string so that a text may contain NUL bytes. Those cases need the s
    // suffix, because a plain literal would be cut at its first NUL and test something else.
    const std::string cases[] = {
        // Integers: unsigned without a sign, signed with one; "-0" is a signed zero integer.
        R"({"a":0,"b":-0,"c":5,"d":-5})",
        "-0",
        "0",
        R"([0,-0])",
        R"({"text":"2024-05-01","n":0})",
        R"({"a":"x-0","b":0})",
        R"([-0.0,-0e1,0.0,-1e-400,1e-400])",
        R"([9223372036854775807,9223372036854775808,18446744073709551615,-9223372036854775808])",
        // Beyond 64 bits nlohmann falls back to a double; simdjson refuses them.
        R"([18446744073709551616,-9223372036854775809,123456789012345678901234567890])",
        R"([1e400])",
        R"([-1e400])",
        R"([1.7976931348623157e308,4.9e-324,2.2250738585072014e-308])",
        R"([0.1,1.5,1E2,1e+2,1e-2,3.141592653589793238462643383279])",
        R"([1.,.5,01,-,+1,1e,0x10,NaN,Infinity])",
        // Keys: a repeated key keeps its first place and its last value.
        R"({"a":1,"b":2,"a":3})",
        R"({"a":{"x":1},"a":[2]})",
        R"({"":1,"":2})",
        // Strings: escapes, surrogate pairs, lone surrogates, control characters, ill-formed UTF-8.
        R"({"s":"\u00e9\ud83d\ude00\n\t\"\\\/\b\f\r"})",
        R"(["\ud800"])",
        R"(["\udc00"])",
        R"(["\ud800\u0041"])",
        R"(["\u0000"])",
        R"(["\x"])",
        "[\"\x01\"]",
        "[\"\x7F\"]",
        "[\"\xC0\x80\"]",
        "[\"\xED\xA0\x80\"]",
        "[\"\xF4\x90\x80\x80\"]",
        "[\"\xE4\xBD\xA0\xE5\xA5\xBD\"]",
        "[\"\xE4\xBD\"]",
        "[\"\xEF\xBF\xBF\"]",
        // Framing: whitespace, byte order mark, trailing content, empty input, NUL bytes.
        " \t\r\n{\"a\":true} \t\r\n",
        "\xEF\xBB\xBF{\"a\":1}",
        R"({"a":1} x)",
        R"({"a":1}{})",
        "",
        "   ",
        "{\"a\":1}\f",
        "{\"a\":1}\0"s,
        "\0"s,
        "{\"a\":\"b\0c\"}"s,
        R"({"a":tru})",
        R"({"a":nul})",
        R"([true,false,null])",
        R"({"a":1,})",
        R"([1,])",
        R"({"a" 1})",
        R"({1:2})",
        R"({"a":1)",
        R"(["unterminated)",
        "[\"x\"\"y\"]",
        // Comments are not JSON.
        R"({"a":1 /* note */})",
        "{\"a\":1} // note",
    };
    for (const std::string &text : cases)
        expectSameAsNlohmann(text);
}

// Nested `depth` deep: arrays, objects, or the two in turn, with `inner` at the bottom.
std::string nested(int depth, const std::string &shape, const std::string &inner = "0")
{
    std::string text;
    // The shape is repeated level by level. For example, nested(3, "[{") opens an array, an object
    // and an array, and gives [{"k":[0]}].
    for (int level = 0; level < depth; ++level)
        text += shape[level % shape.size()] == '[' ? "[" : "{\"k\":";
    text += inner;
    // Closes from the innermost level outwards, so that each bracket matches its opener even when
    // the shape alternates.
    for (int level = depth - 1; level >= 0; --level)
        text += shape[level % shape.size()] == '[' ? "]" : "}";
    return text;
}

TEST(JsonParse, NestingIsRefusedPastTheLimitWhicheverParserReadsIt)
{
    struct Case {
        const char *name;
        std::string text;
        bool refused;
    };
    // The limit itself is still accepted and one level more is refused. In the string case an
    // escaped quote stands between the two runs of brackets: a scan that took it for the end of
    // the string would count the 1000 braces after it as nesting.
    const Case cases[] = {
        {"arrays at the limit", nested(maxJsonDepth, "["), false},
        {"objects at the limit", nested(maxJsonDepth, "{"), false},
        {"arrays one past", nested(maxJsonDepth + 1, "["), true},
        {"mixed one past", nested(maxJsonDepth + 1, "[{"), true},
        // "-0" sends the text to nlohmann's parser, which gets the same limit.
        {"one past, read by nlohmann", nested(maxJsonDepth + 1, "[", "-0"), true},
        {"far past", nested(100'000, "["), true},
        {"far past and not even closed", std::string(100'000, '['), true},
        // Brackets inside strings are text.
        {"brackets in a string", "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The depth scan is checked by itself first, so a wrong count shows up separately from a
        // wrong reaction of parseJson.
        EXPECT_EQ(nestsDeeperThan(c.text, maxJsonDepth), c.refused);
        if (!c.refused) {
            expectSameAsNlohmann(c.text);
            continue;
        }
        // Text nested too deeply throws in both modes. A caller that turns exceptions off gets a
        // discarded value for bad syntax but must still expect MaltroveApiException here.
        for (const bool allowExceptions : {true, false}) {
            try {
                parseJson(c.text, allowExceptions);
                ADD_FAILURE() << "accepted";
            } catch (const MaltroveApiException &error) {
                EXPECT_EQ(error.code, QStringLiteral("json_too_deep"));
                EXPECT_EQ(error.message, QStringLiteral("Maltrove 返回的 JSON 嵌套超过 256 层，已拒绝"));
            }
        }
    }
}

TEST(JsonParse, LargeDocumentsGiveNlohmannsValues)
{
    // Larger than the parser the thread keeps: read by simdjson on its own parser, then refused when cut.
    std::string large = "{\"items\":[";
    // Each item repeats seq, so the last value must win: item 0 ends up with seq -1 and ratio 0.5.
    // The items also bring negative numbers, fractions and a non-ASCII letter into the large
    // document.
    for (int i = 0; i < 40000; ++i)
        large += "{\"seq\":" + std::to_string(i) + ",\"seq\":-" + std::to_string(i + 1) + ",\"text\":\""
            + std::string(12, 'v') + "\u00e9\",\"ratio\":" + std::to_string(i) + ".5},";
    // Turns the comma after the last item into the closing bracket of the array.
    large.back() = ']';
    large += "}";
    // Guards the purpose of the test: at 55 bytes or more per item the text exceeds two million
    // bytes, well over the 1 MiB asked for. Shrinking the items or the loop too far fails here and
    // does not quietly test the small path.
    ASSERT_GT(large.size(), std::size_t(1) << 20);
    expectSameAsNlohmann(large);
    // Without its last brace the object is never closed, so both parsers must refuse the text with
    // the same error.
    large.pop_back();
    expectSameAsNlohmann(large);
}

// Builds random JSON texts (valid most of the time) with the forms where parsers differ.
class JsonTextGenerator {
public:
    explicit JsonTextGenerator(std::uint32_t seed) : mRandom(seed) { }

    std::string document()
    {
        std::string text;
        space(text);
        value(text, 0);
        space(text);
        return text;
    }

    // One random change of a text: a byte replaced, inserted or removed, or the text cut short.
    std::string mutated(std::string text)
    {
        // Bytes that carry meaning in JSON or start, continue or break a UTF-8 sequence. About
        // half of the changes draw from here, the others from all 256 values. The array's own
        // terminating NUL is left out by the minus one in the draw.
        static const char interesting[] = "{}[]\",:\\-+.eE0123456789 \t\r\nu\x80\xBF\xC3\xED\xF0\xFF";
        // The position is that of an existing byte, so an insertion lands before a byte and never
        // at the very end. An empty text uses 0, where only the insertion has an effect.
        const std::size_t at = text.empty() ? 0 : pick(text.size());
        const char byte = pick(2) ? interesting[pick(sizeof interesting - 1)] : static_cast<char>(pick(256));
        switch (pick(4)) {
        case 0:
            if (!text.empty())
                text[at] = byte;
            break;
        case 1:
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte);
            break;
        case 2:
            if (!text.empty())
                text.erase(at, 1);
            break;
        default:
            // Keeps the bytes before the position, so a non-empty text loses at least one byte and
            // may become empty.
            text.resize(at);
            break;
        }
        return text;
    }

private:
    // Returns 0 to n - 1. n must not be 0, since n - 1 would wrap around. All choices draw from
    // the one generator, so adding or removing a single call changes every document produced after
    // it.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(mRandom); }

    void space(std::string &text)
    {
        static const char spaces[] = {' ', '\t', '\r', '\n'};
        // Goes on with a chance of one in four each time, so most gaps are empty and long ones are
        // rare.
        while (pick(4) == 0)
            text += spaces[pick(4)];
    }

    // Up to four members, comma-separated, with white space around each.
    template<typename Member> void container(std::string &text, char open, char close, Member member)
    {
        text += open;
        const std::size_t count = pick(5);
        for (std::size_t i = 0; i < count; ++i) {
            if (i)
                text += ',';
            space(text);
            member();
            space(text);
        }
        text += close;
    }

    void value(std::string &text, int depth)
    {
        // Past depth 4 only kinds 2 to 5 remain, which are numbers, strings and literals. This
        // ends the recursion and keeps documents far below the nesting limit, whose exception the
        // comparison does not catch. Numbers own two of the kinds and so come up twice as often as
        // strings.
        const std::size_t kind = depth > 4 ? 2 + pick(4) : pick(6);
        switch (kind) {
        case 0:
            container(text, '{', '}', [&] {
                // Few distinct keys, so that repeated keys are common.
                if (pick(3))
                    string(text);
                else
                    text += "\"k" + std::to_string(pick(3)) + "\"";
                space(text);
                text += ':';
                space(text);
                value(text, depth + 1);
            });
            break;
        case 1:
            container(text, '[', ']', [&] { value(text, depth + 1); });
            break;
        case 2:
        case 3:
            number(text);
            break;
        case 4:
            string(text);
            break;
        default: {
            static const char *const literals[] = {"true", "false", "null"};
            text += literals[pick(3)];
            break;
        }
        }
    }

    void digits(std::string &text, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            text += static_cast<char>('0' + pick(10));
    }

    void number(std::string &text)
    {
        // Values on both sides of a boundary: the signed and unsigned 64-bit limits and their
        // neighbours, doubles that just fit or overflow, and tiny ones. For instance 4.9e-324 is
        // the smallest double above zero, while 2.4e-324 rounds to zero.
        static const char *const edges[] = {"0",
                                            "-0",
                                            "9223372036854775807",
                                            "9223372036854775808",
                                            "-9223372036854775808",
                                            "-9223372036854775809",
                                            "18446744073709551615",
                                            "18446744073709551616",
                                            "1e308",
                                            "1e309",
                                            "-0.0",
                                            "2.2250738585072011e-308",
                                            "4.9e-324",
                                            "2.4e-324",
                                            "0.30000000000000004",
                                            "1E-0"};
        if (pick(4) == 0) {
            text += edges[pick(std::size(edges))];
            return;
        }
        if (pick(2))
            text += '-';
        // Usually 1 to 6 digits, but one time in four up to 25, which is more than a 64-bit
        // integer can hold.
        const std::size_t length = 1 + pick(pick(4) == 0 ? 25 : 6);
        // JSON allows no leading zero, so 0 stands alone and other numbers start with 1 to 9.
        if (pick(5) == 0) {
            text += '0';
        } else {
            text += static_cast<char>('1' + pick(9));
            digits(text, length - 1);
        }
        if (pick(3) == 0) {
            text += '.';
            digits(text, 1 + pick(pick(4) == 0 ? 30 : 5));
        }
        if (pick(4) == 0) {
            text += pick(2) ? 'e' : 'E';
            if (pick(2))
                text += pick(2) ? '+' : '-';
            // Exponents of up to four digits can go beyond the range of a double, so even an
            // unchanged document may be refused.
            digits(text, 1 + pick(4));
        }
    }

    void string(std::string &text)
    {
        // Pieces are joined at random, so a high surrogate may meet a low one or stay alone, which
        // makes the string invalid. The "-0" piece looks like the special number but is only text.
        static const char *const pieces[] = {"a",
                                             "Z",
                                             " ",
                                             "-0",
                                             "\\\"",
                                             "\\\\",
                                             "\\/",
                                             "\\b",
                                             "\\f",
                                             "\\n",
                                             "\\r",
                                             "\\t",
                                             "\\u0041",
                                             "\\u00e9",
                                             "\\u0000",
                                             "\\u001f",
                                             "\\ud83d\\ude00",
                                             "\\ud800",
                                             "\\udfff",
                                             "\\uD834\\uDD1E",
                                             "\\uffff",
                                             "é",
                                             "你好",
                                             "😀",
                                             "\x7F",
                                             "\xEF\xBF\xBD"};
        text += '"';
        const std::size_t count = pick(6);
        for (std::size_t i = 0; i < count; ++i)
            text += pieces[pick(std::size(pieces))];
        text += '"';
    }

    std::mt19937 mRandom;
};

TEST(JsonParse, GeneratedAndMutatedDocumentsGiveNlohmannsOutcome)
{
    const std::uint32_t seed = 20240611;
    SCOPED_TRACE("seed " + std::to_string(seed));
    JsonTextGenerator generator(seed);
    int accepted = 0;
    int refused = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string document = generator.document();
        expectSameAsNlohmann(document);
        std::string changed = document;
        // One, two or three changes in turn, each applied to the result of the one before.
        for (int changes = 0; changes < 1 + i % 3; ++changes)
            changed = generator.mutated(std::move(changed));
        expectSameAsNlohmann(changed);
        (Json::parse(changed, nullptr, false).is_discarded() ? refused : accepted) += 1;
        // Stops at the first document that differs; otherwise one defect could be reported
        // thousands of times.
        if (::testing::Test::HasFailure())
            break;
    }
    // Both sides of the comparison must be exercised: mutations that still parse and ones that do not.
    EXPECT_GT(accepted, 1000);
    // Only the changed texts are counted. If the mutations became too mild or too harsh, one count
    // would drop and the agreement above would prove little.
    EXPECT_GT(refused, 1000);
}

// What decoding an event's data gives: the event's fields, or the failure's type and text.
std::string decodedEvent(const std::function<SessionEventItem()> &decode, Json *payload)
{
    // The payload is written only after decoding succeeds. On failure it keeps the caller's null,
    // so two failing sides still compare as identical.
    try {
        const SessionEventItem item = decode();
        *payload = item.payloadValue();
        return item.sessionId.toStdString() + " " + std::to_string(item.seq) + " "
            + (item.executionId ? item.executionId->toStdString() : std::string("<none>")) + " "
            + item.kind.toStdString();
    } catch (const MaltroveApiException &error) {
        return "api " + error.code.toStdString() + " " + error.message.toStdString();
    } catch (const TypeFailure &) {
        // Only the kind of failure is kept, so two TypeFailures count as equal whatever their
        // texts.
        return "type failure";
    }
}

TEST(SessionEventText, DecodesExactlyAsTheRecordReaderOnTheParsedText)
{
    // Every combination of the forms each member can take, repeated keys and "-0" included.
    const std::vector<std::string> sessionIds = {R"("session_id":"s1")", R"("session_id":7)", R"("session_id":null)",
                                                 "", R"("session_id":"x","session_id":"s2")"};
    const std::vector<std::string> seqs = {R"("seq":7)",     R"("seq":-3)",
                                           R"("seq":7.9)",   R"("seq":"7")",
                                           R"("seq":-0)",    R"("seq":18446744073709551615)",
                                           R"("seq":1e400)", ""};
    const std::vector<std::string> executionIds = {R"("execution_id":"e1")", R"("execution_id":null)", "",
                                                   R"("execution_id":5)"};
    const std::vector<std::string> kinds = {R"("kind":"tool_output")", "", R"("kind":true)"};
    const std::vector<std::string> payloads = {R"("payload":{"text":"a\nb","item_id":"i","n":0})",
                                               R"("payload":{"n":-0,"m":[1,-0.0]})",
                                               R"("payload":null)",
                                               "",
                                               R"("payload":[1,"2"])",
                                               R"("payload":"text")",
                                               R"("payload":{"a":1},"payload":{"a":2,"a":3})"};
    // An empty string in the lists above leaves that member out. The loops build 5 * 8 * 4 * 3 * 7
    // = 3360 texts, so one more form in a list multiplies the work.
    int decoded = 0;
    for (const auto &sessionId : sessionIds)
        for (const auto &seq : seqs)
            for (const auto &executionId : executionIds)
                for (const auto &kind : kinds)
                    for (const auto &payload : payloads) {
                        std::string text = "{";
                        for (const std::string *member : {&kind, &sessionId, &payload, &seq, &executionId}) {
                            if (member->empty())
                                continue;
                            // A length above 1 means that a member already follows the opening
                            // brace. Testing the loop position would put a comma first whenever
                            // kind is left out.
                            if (text.size() > 1)
                                text += ',';
                            text += *member;
                        }
                        text += ",\"created_at_unix\":-0}";
                        SCOPED_TRACE(text);
                        Json expectedPayload;
                        Json actualPayload;
                        // The reference: nlohmann's parse, then the record reader.
                        const std::string expected = decodedEvent(
                            [&] {
                                const Json parsed = Json::parse(text, nullptr, false);
                                // A refused text, such as one with 1e400, gives a discarded value,
                                // which is not an object either. Both cases must match the stream
                                // decoder's error.
                                if (!parsed.is_object())
                                    throw MaltroveApiException(std::nullopt, QStringLiteral("invalid_stream_event"),
                                                               QStringLiteral("Maltrove SSE 事件格式不正确"));
                                return SessionEventItem::fromJson(parsed);
                            },
                            &expectedPayload);
                        const std::string actual = decodedEvent(
                            [&] {
                                // std::get throws if the message decodes to another kind of event.
                                // Neither handler in decodedEvent catches that, so it surfaces as
                                // a test failure.
                                return std::get<SessionStreamEvent>(decodeSseMessage({"session_event", text})).item;
                            },
                            &actualPayload);
                        ASSERT_EQ(actual, expected);
                        EXPECT_TRUE(identical(actualPayload, expectedPayload));
                        // Adds 1 when the reference decoded. The prefix test is unambiguous
                        // because a decoded result starts with its session id, here s1 or s2.
                        decoded += expected.rfind("api", 0) != 0 && expected != "type failure";
                    }
    // Makes sure that the agreement covers real events and not just matching failures.
    EXPECT_GT(decoded, 50);
}

} // namespace
