/*
 * Checks how session events are compacted: a tool output shrinks to its last non-blank line plus a
 * count of the UTF-16 units left out, and successive chunks of one item fold into one list entry.
 * Single events go through compactToolOutputEvent, streams through appendCompactedSessionEvent,
 * which merges into the list's last entry or adds a new one. Some tests call the merge functions
 * directly to reach payloads or branches that appending would not produce. Payloads are shared
 * between event versions, so many tests also check that the inputs read the same afterwards. A
 * final test runs a mixed stream through compactSessionEvents twice.
 */
#include "session/event_compaction.h"

#include "session_event_fixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Repeats whole UTF-8 sequences, which the std::string(count, char) constructor cannot do for
// characters of several bytes. Zero or negative times give an empty string.
std::string repeat(const std::string &unit, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

const std::string grinning = "\xF0\x9F\x98\x80"; // U+1F600, a surrogate pair in UTF-16
const std::string zhong = "\xE4\xB8\xAD"; // U+4E2D, one UTF-16 unit

// omitted is the length of text minus the length of line, in UTF-16 units, so it also covers blank
// lines after the kept one, despite the payload key's "prefix". For "a\nb\n\n  \n" that is 8 units
// in all, 1 kept, 7 omitted.
struct LineCase {
    const char *name;
    std::string text;
    std::string line;
    qint64 omitted; // 0: the event is taken unchanged
};

class ToolOutputLineTest : public testing::TestWithParam<LineCase> { };

TEST_P(ToolOutputLineTest, KeepsTheLastNonBlankLineAndCountsTheRest)
{
    const LineCase &c = GetParam();
    EXPECT_EQ(toolOutputDisplayLine(c.text), c.line);

    const SessionEventItem event = toolOutput(1, c.text);
    const SessionEventItem compacted = compactToolOutputEvent(event);
    const Json &payload = compacted.payloadValue();
    EXPECT_EQ(payload["text"], c.line);
    if (c.omitted == 0) {
        // Compares the shared pointers, not the JSON values: an event with nothing to cut must
        // hand back the very same payload object, and an equal copy would fail here.
        EXPECT_EQ(compacted.payload, event.payload);
    } else {
        EXPECT_EQ(payload["text_truncated"], true);
        EXPECT_EQ(payload["omitted_prefix_chars"], c.omitted);
        // The limit is in UTF-16 units, not bytes: the Chinese case keeps 2048 units that take
        // 6144 bytes of UTF-8.
        EXPECT_LE(utf16Length(payload["text"].get<std::string>()), toolOutputLineLimit);
        // The input event is never changed.
        EXPECT_EQ(event.payloadValue()["text"], c.text);
        EXPECT_FALSE(event.payloadValue().contains("text_truncated"));
    }
}

// The cases put the limit at 2048 units. PairsCountTwice has 1100 pairs, 2200 units, and keeps the
// last 1024 pairs, so 152 units go. CutNeverSplitsAPair has 2049 units; cutting one would leave
// half a pair, so two go and 2047 stay. With the pair at the end, the cut falls between plain
// letters and removes just one. A line of spaces counts as blank, yet when there is nothing else
// the last such line is kept.
INSTANTIATE_TEST_SUITE_P(
    Lines, ToolOutputLineTest,
    testing::Values(
        LineCase{"EightCharacters", "a\nb\n\n  \n", "b", 7}, LineCase{"OnlyBlankLinesKeepTheLast", "\n  ", "  ", 1},
        LineCase{"SingleLineUnchanged", "only", "only", 0},
        LineCase{"LineTakenUntrimmed", "first\n  second  \n \t", "  second  ", 9},
        LineCase{"CrLfIsOneBreak", "x\r\n\r\n", "x", 4}, LineCase{"LoneCarriageReturns", "x\ry\r", "y", 3},
        LineCase{"MixedBreaks", "a\r\nb\rc\nd", "d", 7},
        LineCase{"ManyBlankLinesBackToACarriageReturn", "x\rkeep\r\n" + std::string(1000, '\n'), "keep", 1004},
        LineCase{"UnicodeSpacesAreBlank", "keep\n\xE3\x80\x80\xC2\xA0", "keep", 3},
        LineCase{"LongLineKeepsItsEnd", std::string(5000, 'x'), std::string(2048, 'x'), 2952},
        LineCase{"ChineseCountedInUnits", repeat(zhong, 3000), repeat(zhong, 2048), 952},
        LineCase{"PairsCountTwice", repeat(grinning, 1100), repeat(grinning, 1024), 152},
        // The 2048th unit from the end is the second half of a pair: the whole pair is left out.
        LineCase{"CutNeverSplitsAPair", grinning + std::string(2047, 'y'), std::string(2047, 'y'), 2},
        LineCase{"PairEndingTheLine", std::string(2047, 'y') + grinning, std::string(2046, 'y') + grinning, 1}),
    [](const testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

// Each event lacks one thing the cut depends on: a text key, a string value, a non-empty string,
// an object payload, a payload at all, or the tool_output kind. The fourth and sixth hold "a\nb",
// which would be cut to "b" if the payload's shape or the kind were not checked first.
TEST(CompactToolOutputEvent, TakesEventsWithoutUsableTextUnchanged)
{
    const std::vector<SessionEventItem> events{
        makeEvent(1, QStringLiteral("tool_output"), Json{{"item_id", "i"}}),
        makeEvent(2, QStringLiteral("tool_output"), Json{{"item_id", "i"}, {"text", 42}}),
        makeEvent(3, QStringLiteral("tool_output"), Json{{"item_id", "i"}, {"text", ""}}),
        makeEvent(4, QStringLiteral("tool_output"), Json("a\nb")),
        makeEvent(5, QStringLiteral("tool_output")),
        makeEvent(6, QStringLiteral("tool_call"), Json{{"text", "a\nb"}}),
    };
    for (const SessionEventItem &event : events) {
        SCOPED_TRACE(event.seq);
        // Pointer equality again, so even the null payload has to come back as the same object.
        EXPECT_EQ(compactToolOutputEvent(event).payload, event.payload);
    }
}

TEST(CompactToolOutputEvent, KeepsKeyOrderAndEarlierCountsWhenNothingIsCut)
{
    const SessionEventItem cut = compactToolOutputEvent(
        makeEvent(7, QStringLiteral("tool_output"), Json{{"item_id", "i"}, {"text", "a\nb"}, {"phase", "x"}}));
    // dump() writes keys in their stored order, so this string checks positions as well as values:
    // the new text takes the old one's place and the truncation keys go to the end. Of the 3 units
    // in "a\nb" one is kept, hence 2.
    EXPECT_EQ(cut.payloadValue().dump(),
              R"({"item_id":"i","text":"b","phase":"x","text_truncated":true,"omitted_prefix_chars":2})");
    EXPECT_EQ(cut.seq, 7);
    EXPECT_EQ(cut.executionId, QStringLiteral("e1"));

    // A text that is already one line leaves an earlier count alone. This is what lets a compacted
    // event pass through compaction again without its 5 being reset to 0.
    const SessionEventItem kept = compactToolOutputEvent(
        makeEvent(8, QStringLiteral("tool_output"),
                  Json{{"text", "done"}, {"text_truncated", true}, {"omitted_prefix_chars", 5}}));
    EXPECT_EQ(kept.payloadValue()["omitted_prefix_chars"], 5);
}

// Follows one item through the list. "ab" and "c\nd" join to "abc\nd", 5 units, of which "d" stays
// and 4 are omitted. The entry takes the seq of the newest chunk, so it tells how far the stream
// has been read.
TEST(MergeToolOutput, ChunksOfOneItemKeepTheirLastLine)
{
    SessionEventList list;
    appendCompactedSessionEvent(list, toolOutput(1, "ab"));
    appendCompactedSessionEvent(list, toolOutput(2, "c\nd"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.back().seq, 2);
    EXPECT_EQ(list.back().payloadValue()["text"], "d");
    EXPECT_EQ(list.back().payloadValue()["omitted_prefix_chars"], 4);
    EXPECT_EQ(list.back().payloadValue()["text_truncated"], true);

    // The held "d" had no line break after it, so "ef" continues the same line. Nothing more is
    // dropped and the count stays 4.
    appendCompactedSessionEvent(list, toolOutput(3, "ef"));
    EXPECT_EQ(list.back().payloadValue()["text"], "def");
    EXPECT_EQ(list.back().payloadValue()["omitted_prefix_chars"], 4);

    // A chunk with phase "completed" does not add its text when a line is already held: "anything"
    // is neither appended nor counted. Its phase is taken over, and lands behind the truncation
    // keys because those were already in the entry.
    appendCompactedSessionEvent(list,
                                makeEvent(4, QStringLiteral("tool_output"),
                                          Json{{"item_id", "tool-1"}, {"text", "anything"}, {"phase", "completed"}}));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.back().seq, 4);
    EXPECT_EQ(
        list.back().payloadValue().dump(),
        R"({"item_id":"tool-1","text":"def","text_truncated":true,"omitted_prefix_chars":4,"phase":"completed"})");
}

// The counterpart to a completed chunk whose text is ignored: the held text here is empty, so the
// completed text is the only source and goes through the usual cut. "final\nline" has 10 units,
// "line" keeps 4, and 6 are omitted.
TEST(MergeToolOutput, FinalChunkIsUsedWhenNothingIsHeld)
{
    SessionEventList list;
    appendCompactedSessionEvent(list, toolOutput(1, ""));
    appendCompactedSessionEvent(
        list,
        makeEvent(2, QStringLiteral("tool_output"),
                  Json{{"item_id", "tool-1"}, {"text", "final\nline"}, {"phase", "completed"}}));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.back().payloadValue()["text"], "line");
    EXPECT_EQ(list.back().payloadValue()["omitted_prefix_chars"], 6);
}

// chunks arrive in order as outputs of one item; line and omitted describe the single entry left
// after the last of them.
struct ChunkCase {
    const char *name;
    std::vector<std::string> chunks;
    std::string line;
    qint64 omitted;
};

class ChunksEndingInABreakTest : public testing::TestWithParam<ChunkCase> { };

// A chunk that ends in a line break must not glue the next chunk's first line to its kept line.
TEST_P(ChunksEndingInABreakTest, StartTheNextChunkOnANewLine)
{
    const ChunkCase &c = GetParam();
    SessionEventList list;
    qint64 seq = 0;
    // Pre-increment numbers the chunks from 1. They share the fixture's default item and execution
    // ids, which is what makes them eligible to merge.
    for (const std::string &chunk : c.chunks)
        appendCompactedSessionEvent(list, toolOutput(++seq, chunk));
    ASSERT_EQ(list.size(), 1u);
    const Json &payload = list.back().payloadValue();
    EXPECT_EQ(payload["text"], c.line);
    // payloadInt gives 0 when the count is missing, so the case without omitted text passes here
    // with no such key; the size check below then confirms that both truncation keys are really
    // absent.
    EXPECT_EQ(payloadInt(payload), c.omitted);
    // The remembered break is no part of the payload: item, text and the two truncation keys at most.
    EXPECT_EQ(payload.size(), c.omitted > 0 ? 4u : 2u);
}

// The break itself counts as omitted: "foo\n" and "bar" have 7 units, 3 are kept, 4 omitted. In
// BlankChunkKeepsTheBreak the two spaces do not become the start of the next line; they are
// counted instead, giving 3 + 1 + 2 = 6. An empty chunk likewise must not clear the remembered
// break, or the result would be "foobar".
INSTANTIATE_TEST_SUITE_P(Chunks, ChunksEndingInABreakTest,
                         testing::Values(ChunkCase{"LineFeed", {"foo\n", "bar"}, "bar", 4},
                                         ChunkCase{"CrLf", {"foo\r\n", "bar"}, "bar", 5},
                                         ChunkCase{"BlankLinesAfterTheKeptLine", {"foo\n\n  \n", "bar"}, "bar", 8},
                                         ChunkCase{"BreakInsideAMergedChunk", {"a", "foo\n", "bar"}, "bar", 5},
                                         ChunkCase{"BlankChunkKeepsTheBreak", {"foo\n", "  ", "bar"}, "bar", 6},
                                         ChunkCase{"EmptyChunkKeepsTheBreak", {"foo\n", "", "bar"}, "bar", 4},
                                         ChunkCase{"NoBreakStillJoins", {"foo", "bar"}, "foobar", 0}),
                         [](const testing::TestParamInfo<ChunkCase> &info) { return std::string(info.param.name); });

// The completed chunk's text is ignored because "foo" is held, but the break remembered with that
// line has to survive the merge. If it were lost at that step, the third chunk would give
// "foobar".
TEST(MergeToolOutput, FinalChunkKeepsTheBreakOfTheHeldLine)
{
    SessionEventList list;
    appendCompactedSessionEvent(list, toolOutput(1, "foo\n"));
    appendCompactedSessionEvent(list,
                                makeEvent(2, QStringLiteral("tool_output"),
                                          Json{{"item_id", "tool-1"}, {"text", "foo\n"}, {"phase", "completed"}}));
    appendCompactedSessionEvent(list, toolOutput(3, "bar"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.back().payloadValue()["text"], "bar");
}

// Calls mergeToolOutput directly with a previous payload that claims truncation but counts 0. "x"
// and "y" join to "xy" with nothing cut, so the sum stays 0 and both keys are removed rather than
// written as 0 and false.
TEST(MergeToolOutput, DropsTheTruncationKeysWhenNothingIsOmitted)
{
    const SessionEventItem previous =
        makeEvent(1, QStringLiteral("tool_output"),
                  Json{{"item_id", "i"}, {"text", "x"}, {"text_truncated", true}, {"omitted_prefix_chars", 0}});
    const SessionEventItem merged =
        mergeToolOutput(previous, makeEvent(2, QStringLiteral("tool_output"), Json{{"item_id", "i"}, {"text", "y"}}));
    EXPECT_EQ(merged.payloadValue().dump(), R"({"item_id":"i","text":"xy"})");
    // Inputs are never changed.
    EXPECT_EQ(previous.payloadValue()["text"], "x");
    EXPECT_TRUE(previous.payloadValue().contains("text_truncated"));
}

// Checks the sum that every merge has to preserve: units kept plus units omitted equals units
// received. An error of one unit in any of the 200 steps would carry through to the end, since
// each merge builds on the previous count.
TEST(MergeToolOutput, LongOutputStaysWithinTheLimitAndCountsEveryCharacter)
{
    SessionEventList list;
    qint64 total = 0;
    for (int chunk = 1; chunk <= 200; ++chunk) {
        // Ordinary chunks have 97 letters and one pair: 99 units but 101 bytes, so counting bytes
        // or code points would break the sum. Every seventh chunk ends in a line break; the last
        // such one is 196, so the final line consists of chunks 197 to 200, 396 units.
        const std::string text =
            chunk % 7 == 0 ? "line " + std::to_string(chunk) + "\n" : std::string(97, 'z') + grinning;
        total += utf16Length(text);
        appendCompactedSessionEvent(list, toolOutput(chunk, text));
    }
    ASSERT_EQ(list.size(), 1u);
    const Json &payload = list.back().payloadValue();
    const qint64 kept = utf16Length(payload["text"].get<std::string>());
    EXPECT_LE(kept, toolOutputLineLimit);
    EXPECT_EQ(payload["omitted_prefix_chars"].get<qint64>() + kept, total);
}

// Which keys a merged entry holds and in which order: the previous entry's keys first, new keys of the
// next chunk after them, "text" where one of the two had it (or last), the truncation keys last.
struct MergedKeysCase {
    const char *name;
    Json previous;
    Json next;
    const char *merged; // the merged payload as JSON text
};

class MergedKeysTest : public testing::TestWithParam<MergedKeysCase> { };

TEST_P(MergedKeysTest, KeepsThePreviousOrderAndTakesTheNextValues)
{
    const MergedKeysCase &c = GetParam();
    // The payload picks the kind: those with a "method" key are assistant deltas, the others tool
    // outputs. The two kinds are merged by different functions, and this lets one table cover
    // both.
    const QString kind =
        c.previous.contains("method") ? QStringLiteral("assistant_message") : QStringLiteral("tool_output");
    const SessionEventItem previous = makeEvent(1, kind, c.previous);
    const SessionEventItem next = makeEvent(2, kind, c.next);
    // Puts the previous event into the list as it stands, without appendCompactedSessionEvent, so
    // that the merge meets exactly the keys and order given in the case.
    SessionEventList list{previous};
    appendCompactedSessionEvent(list, next);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.back().payloadValue().dump(), c.merged);
    // makeEvent received copies of the case's JSON, so these comparisons would reveal a merge that
    // wrote into the shared payload of either input.
    EXPECT_EQ(previous.payloadValue(), c.previous);
    EXPECT_EQ(next.payloadValue(), c.next);
}

// In CountsInTheirEarlierPlace "a" and "b\n" join to "ab" plus a break; the break adds 1 to the
// earlier 3, and the next chunk's text_truncated false does not win over the computed true. In
// DeltaWithANumberAsText the 5 counts as no text, yet its key keeps the first place. A tool merge
// without text on either side still writes an empty one at the end.
INSTANTIATE_TEST_SUITE_P(
    Payloads, MergedKeysTest,
    testing::Values(
        MergedKeysCase{"TextOnlyInTheNextChunk", Json{{"item_id", "i"}, {"phase", "delta"}},
                       Json{{"text", "x"}, {"item_id", "i"}, {"exit", 0}},
                       R"({"item_id":"i","phase":"delta","text":"x","exit":0})"},
        MergedKeysCase{"NoTextAnywhere", Json{{"item_id", "i"}}, Json{{"item_id", "i"}, {"phase", "completed"}},
                       R"({"item_id":"i","phase":"completed","text":""})"},
        MergedKeysCase{"NextValuesReplaceEvenWithAnotherType",
                       Json{{"item_id", "i"}, {"text", "a"}, {"phase", "delta"}},
                       Json{{"item_id", "i"}, {"phase", 7}, {"text", "b"}}, R"({"item_id":"i","text":"ab","phase":7})"},
        MergedKeysCase{"CountsInTheirEarlierPlace",
                       Json{{"text", "a"}, {"item_id", "i"}, {"omitted_prefix_chars", 3}, {"text_truncated", true}},
                       Json{{"item_id", "i"}, {"text_truncated", false}, {"text", "b\n"}},
                       R"({"text":"ab","item_id":"i","omitted_prefix_chars":4,"text_truncated":true})"},
        MergedKeysCase{"DeltaWithoutEarlierText", Json{{"method", "item/agentMessage/delta"}, {"item_id", "m"}},
                       Json{{"method", "item/agentMessage/delta"}, {"item_id", "m"}, {"text", "x"}},
                       R"({"method":"item/agentMessage/delta","item_id":"m","text":"x"})"},
        MergedKeysCase{"DeltaWithANumberAsText",
                       Json{{"text", 5}, {"method", "item/agentMessage/delta"}, {"item_id", "m"}},
                       Json{{"method", "item/agentMessage/delta"}, {"item_id", "m"}, {"text", "x"}},
                       R"({"text":"x","method":"item/agentMessage/delta","item_id":"m"})"}),
    [](const testing::TestParamInfo<MergedKeysCase> &info) { return std::string(info.param.name); });

// Uses QString's own size as the reference, because the counted lengths have to agree with
// positions in the Qt strings made from the same text.
TEST(Utf16Length, CountsLikeQStringForEveryLengthAndMix)
{
    // Lengths cross the 8- and 16-byte steps and the 255-step blocks of the counting.
    std::mt19937 random(11);
    // One sample for each UTF-8 length from 1 to 4 bytes, plus a line feed. Only the 4-byte one
    // counts as two units.
    const std::string characters[] = {"a", "\xC3\xA9", zhong, grinning, "\n"};
    for (int round = 0; round < 400; ++round) {
        std::string text;
        // The first 100 rounds take every count from 0 to 99, so the empty string and short
        // remainders are certain to occur; later rounds draw up to 5999 characters. The
        // generator's fixed seed makes a failing round repeatable.
        const int count = round < 100 ? round : static_cast<int>(random() % 6000);
        // Every third round takes the index modulo 1, which is 0, and so builds pure ASCII text;
        // the other rounds mix all the samples, so that multi-byte characters fall at varying
        // offsets.
        for (int i = 0; i < count; ++i)
            text += characters[random() % (round % 3 == 0 ? 1 : std::size(characters))];
        SCOPED_TRACE(text.size());
        EXPECT_EQ(utf16Length(text), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).size());
    }
}

// Two events that must stay separate when appended one after the other; each pair differs from a
// mergeable one in a single respect where possible.
struct NoMergeCase {
    const char *name;
    SessionEventItem first;
    SessionEventItem second;
};

class NeverMergeTest : public testing::TestWithParam<NoMergeCase> { };

TEST_P(NeverMergeTest, KeepsTwoEntries)
{
    SessionEventList list;
    appendCompactedSessionEvent(list, GetParam().first);
    appendCompactedSessionEvent(list, GetParam().second);
    EXPECT_EQ(list.size(), 2u);
}

// Merging needs the same session, execution and item. Equal ids are not enough when they are empty
// or missing, since two such events cannot be shown to belong together. An execution id on one
// side only does not match either. In AssistantOtherMethod both events agree on everything, but
// "item/completed" is not the delta method, so their texts are not pieces of one answer.
INSTANTIATE_TEST_SUITE_P(
    Pairs, NeverMergeTest,
    testing::Values(
        NoMergeCase{"ToolOtherExecution", toolOutput(1, "a"), toolOutput(2, "b", "tool-1", QStringLiteral("e2"))},
        NoMergeCase{"ToolOneExecutionAbsent", toolOutput(1, "a"), toolOutput(2, "b", "tool-1", std::nullopt)},
        NoMergeCase{"ToolEmptyItem", toolOutput(1, "a", ""), toolOutput(2, "b", "")},
        NoMergeCase{"ToolMissingItem", makeEvent(1, QStringLiteral("tool_output"), Json{{"text", "a"}}),
                    makeEvent(2, QStringLiteral("tool_output"), Json{{"text", "b"}})},
        NoMergeCase{"ToolOtherItem", toolOutput(1, "a"), toolOutput(2, "b", "tool-2")},
        NoMergeCase{"ToolOtherSession", toolOutput(1, "a"),
                    makeEvent(2, QStringLiteral("tool_output"), Json{{"item_id", "tool-1"}, {"text", "b"}},
                              QStringLiteral("e1"), QStringLiteral("s2"))},
        NoMergeCase{"ToolThenCall", toolOutput(1, "a"),
                    makeEvent(2, QStringLiteral("tool_call"), Json{{"item_id", "tool-1"}, {"text", "b"}})},
        NoMergeCase{"DeltaOtherItem", assistantDelta(1, "a"), assistantDelta(2, "b", "msg-2")},
        NoMergeCase{"DeltaOtherExecution", assistantDelta(1, "a"),
                    assistantDelta(2, "b", "msg-1", QStringLiteral("e2"))},
        NoMergeCase{"DeltaEmptyItem", assistantDelta(1, "a", ""), assistantDelta(2, "b", "")},
        NoMergeCase{"AssistantOtherMethod",
                    makeEvent(1, QStringLiteral("assistant_message"),
                              Json{{"method", "item/completed"}, {"item_id", "msg-1"}, {"text", "a"}}),
                    makeEvent(2, QStringLiteral("assistant_message"),
                              Json{{"method", "item/completed"}, {"item_id", "msg-1"}, {"text", "b"}})},
        NoMergeCase{"DeltaThenToolOfSameId", assistantDelta(1, "a", "x"), toolOutput(2, "b", "x")}),
    [](const testing::TestParamInfo<NoMergeCase> &info) { return std::string(info.param.name); });

// The third chunk belongs to the same item as the first, but another item's output stands between
// them. Merging it back into the first entry would move newer output ahead of older, so it gets
// its own entry.
TEST(AppendCompacted, MergesOnlyIntoTheLastEntry)
{
    SessionEventList list;
    appendCompactedSessionEvent(list, toolOutput(1, "a"));
    appendCompactedSessionEvent(list, toolOutput(2, "b", "tool-2"));
    appendCompactedSessionEvent(list, toolOutput(3, "c"));
    EXPECT_EQ(list.size(), 3u);
}

// Appending picks the delta merge here because of the kind and the method. Unlike the tool output
// merge, this one takes only the text and the event's seq from the newer payload.
TEST(MergeAssistantDelta, ConcatenatesDeltasOfOneItem)
{
    const SessionEventItem first =
        makeEvent(1, QStringLiteral("assistant_message"),
                  Json{{"method", "item/agentMessage/delta"}, {"item_id", "m"}, {"text", "Hel"}, {"extra", 1}});
    const SessionEventItem second =
        makeEvent(2, QStringLiteral("assistant_message"),
                  Json{{"item_id", "m"}, {"method", "item/agentMessage/delta"}, {"text", "lo"}, {"other", 2}});
    SessionEventList list;
    appendCompactedSessionEvent(list, first);
    appendCompactedSessionEvent(list, second);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.back().seq, 2);
    // The first delta's keys, in its order; the second's other keys are not taken over.
    EXPECT_EQ(list.back().payloadValue().dump(),
              R"({"method":"item/agentMessage/delta","item_id":"m","text":"Hello","extra":1})");
    EXPECT_EQ(first.payloadValue()["text"], "Hel");

    appendCompactedSessionEvent(list, assistantDelta(3, "x", "other"));
    EXPECT_EQ(list.size(), 2u);
}

// A merge appends to a text shared with the earlier versions of the answer: lists and screens that hold an
// earlier version must keep reading exactly its text, also when an earlier version is extended a second
// time and when the shared text outgrows its room.
TEST(MergeAssistantDelta, EarlierVersionsKeepTheirText)
{
    std::vector<SessionEventItem> versions{assistantDelta(1, "a")};
    std::string expected = "a";
    std::vector<std::string> texts{expected};
    for (qint64 seq = 2; seq <= 12; ++seq) {
        // Each delta is 1000 copies of a letter of its own, from 'c' for seq 2 to 'm' for seq 12.
        // If one version wrote over another's part of the shared text, the wrong letter would show
        // up in the comparison.
        const std::string delta(1000, static_cast<char>('a' + seq));
        versions.push_back(mergeAssistantDelta(versions.back(), assistantDelta(seq, delta)));
        // Stores the text as it stands after this delta, so texts[i] is what versions[i] has to
        // read: 1 + 1000 * i characters.
        texts.push_back(expected += delta);
    }
    // versions[5] ends after 5001 characters, where the shared text already continues with the
    // next version's 'h'. Adding "!" therefore must not write at that place. The newest version is
    // extended afterwards to show that the branch did not disturb it.
    const SessionEventItem branch = mergeAssistantDelta(versions[5], assistantDelta(13, "!"));
    const SessionEventItem continued = mergeAssistantDelta(versions.back(), assistantDelta(14, "?"));

    for (std::size_t i = 0; i < versions.size(); ++i) {
        // Reads each version in two ways, through payloadText and through the full payload,
        // because both must stop at that version's own end even though later text may follow in
        // shared storage.
        EXPECT_EQ(payloadText(versions[i]), texts[i]) << i;
        EXPECT_EQ(versions[i].payloadValue()["text"], texts[i]) << i;
    }
    EXPECT_EQ(payloadText(branch), texts[5] + "!");
    EXPECT_EQ(payloadText(continued), texts.back() + "?");
    EXPECT_EQ(continued.payloadValue(),
              (Json{{"method", "item/agentMessage/delta"}, {"item_id", "msg-1"}, {"text", texts.back() + "?"}}));
}

// Calls the merge directly with a next delta that has no execution id. The merged event keeps "e1"
// instead of losing it, so later deltas of that execution can still be matched.
TEST(MergeAssistantDelta, TakesThePreviousExecutionWhenTheNextHasNone)
{
    const SessionEventItem merged =
        mergeAssistantDelta(assistantDelta(1, "a"), assistantDelta(2, "b", "msg-1", std::nullopt));
    EXPECT_EQ(merged.executionId, QStringLiteral("e1"));
    EXPECT_EQ(merged.payloadValue()["text"], "ab");
}

// The readers report a wrong type or shape as absence instead of throwing, which a direct Json
// access on a non-object could do. Without a key argument, payloadString reads "item_id" and
// payloadInt reads "omitted_prefix_chars". 9.5 gives 0, not 9: a fraction is not rounded into a
// count.
TEST(PayloadReaders, TolerateAnyPayload)
{
    const Json object{{"item_id", "i"}, {"omitted_prefix_chars", 9}, {"text", "t"}};
    EXPECT_EQ(stringKeyedPayload(object), object);
    EXPECT_EQ(stringKeyedPayload(Json::array({1})), Json::object());
    EXPECT_EQ(payloadString(object), QStringLiteral("i"));
    EXPECT_EQ(payloadString(Json{{"item_id", 3}}), std::nullopt);
    EXPECT_EQ(payloadString(Json("i")), std::nullopt);
    EXPECT_EQ(payloadInt(object), 9);
    EXPECT_EQ(payloadInt(Json{{"omitted_prefix_chars", 9.5}}), 0);
    EXPECT_EQ(payloadInt(Json(9)), 0);
    EXPECT_EQ(payloadText(makeEvent(1, QStringLiteral("x"), object)), "t");
    EXPECT_EQ(payloadText(makeEvent(1, QStringLiteral("x"), Json{{"text", 1}})), "");
    EXPECT_EQ(payloadText(makeEvent(1, QStringLiteral("x"))), "");
    EXPECT_EQ(assistantDeltaItemId(assistantDelta(1, "a", "m")), QStringLiteral("m"));
    EXPECT_EQ(assistantDeltaItemId(toolOutput(1, "a", "m")), std::nullopt);
}

// Compacting a compacted list must change nothing, so it does not matter whether events arrive raw
// or already reduced. The data covers the risky spots: a line over the limit, a pair dropped at
// the cut, a completed chunk after held text, and blank-only output.
TEST(CompactSessionEvents, IsIdempotent)
{
    const std::vector<SessionEventItem> raw{
        assistantDelta(1, "Hel"),
        assistantDelta(2, "lo"),
        toolOutput(3, "one\ntwo\n"),
        toolOutput(4, "three " + std::string(3000, 'q')),
        toolOutput(5, "x", "tool-2"),
        toolOutput(6, grinning + std::string(2047, 'y'), "tool-3"),
        makeEvent(7, QStringLiteral("tool_output"), Json{{"item_id", "tool-3"}, {"text", "z"}, {"phase", "completed"}}),
        makeEvent(8, QStringLiteral("status"), Json{{"code", "execution_started"}}),
        makeEvent(9, QStringLiteral("tool_output"), Json{{"text", "\n  "}}),
        makeEvent(10, QStringLiteral("execution_terminal"), Json{{"status", "completed"}}),
    };
    const SessionEventList once = compactSessionEvents(raw);
    // Ten events give seven entries: 1 with 2, 3 with 4 and 6 with 7 merge; 5, 8, 9 and 10 stand
    // alone.
    EXPECT_EQ(once.size(), 7u);
    EXPECT_EQ(once.back().seq, 10);
    EXPECT_EQ(compactSessionEvents(once), once);
}

} // namespace
