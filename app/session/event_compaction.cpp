#include "session/event_compaction.h"

#include "api/json_readers.h"
#include "session/session_event_kinds.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr std::string_view agentMessageDeltaMethod = "item/agentMessage/delta";

// The text under `key` of an object payload, or none.
std::optional<std::string_view> textField(const Json &payload, std::string_view key)
{
    if (const std::string *text = findString(payload, key))
        return std::string_view(*text);
    return std::nullopt;
}

std::optional<std::string_view> itemIdView(const Json &payload)
{
    return textField(payload, "item_id");
}

std::optional<std::string_view> assistantDeltaItemIdView(const SessionEventItem &event)
{
    if (event.kind != SessionEventKinds::assistantMessage)
        return std::nullopt;
    // A merged answer's text is not needed here: its value is not built just to read these members.
    const Json &payload = event.payload.membersOtherThanText();
    if (textField(payload, "method") != agentMessageDeltaMethod)
        return std::nullopt;
    const auto itemId = itemIdView(payload);
    if (!itemId || itemId->empty())
        return std::nullopt;
    return itemId;
}

bool sameStream(const SessionEventItem &previous, const SessionEventItem &next)
{
    return previous.sessionId == next.sessionId && previous.executionId == next.executionId;
}

using JsonMembers = Json::object_t;

JsonMembers::iterator findMember(JsonMembers &members, std::string_view key)
{
    return std::find_if(members.begin(), members.end(), [key](const auto &member) { return member.first == key; });
}

// Sets `key` to `value`, in its place when present, else at the end.
void setMember(JsonMembers &members, std::string_view key, Json value)
{
    const auto found = findMember(members, key);
    if (found != members.end())
        found->second = std::move(value);
    else
        members.emplace_back(std::string(key), std::move(value));
}

// Sets "text" to `text`, reusing the string of the placeholder that payloadWithoutText left.
void setText(JsonMembers &members, std::string_view text)
{
    const auto found = findMember(members, "text");
    if (found != members.end() && found->second.is_string())
        found->second.get_ref<std::string &>().assign(text);
    else
        setMember(members, "text", Json(text));
}

// A copy of an object payload whose "text" value is left empty (in its place) for the caller to fill in,
// so that a large text is never copied only to be replaced. Not an object: an empty object. The source's
// keys are unique, so members are appended without looking them up; room is left for the two keys that
// tool output compaction adds.
Json payloadWithoutText(const Json &payload)
{
    Json copy = Json::object();
    if (!payload.is_object())
        return copy;
    const auto &source = payload.get_ref<const JsonMembers &>();
    auto &members = copy.get_ref<JsonMembers &>();
    members.reserve(source.size() + 2);
    for (const auto &[key, value] : source) {
        if (key == "text")
            members.emplace_back(key, Json(Json::value_t::string));
        else
            members.emplace_back(key, value);
    }
    return copy;
}

// Puts every member of the object `next` into `members` (next's values replace earlier ones), except the
// value of "text": the caller sets that, but its place is taken from `next` when `members` has none.
void mergeMembersExceptText(JsonMembers &members, const Json &next)
{
    if (!next.is_object())
        return;
    for (const auto &[key, value] : next.get_ref<const JsonMembers &>()) {
        const bool isText = key == "text";
        const auto found = findMember(members, key);
        if (found == members.end())
            members.emplace_back(key, isText ? Json(Json::value_t::string) : value);
        else if (isText)
            continue;
        // Chunks of one item repeat most values (the item, the phase): an equal text is not copied again.
        else if (!(value.is_string() && found->second.is_string()
                   && found->second.get_ref<const std::string &>() == value.get_ref<const std::string &>()))
            found->second = value;
    }
}

// Scratch space for joining texts before their display line is taken: reused, so a merge allocates only
// for what it keeps.
std::string &joinBuffer(std::initializer_list<std::string_view> parts)
{
    thread_local std::string buffer;
    buffer.clear();
    std::size_t size = 0;
    for (const std::string_view part : parts)
        size += part.size();
    buffer.reserve(size);
    for (const std::string_view part : parts)
        buffer.append(part);
    return buffer;
}

SessionEventItem withPayload(const SessionEventItem &previous, const SessionEventItem &next, EventPayload payload)
{
    return SessionEventItem{next.sessionId, next.seq, next.executionId ? next.executionId : previous.executionId,
                            previous.kind, std::move(payload)};
}

SessionEventItem withPayload(const SessionEventItem &previous, const SessionEventItem &next, Json payload)
{
    return withPayload(previous, next, EventPayload(std::make_shared<const Json>(std::move(payload))));
}

// The line break that a compacted chunk lost after its kept line, or nothing.
std::string_view breakAfter(const SessionEventItem &event)
{
    return event.toolOutputEndsWithBreak ? std::string_view("\n") : std::string_view();
}

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// UTF-16 units of the code point whose UTF-8 form starts with `lead`: a 4-byte sequence is a surrogate pair.
qsizetype unitsOfLead(char lead)
{
    return static_cast<unsigned char>(lead) >= 0xF0 ? 2 : 1;
}

// Decodes the code point at `text[at]`, advancing `at`. Malformed input yields U+FFFD for one byte.
char32_t decodeAt(std::string_view text, std::size_t &at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return U'\uFFFD';
    }
    char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if (!isContinuationByte(text[at + i])) {
            ++at;
            return U'\uFFFD';
        }
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    at += length;
    return codePoint;
}

// The Unicode White_Space characters.
bool isWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isBlank(std::string_view line)
{
    for (std::size_t at = 0; at < line.size();) {
        if (!isWhiteSpace(decodeAt(line, at)))
            return false;
    }
    return true;
}

// Finds, for line ends met from the last towards the first, where each line begins: just after the
// nearest line break before it. Each kind of break is searched for once per stretch of text, so that
// walking back over many blank lines stays linear in the text.
class LineStarts {
public:
    explicit LineStarts(std::string_view text) : mText(text) { }

    std::size_t beginOfLineEndingAt(std::size_t lineEnd)
    {
        return std::max(mFeed.after(mText, lineEnd), mReturn.after(mText, lineEnd));
    }

private:
    struct Nearest {
        char byte;
        // Position after the last such byte found, valid for line ends above it; 0 when there is none.
        std::size_t found = 0;
        std::optional<std::size_t> searchedBelow;

        std::size_t after(std::string_view text, std::size_t lineEnd)
        {
            if (searchedBelow && found < lineEnd + 1 && *searchedBelow >= lineEnd)
                return found;
            found = lastBefore(text, lineEnd);
            searchedBelow = lineEnd;
            return found;
        }

        std::size_t lastBefore(std::string_view text, std::size_t end) const
        {
            // memrchr is vectorised; tool output chunks can be megabytes of one line.
#ifdef __GLIBC__
            const void *at = memrchr(text.data(), byte, end);
            return at ? static_cast<const char *>(at) - text.data() + 1 : 0;
#else
            const std::size_t at = text.substr(0, end).rfind(byte);
            return at == std::string_view::npos ? 0 : at + 1;
#endif
        }
    };

    std::string_view mText;
    Nearest mFeed{'\n'};
    Nearest mReturn{'\r'};
};

// The kept line of `text` as a byte range [begin, end), found from the end of the text so that the cost
// is that of the lines after the kept one, not of the whole text.
struct LineRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

LineRange displayLineRange(std::string_view text)
{
    std::optional<LineRange> lastLine;
    std::optional<LineRange> kept;
    std::size_t lineEnd = text.size();
    LineStarts lineStarts(text);
    while (!kept) {
        const std::size_t lineBegin = lineStarts.beginOfLineEndingAt(lineEnd);
        const LineRange line{lineBegin, lineEnd};
        if (!lastLine)
            lastLine = line;
        if (!isBlank(text.substr(lineBegin, lineEnd - lineBegin)))
            kept = line;
        else if (lineBegin == 0)
            kept = lastLine;
        else {
            // Step over the break before this line; "\r\n" is one break.
            lineEnd = lineBegin - 1;
            if (text[lineEnd] == '\n' && lineEnd > 0 && text[lineEnd - 1] == '\r')
                --lineEnd;
        }
    }

    // A line of no more bytes than the limit has no more UTF-16 units either.
    if (kept->end - kept->begin <= static_cast<std::size_t>(toolOutputLineLimit))
        return *kept;
    // Its last `limit` bytes hold at most `limit` units; from there, count back one code point at a time
    // while the units still fit. The kept part starts at a code point, so a surrogate pair is kept or left
    // out whole.
    const std::size_t from = kept->end - static_cast<std::size_t>(toolOutputLineLimit);
    qsizetype units = utf16Length(text.substr(from, kept->end - from));
    std::size_t begin = from;
    while (begin < kept->end && isContinuationByte(text[begin]))
        ++begin;
    for (std::size_t at = from; at > kept->begin; --at) {
        const char byte = text[at - 1];
        if (isContinuationByte(byte))
            continue;
        units += unitsOfLead(byte);
        if (units > toolOutputLineLimit)
            break;
        begin = at - 1;
    }
    return {begin, kept->end};
}

std::string_view sliceOf(std::string_view text, LineRange range)
{
    return text.substr(range.begin, range.end - range.begin);
}

// How many bytes of `mask` have their high bit set (the mask has no other bits).
qsizetype bytesSet(std::uint64_t mask)
{
    return static_cast<qsizetype>(((mask >> 7) * 0x0101010101010101ull) >> 56);
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

} // namespace

qsizetype utf16Length(std::string_view utf8)
{
    // Every byte is a unit except continuation bytes (10xxxxxx); a 4-byte lead (11110xxx) starts a pair and
    // counts twice. Kept lines of tool output are up to 2048 units and are measured on every merge, so the
    // bytes are classified many at a time.
    qsizetype units = static_cast<qsizetype>(utf8.size());
    const char *const data = utf8.data();
    std::size_t at = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i topTwoBits = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i continuationMark = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i fourByteLeadMin = _mm_set1_epi8(static_cast<char>(0xF0));
    while (at + 16 <= utf8.size()) {
        // Per-lane counters hold at most 255 before they are summed.
        const std::size_t blockEnd = at + std::min<std::size_t>((utf8.size() - at) / 16, 255) * 16;
        __m128i continuations = zero;
        __m128i fourByteLeads = zero;
        for (; at < blockEnd; at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
            // A comparison gives -1 in each matching lane: subtracting it counts the lane.
            continuations =
                _mm_sub_epi8(continuations, _mm_cmpeq_epi8(_mm_and_si128(bytes, topTwoBits), continuationMark));
            fourByteLeads = _mm_sub_epi8(fourByteLeads, _mm_cmpeq_epi8(_mm_max_epu8(bytes, fourByteLeadMin), bytes));
        }
        const auto laneSum = [zero](__m128i counts) {
            const __m128i sums = _mm_sad_epu8(counts, zero);
            return static_cast<qsizetype>(_mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
        };
        units += laneSum(fourByteLeads) - laneSum(continuations);
    }
#endif
    constexpr std::uint64_t highBits = 0x8080808080808080ull;
    for (; at + 8 <= utf8.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + at, 8);
        const std::uint64_t continuation = word & ~(word << 1) & highBits;
        const std::uint64_t fourByteLead = word & (word << 1) & (word << 2) & (word << 3) & highBits;
        units += bytesSet(fourByteLead) - bytesSet(continuation);
    }
    for (; at < utf8.size(); ++at)
        units += unitsOfLead(utf8[at]) - 1 - (isContinuationByte(utf8[at]) ? 1 : 0);
    return units;
}

std::string toolOutputDisplayLine(std::string_view text)
{
    return std::string(sliceOf(text, displayLineRange(text)));
}

Json stringKeyedPayload(const Json &payload)
{
    return payload.is_object() ? payload : Json::object();
}

std::string_view payloadText(const SessionEventItem &event)
{
    return event.payload.text();
}

std::optional<QString> payloadString(const Json &payload)
{
    const auto itemId = itemIdView(payload);
    if (!itemId)
        return std::nullopt;
    return fromUtf8(*itemId);
}

qint64 payloadInt(const Json &payload)
{
    if (!payload.is_object())
        return 0;
    const auto found = payload.find("omitted_prefix_chars");
    if (found == payload.end() || !found->is_number_integer())
        return 0;
    if (found->is_number_unsigned())
        return static_cast<qint64>(std::min<quint64>(found->get<quint64>(), std::numeric_limits<qint64>::max()));
    return found->get<qint64>();
}

std::optional<QString> assistantDeltaItemId(const SessionEventItem &event)
{
    const auto itemId = assistantDeltaItemIdView(event);
    if (!itemId)
        return std::nullopt;
    return fromUtf8(*itemId);
}

bool canMergeAssistantDelta(const SessionEventItem &previous, const SessionEventItem &next)
{
    const auto previousItem = assistantDeltaItemIdView(previous);
    return previousItem && previousItem == assistantDeltaItemIdView(next) && sameStream(previous, next);
}

SessionEventItem mergeAssistantDelta(const SessionEventItem &previous, const SessionEventItem &next)
{
    // Only the delta is copied: an answer streamed in many deltas costs what its length does.
    return withPayload(previous, next, previous.payload.withTextAppended(payloadText(next)));
}

bool canMergeToolOutput(const SessionEventItem &previous, const SessionEventItem &next)
{
    if (previous.kind != SessionEventKinds::toolOutput || next.kind != SessionEventKinds::toolOutput)
        return false;
    const auto previousItem = itemIdView(previous.payloadValue());
    return previousItem && !previousItem->empty() && previousItem == itemIdView(next.payloadValue())
        && sameStream(previous, next);
}

SessionEventItem mergeToolOutput(const SessionEventItem &previous, const SessionEventItem &next)
{
    const Json &nextPayload = next.payloadValue();
    const std::string_view a = payloadText(previous);
    const std::string_view b = payloadText(next);

    // The final chunk repeats output already held; it only counts when nothing is held yet.
    const bool completed = textField(nextPayload, "phase") == std::string_view("completed");
    const bool takesNext = !completed || a.empty();
    // The break that ended the previous kept line separates it from this chunk; the previous count already
    // holds it, so it is not counted again.
    const std::string_view between = takesNext ? breakAfter(previous) : std::string_view();
    const std::string_view combined = takesNext ? joinBuffer({a, between, b, breakAfter(next)}) : joinBuffer({a});

    const LineRange range = displayLineRange(combined);
    const std::string_view line = sliceOf(combined, range);
    // What is cut is what lies before and after the line (the count is additive over any split of the
    // bytes), so the long kept line itself is not measured again.
    const qsizetype cut = utf16Length(combined.substr(0, range.begin)) + utf16Length(combined.substr(range.end))
        - static_cast<qsizetype>(between.size());
    const qint64 omitted = saturatingAdd(payloadInt(previous.payloadValue()), std::max<qsizetype>(cut, 0));

    Json payload = payloadWithoutText(previous.payloadValue());
    auto &members = payload.get_ref<JsonMembers &>();
    mergeMembersExceptText(members, nextPayload);
    setText(members, line);
    if (omitted < 1) {
        payload.erase("text_truncated");
        payload.erase("omitted_prefix_chars");
    } else {
        setMember(members, "text_truncated", true);
        setMember(members, "omitted_prefix_chars", omitted);
    }
    SessionEventItem merged = withPayload(previous, next, std::move(payload));
    merged.toolOutputEndsWithBreak = takesNext ? range.end < combined.size() : previous.toolOutputEndsWithBreak;
    return merged;
}

SessionEventItem compactToolOutputEvent(const SessionEventItem &event)
{
    if (event.kind != SessionEventKinds::toolOutput)
        return event;
    const auto text = textField(event.payloadValue(), "text");
    if (!text || text->empty())
        return event;
    const LineRange range = displayLineRange(*text);
    // The line is the whole text: the copy would equal the event, so the event itself is kept.
    if (range.begin == 0 && range.end == text->size())
        return event;

    const std::string_view line = sliceOf(*text, range);
    Json payload = payloadWithoutText(event.payloadValue());
    auto &members = payload.get_ref<JsonMembers &>();
    setText(members, line);
    const qsizetype omitted = utf16Length(text->substr(0, range.begin)) + utf16Length(text->substr(range.end));
    if (omitted > 0) {
        setMember(members, "text_truncated", true);
        setMember(members, "omitted_prefix_chars", omitted);
    }
    return SessionEventItem{event.sessionId,
                            event.seq,
                            event.executionId,
                            event.kind,
                            std::make_shared<const Json>(std::move(payload)),
                            range.end < text->size()};
}

void appendCompactedSessionEvent(SessionEventList &list, const SessionEventItem &event)
{
    if (!list.empty()) {
        const SessionEventItem &last = list.back();
        if (canMergeAssistantDelta(last, event)) {
            list.replaceLast(mergeAssistantDelta(last, event));
            return;
        }
        if (canMergeToolOutput(last, event)) {
            list.replaceLast(mergeToolOutput(last, event));
            return;
        }
    }
    list.push_back(compactToolOutputEvent(event));
}
