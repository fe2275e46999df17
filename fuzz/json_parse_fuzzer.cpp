// The fast JSON parser of event streams and pages against nlohmann's: the same value for every text, the
// same refusals, and a refusal of too deep nesting before any value is built.
#include "fuzz_check.h"

#include "api/api_failures.h"
#include "api/json_parse.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (nestsDeeperThan(text, maxJsonDepth)) {
        bool refused = false;
        try {
            parseJson(text);
        } catch (const MaltroveApiException &error) {
            refused = error.code == QStringLiteral("json_too_deep");
        }
        fuzzCheck(refused, "too deep nesting is refused as such");
        return 0;
    }
    const Json fast = parseJson(text, false);
    const Json reference = Json::parse(text, nullptr, false);
    fuzzCheck(fast.is_discarded() == reference.is_discarded(), "the same texts are refused");
    if (!fast.is_discarded())
        fuzzCheck(fast.dump() == reference.dump(), "the same value");

    // In place, with the parser's read-ahead room after the text.
    std::string buffer;
    buffer.reserve(size + jsonParsePadding());
    buffer.assign(text);
    const Json inPlace = parseJson(buffer, buffer.capacity(), false);
    fuzzCheck(inPlace.is_discarded() == reference.is_discarded(), "in place: the same texts are refused");
    if (!inPlace.is_discarded())
        fuzzCheck(inPlace.dump() == reference.dump(), "in place: the same value");
    return 0;
}
