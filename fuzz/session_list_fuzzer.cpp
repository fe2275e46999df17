// The session list answer; one bad item must fail the whole list, never leave a partial one.
#include "backend_answer.h"
#include "fuzz_check.h"

#include "api/json_readers.h"
#include "api/session_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    decodeBackendAnswer(data, size, [](const Json &map) {
        const SessionSummaryList sessions = sessionListFromJson(map);
        fuzzCheck(sessions.size() == findValue(map, "items")->size(), "every listed session is decoded");
    });
    return 0;
}
