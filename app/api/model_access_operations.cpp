// The model-access operations of MaltroveApiClient: the agent's main channel, NewAPI and GiteeAI.
#include "api/maltrove_api_client.h"

// getMap has already opened the envelope, so fromJson receives an object and checks only its
// fields. A failure of either step reaches the caller at its co_await.
QCoro::Task<CodexMainChannelConfig> MaltroveApiClient::getCodexMainChannel()
{
    const Json data = co_await getMap(QStringLiteral("/api/v1/codex-main-channel"));
    co_return CodexMainChannelConfig::fromJson(data);
}

QCoro::Task<CodexMainChannelConfig> MaltroveApiClient::saveCodexMainChannel(CodexMainChannelSaveRequest request)
{
    // The answer to a save is a full configuration, read as strictly as that of
    // getCodexMainChannel, so a malformed answer throws even though the backend may have stored
    // the change.
    const Json data = co_await postMap(QStringLiteral("/api/v1/codex-main-channel"), request.toJson());
    co_return CodexMainChannelConfig::fromJson(data);
}

QCoro::Task<NewApiConnectionStatus> MaltroveApiClient::getNewApiConnection()
{
    const Json data = co_await getMap(QStringLiteral("/api/v1/newapi/connection"));
    co_return NewApiConnectionStatus::fromJson(data);
}

QCoro::Task<NewApiRegisterResult> MaltroveApiClient::registerAndConfigureNewApi(NewApiRegisterRequest request)
{
    // One answer carries both the connection and the main channel; if either part is malformed,
    // the caller gets neither.
    const Json data = co_await postMap(QStringLiteral("/api/v1/newapi/register-and-configure"), request.toJson());
    co_return NewApiRegisterResult::fromJson(data);
}

QCoro::Task<GiteeAiFrameContent> MaltroveApiClient::getNewApiRechargeFrame()
{
    const Json data = co_await getMap(QStringLiteral("/api/v1/newapi/recharge-frame"));
    co_return GiteeAiFrameContent::fromJson(data);
}

QCoro::Task<GiteeAiConnectionStatus> MaltroveApiClient::getGiteeAiConnection()
{
    const Json data = co_await getMap(QStringLiteral("/api/v1/giteeai/connection"));
    co_return GiteeAiConnectionStatus::fromJson(data);
}

QCoro::Task<GiteeAiSubscriptionInfo> MaltroveApiClient::getGiteeAiSubscription()
{
    // A "success" of false inside the data is returned as part of the record; only a failed
    // envelope or a malformed field throws.
    const Json data = co_await getMap(QStringLiteral("/api/v1/giteeai/subscription"));
    co_return GiteeAiSubscriptionInfo::fromJson(data);
}

QCoro::Task<GiteeAiFrameContent> MaltroveApiClient::getGiteeAiRechargeFrame()
{
    const Json data = co_await getMap(QStringLiteral("/api/v1/giteeai/recharge-frame"));
    co_return GiteeAiFrameContent::fromJson(data);
}
