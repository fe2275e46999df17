/*
 * Keeps the state of model access in memory: the main channel, the NewAPI account and the GiteeAI
 * subscription. The main channel is either typed in by hand or derived from the NewAPI account,
 * and its source decides which rules apply to launches. Registering or saving replaces that
 * source, and top-ups and renewals change only the balance or the expiry. Requests are checked in
 * full before anything is stored, so a refused one leaves the state as it was. There is no lock
 * here; Backend's top-up methods make their calls with their own mutex held.
 */
#include "model_access.h"

#include "machine.h"
#include "random.h"
#include "text.h"

#include <algorithm>
#include <cmath>

namespace devserver {

namespace {

constexpr const char *defaultModel = "devserver-codex";

bool isHttpUrl(const std::string &url)
{
    return (url.rfind("http://", 0) == 0 && url.size() > 7) || (url.rfind("https://", 0) == 0 && url.size() > 8);
}

} // namespace

ModelAccess::ModelAccess(const Options &options)
{
    // The account wins over the manual channel when both options are set. With neither, the
    // channel keeps its initial state.
    if (options.newApiAccount) {
        mNewApi = NewApiAccount{true,
                                "https://newapi.example.com",
                                "demo@example.com",
                                "demo@example.com",
                                mNextUserId++,
                                defaultModel,
                                300000,
                                30,
                                options.newApiBalance,
                                0.0};
        // Built from the account just stored, so the account has to be filled in first.
        mMainChannel = MainChannel{ChannelSource::newApi, true, mNewApi.baseUrl + "/v1", defaultModel, 300000, 30,
                                   "sk-" + randomHex(16)};
    } else if (options.modelAccessConfigured) {
        mMainChannel = MainChannel{ChannelSource::manual, true, "https://llm.example.com/v1", defaultModel, 200000, 30,
                                   "sk-" + randomHex(16)};
    }
    mGiteeAiConnected = options.giteeAiConnected;
    // Stored as a point in time, so the remaining time shrinks by itself. Zero stands for no
    // subscription.
    mGiteeAiExpiresAtUnix = mGiteeAiConnected ? nowUnix() + options.giteeAiExpiresInSeconds : 0;
}

// For a NewAPI channel the connection alone decides, since registering fills in the address and
// model after checking them. A manual channel can be saved switched off and incomplete, so its
// parts are checked here.
bool ModelAccess::configured() const
{
    if (mMainChannel.source == ChannelSource::newApi) {
        return mNewApi.connected;
    }
    return mMainChannel.source == ChannelSource::manual && mMainChannel.enabled && isHttpUrl(mMainChannel.url)
        && !mMainChannel.model.empty();
}

// Stricter than configured: a NewAPI channel also needs money. A newly registered account has a
// balance of 0, so it is configured but starts nothing until topUpNewApi raises the balance. A
// manual channel has no balance to check.
bool ModelAccess::launchMayStart() const
{
    if (!configured()) {
        return false;
    }
    return mMainChannel.source != ChannelSource::newApi || (std::isfinite(mNewApi.balance) && mNewApi.balance > 0);
}

// Reports whether a key is saved, never the key itself. The source shows only in the display name,
// as in "devserver-codex (NewAPI)"; an empty model gets no suffix.
Json ModelAccess::mainChannel() const
{
    const bool isConfigured = configured();
    std::string display = mMainChannel.model;
    if (!display.empty() && mMainChannel.source == ChannelSource::newApi) {
        display += " (NewAPI)";
    }
    return Json{{"configured", isConfigured},
                {"codex_cli_auth_configured", false},
                {"model_access_configured", isConfigured},
                {"enabled", mMainChannel.enabled},
                {"url", mMainChannel.url},
                {"model", mMainChannel.model},
                {"max_context_tokens", mMainChannel.maxContextTokens},
                {"request_timeout_minutes", mMainChannel.requestTimeoutMinutes},
                {"api_key_configured", !mMainChannel.apiKey.empty()},
                {"display_model", display}};
}

// Stores a channel typed in by hand. All checks come before the first assignment, so no
// half-changed channel is left behind.
Outcome ModelAccess::saveMainChannel(const Json &body)
{
    const auto enabledIt = body.find("enabled");
    if (enabledIt == body.end() || !enabledIt->is_boolean()) {
        return badField("enabled");
    }
    const auto url = stringField(body, "url");
    const auto model = stringField(body, "model");
    const auto maxTokens = integerField(body, "max_context_tokens");
    const auto timeout = integerField(body, "request_timeout_minutes");
    const auto apiKey = stringField(body, "api_key");
    // The first absent field in this order is the one reported. Once the loop has passed, each
    // optional read below holds a value.
    for (const auto &[present, key] : {std::pair{url.has_value(), "url"},
                                       {model.has_value(), "model"},
                                       {maxTokens.has_value(), "max_context_tokens"},
                                       {timeout.has_value(), "request_timeout_minutes"},
                                       {apiKey.has_value(), "api_key"}}) {
        if (!present) {
            return badField(key);
        }
    }
    // The two numbers are checked even for a disabled channel, whereas the URL and the model
    // matter only when it is enabled. A channel can thus be switched off with both left empty.
    if (*maxTokens < 1) {
        return Outcome::fail(400, "invalid_max_context_tokens", "MaxToken 必须是大于 0 的整数");
    }
    if (*timeout < 1) {
        return Outcome::fail(400, "invalid_request_timeout", "请求超时必须是大于 0 的分钟数");
    }
    const bool enabled = enabledIt->get<bool>();
    if (enabled && !isHttpUrl(trim(*url))) {
        return Outcome::fail(400, "invalid_url", "URL 必须以 http:// 或 https:// 开头");
    }
    if (enabled && trim(*model).empty()) {
        return Outcome::fail(400, "invalid_model", "Model 不能为空");
    }
    // Takes the main channel away from NewAPI without disconnecting the account: the balance stays
    // and can be topped up, but no longer decides whether a launch may start.
    mMainChannel.source = ChannelSource::manual;
    mMainChannel.enabled = enabled;
    mMainChannel.url = trim(*url);
    mMainChannel.model = trim(*model);
    mMainChannel.maxContextTokens = *maxTokens;
    mMainChannel.requestTimeoutMinutes = *timeout;
    // A key of nothing but white space counts as empty.
    if (!trim(*apiKey).empty()) {
        mMainChannel.apiKey = trim(*apiKey); // an empty key keeps the saved one
    }
    return Outcome::ok(mainChannel());
}

// Both answers carry the same keys, so a client need not test for missing ones. Without an account
// the user id, balance and used quota are null, which sets them apart from a real balance of 0.
Json ModelAccess::newApiConnection() const
{
    if (!mNewApi.connected) {
        return Json{{"connected", false},
                    {"provider_name", "NewAPI"},
                    {"base_url", ""},
                    {"openai_base_url", ""},
                    {"username", ""},
                    {"email", ""},
                    {"user_id", nullptr},
                    {"model", ""},
                    {"max_context_tokens", 0},
                    {"request_timeout_minutes", 0},
                    {"balance", nullptr},
                    {"used_quota", nullptr},
                    {"user_token_configured", false},
                    {"api_key_configured", false},
                    {"main_channel_configured", false}};
    }
    return Json{{"connected", true},
                {"provider_name", "NewAPI"},
                {"base_url", mNewApi.baseUrl},
                {"openai_base_url", mNewApi.baseUrl + "/v1"},
                {"username", mNewApi.username},
                {"email", mNewApi.email},
                {"user_id", mNewApi.userId},
                {"model", mNewApi.model},
                {"max_context_tokens", mNewApi.maxContextTokens},
                {"request_timeout_minutes", mNewApi.requestTimeoutMinutes},
                {"balance", mNewApi.balance},
                {"used_quota", mNewApi.usedQuota},
                {"user_token_configured", true},
                {"api_key_configured", true},
                {"main_channel_configured", mMainChannel.source == ChannelSource::newApi}};
}

// Connects an account and makes it the main channel in one step. Registering the same account
// again updates its settings and keeps its money.
Outcome ModelAccess::registerNewApi(const Json &body)
{
    const auto baseUrl = stringField(body, "base_url");
    const auto username = stringField(body, "username");
    const auto password = stringField(body, "password");
    const auto model = stringField(body, "model");
    const auto maxTokens = integerField(body, "max_context_tokens");
    const auto timeout = integerField(body, "request_timeout_minutes");
    for (const auto &[present, key] : {std::pair{baseUrl.has_value(), "base_url"},
                                       {username.has_value(), "username"},
                                       {password.has_value(), "password"},
                                       {model.has_value(), "model"},
                                       {maxTokens.has_value(), "max_context_tokens"},
                                       {timeout.has_value(), "request_timeout_minutes"}}) {
        if (!present) {
            return badField(key);
        }
    }
    // These may be left out, but if present they must be strings; even null is refused. The two
    // codes are checked for type and otherwise unused.
    for (const char *optional : {"email", "verification_code", "aff_code"}) {
        // `contains` has to come first: reading an absent key of a read-only JSON object with []
        // is not allowed.
        if (body.contains(optional) && !body[optional].is_string()) {
            return badField(optional);
        }
    }
    const std::string email = body.contains("email") ? trim(body["email"].get<std::string>()) : "";
    if (!isHttpUrl(trim(*baseUrl))) {
        return Outcome::fail(400, "invalid_base_url", "NewAPI 地址必须以 http:// 或 https:// 开头");
    }
    if (trim(*username).empty()) {
        return Outcome::fail(400, "invalid_username", "NewAPI 用户名不能为空");
    }
    if (password->size() < 8) {
        return Outcome::fail(400, "weak_password", "NewAPI 密码至少需要 8 个字符");
    }
    if (!email.empty() && email.find('@') == std::string::npos) {
        return Outcome::fail(400, "invalid_email", "邮箱格式不正确");
    }
    if (trim(*model).empty()) {
        return Outcome::fail(400, "invalid_model", "模型不能为空");
    }
    if (*maxTokens < 1 || *timeout < 1) {
        return Outcome::fail(400, "invalid_request", "MaxToken 和超时必须大于 0");
    }
    // Without the trailing slashes, adding "/v1" gives a single slash, and an address typed with
    // or without one is recognised as the same account below.
    const std::string base = withoutTrailingSlashes(trim(*baseUrl));
    // Has to be worked out before mNewApi is overwritten. The new value is likewise built in full
    // from the old one before it is assigned, so a balance of 12.5 survives a repeat registration,
    // while another user name or address starts at 0 with the next user id.
    const bool sameAccount = mNewApi.connected && mNewApi.baseUrl == base && mNewApi.username == trim(*username);
    // The password only proves the account at the gateway; it is not kept.
    mNewApi = NewApiAccount{true,
                            base,
                            trim(*username),
                            email,
                            sameAccount ? mNewApi.userId : mNextUserId++,
                            trim(*model),
                            *maxTokens,
                            *timeout,
                            sameAccount ? mNewApi.balance : 0.0,
                            sameAccount ? mNewApi.usedQuota : 0.0};
    // The channel gets a fresh key at each registration, even for the same account.
    mMainChannel = MainChannel{ChannelSource::newApi, true, base + "/v1", mNewApi.model, *maxTokens, *timeout,
                               "sk-" + randomHex(16)};
    return Outcome::ok(Json{{"connection", newApiConnection()}, {"main_channel", mainChannel()}});
}

Json ModelAccess::giteeAiConnection(const std::string &publicBaseUrl) const
{
    const bool on = mGiteeAiConnected;
    return Json{{"connected", on},
                {"provider_name", "GiteeAI"},
                {"iframe_base_url", on ? publicBaseUrl + "/topup/giteeai" : ""},
                {"openai_base_url", on ? "https://giteeai.example.com/v1" : ""},
                {"model", on ? "devserver-gitee" : ""},
                {"max_context_tokens", on ? 128000 : 0},
                {"api_key_configured", on},
                {"main_channel_configured", false}};
}

Json ModelAccess::giteeAiSubscription() const
{
    if (!mGiteeAiConnected) {
        return Json{{"http_status", 200},
                    {"success", false},
                    {"connected", false},
                    {"user_status", ""},
                    {"purchase_status", "none"},
                    {"usage_expired_at", 0},
                    {"remaining_seconds", 0},
                    {"pay_plan_ident", ""},
                    {"balance", nullptr},
                    {"display_text", "未接入 GiteeAI"},
                    {"tone", "neutral"},
                    {"message", "GiteeAI 未接入"}};
    }
    // Clamped at zero, so a subscription that ended yesterday reports 0 seconds rather than a
    // negative number.
    const std::int64_t remaining = std::max<std::int64_t>(0, mGiteeAiExpiresAtUnix - nowUnix());
    // Whole days, rounded down: 259199 seconds are 2 days and give a warning, 259200 are 3 and
    // count as success. The last hours show 0 days but are still active, because expiry is judged
    // by the seconds.
    const std::int64_t days = remaining / 86400;
    const std::string display = remaining == 0 ? "订阅已过期" : "订阅有效，剩余 " + std::to_string(days) + " 天";
    const std::string tone = remaining == 0 ? "error" : days < 3 ? "warning" : "success";
    return Json{{"http_status", 200},
                {"success", true},
                {"connected", true},
                {"user_status", "active"},
                {"purchase_status", remaining > 0 ? "active" : "expired"},
                {"usage_expired_at", mGiteeAiExpiresAtUnix},
                {"remaining_seconds", remaining},
                {"pay_plan_ident", "devserver-monthly"},
                {"balance", nullptr},
                {"display_text", display},
                {"tone", tone},
                {"message", ""}};
}

Outcome ModelAccess::topUpNewApi(double amount)
{
    // The finiteness test is needed for NaN, which would pass both comparisons and spoil the
    // balance for good. A bad amount is reported before a missing account.
    if (!std::isfinite(amount) || amount <= 0 || amount > 100000) {
        return Outcome::fail(400, "invalid_amount", "充值金额不正确");
    }
    if (!mNewApi.connected) {
        return Outcome::fail(409, "newapi_not_connected", "NewAPI 尚未接入");
    }
    mNewApi.balance += amount;
    return Outcome::ok(Json{{"balance", mNewApi.balance}});
}

Outcome ModelAccess::renewGiteeAi(int days)
{
    if (days < 1 || days > 366) {
        return Outcome::fail(400, "invalid_days", "续期天数不正确");
    }
    if (!mGiteeAiConnected) {
        return Outcome::fail(409, "giteeai_not_connected", "GiteeAI 尚未接入");
    }
    // Renewing early adds to the time left, and renewing late counts from now. With 5 days left,
    // 30 more give 35; after a lapse of 10 days they give the full 30.
    mGiteeAiExpiresAtUnix = std::max(mGiteeAiExpiresAtUnix, nowUnix()) + std::int64_t{days} * 86400;
    return Outcome::ok(Json{{"usage_expired_at", mGiteeAiExpiresAtUnix}});
}

} // namespace devserver
