// The answer of GET /api/v1/bootstrap: the first thing read from a backend after signing in.
#include "backend_answer.h"

#include "api/bootstrap_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    decodeBackendAnswer(data, size, [](const Json &map) { BootstrapInfo::fromJson(map); });
    return 0;
}
