// One session, and the answers of the operations on a session (create, stop, execute, steer, upload).
#include "backend_answer.h"

#include "api/session_records.h"
#include "api/session_summary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Each record on its own: one refusing the data must not keep the others from reading it.
    const auto each = [data, size](auto decode) { decodeBackendAnswer(data, size, decode); };
    each([](const Json &map) { SessionSummary::fromJson(map).hasRunningExecution(); });
    each([](const Json &map) { CreateSessionResult::fromJson(map); });
    each([](const Json &map) { StopSessionResult::fromJson(map); });
    each([](const Json &map) { StopAllSessionsResult::fromJson(map); });
    each([](const Json &map) { CreateExecutionResult::fromJson(map); });
    each([](const Json &map) { SteerExecutionResult::fromJson(map); });
    each([](const Json &map) { SessionImageAttachment::fromJson(map); });
    return 0;
}
