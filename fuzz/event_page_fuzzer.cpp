// One page of a session's event list, the way every gap in a live stream is filled.
#include "backend_answer.h"
#include "fuzz_check.h"

#include "api/json_readers.h"
#include "api/session_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    decodeBackendAnswer(data, size, [](Json map) {
        const Json *items = findValue(map, "items");
        const std::size_t listed = items && items->is_array() ? items->size() : 0;
        const SessionEventsPage page = SessionEventsPage::fromJson(std::move(map));
        fuzzCheck(page.items.size() == listed, "every listed event is decoded");
        for (const SessionEventItem &item : page.items) {
            // Screens read the payload without looking: an absent one must be a JSON null, not a null pointer.
            fuzzCheck(static_cast<bool>(item.payload), "an event always has a payload value");
        }
    });
    return 0;
}
