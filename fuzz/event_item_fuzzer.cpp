// The event stream's fast decoding of one event against the general one: whatever text the fast path
// takes, it must give exactly the event that parsing the text and reading its fields gives.
#include "fuzz_check.h"

#include "api/api_failures.h"
#include "api/json_parse.h"
#include "api/session_event_item.h"

#include <string>

namespace {

void checkSameEvent(const SessionEventItem &fast, const SessionEventItem &general)
{
    fuzzCheck(fast.sessionId == general.sessionId, "same session");
    fuzzCheck(fast.seq == general.seq, "same seq");
    fuzzCheck(fast.executionId == general.executionId, "same execution");
    fuzzCheck(fast.kind == general.kind, "same kind");
    // Printed, so that 1 and 1.0 (equal to nlohmann's comparison) still count as different.
    fuzzCheck(fast.payloadValue().dump() == general.payloadValue().dump(), "same payload");
}

// The fast path on `text` placed in a buffer of the given spare room: without room it copies the text,
// with room for the parser's read-ahead it reads the text in place.
std::optional<SessionEventItem> decodeFast(std::string_view text, std::size_t spare)
{
    std::string buffer;
    buffer.reserve(text.size() + spare);
    buffer.assign(text);
    return SessionEventItem::fromPlainJsonText(buffer, buffer.capacity());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::optional<SessionEventItem> copied = decodeFast(text, 0);
    const std::optional<SessionEventItem> inPlace = decodeFast(text, jsonParsePadding());
    fuzzCheck(copied.has_value() == inPlace.has_value(), "the buffer's spare room changes nothing");
    if (!copied)
        return 0;
    checkSameEvent(*copied, *inPlace);

    Json parsed;
    try {
        parsed = parseJson(text);
    } catch (const std::exception &) {
        fuzzCheck(false, "the fast path takes only texts the general parser takes");
    }
    try {
        checkSameEvent(*copied, SessionEventItem::fromJson(std::move(parsed)));
    } catch (const std::exception &) {
        fuzzCheck(false, "the fast path takes only events the general reader takes");
    }
    return 0;
}
