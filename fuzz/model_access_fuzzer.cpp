// The model-access answers: main channel, NewAPI, GiteeAI and the top-up frame.
#include "backend_answer.h"

#include "api/model_access_records.h"

// Gives the same input bytes to each model-access record reader in turn, every one through its own
// decodeBackendAnswer call, so that data refused by one reader still reaches the next; the decoded
// records themselves are dropped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto each = [data, size](auto decode) { decodeBackendAnswer(data, size, decode); };
    each([](const Json &map) { CodexMainChannelConfig::fromJson(map); });
    each([](const Json &map) { NewApiConnectionStatus::fromJson(map); });
    each([](const Json &map) { NewApiRegisterResult::fromJson(map); });
    each([](const Json &map) { GiteeAiConnectionStatus::fromJson(map); });
    each([](const Json &map) { GiteeAiSubscriptionInfo::fromJson(map); });
    each([](const Json &map) { GiteeAiFrameContent::fromJson(map); });
    return 0;
}
