/*
 * Converts between the backend's JSON objects and the model-access records: fromJson builds a
 * record from an answer, toJson builds a request body. The first unacceptable field throws, so a
 * caller gets a fully read record or none, and the order of the reads decides which field the
 * error names. How strict a field is depends on its reader: plain readers demand the type,
 * readTextOrEmpty falls back to "", and unchecked numbers stay absent. NewApiRegisterResult is put
 * together from two of the other records.
 */
#include "api/model_access_records.h"

#include "api/json_readers.h"

namespace {

// Accepts either key, the first one holding a number winning: {"max_context_tokens": null,
// "maxtoken": 8000} gives 8000. When neither holds a number, the error names
// "max_context_tokens/maxtoken".
qint64 readContextSize(const Json &map)
{
    return intAny(map, {"max_context_tokens", "maxtoken"});
}

// "Optional text with an empty fallback": anything but a string reads as "".
QString readTextOrEmpty(const Json &map, std::string_view key)
{
    // QString() still fills the optional, so a fallback exists; leaving the argument out would
    // make a missing key an error.
    return readString(map, key, QString());
}

} // namespace

CodexMainChannelConfig CodexMainChannelConfig::fromJson(const Json &map)
{
    CodexMainChannelConfig config;
    // Read before the model-access flag, whose default depends on it. With "configured" false, a
    // CLI sign-in true and no explicit flag, model access is true; an explicit false overrides
    // both.
    config.configured = readBool(map, "configured");
    // A present key must hold a boolean (null included is refused); only an absent key means false.
    config.codexCliAuthConfigured =
        findValue(map, "codex_cli_auth_configured") != nullptr && readBool(map, "codex_cli_auth_configured");
    // Without the explicit flag, a configured channel or a CLI sign-in each give model access.
    config.modelAccessConfigured = findValue(map, "model_access_configured") != nullptr
        ? readBool(map, "model_access_configured")
        : config.configured || config.codexCliAuthConfigured;
    config.enabled = readBool(map, "enabled");
    config.url = readString(map, "url");
    config.model = readString(map, "model");
    // Token count and time-out are truncated to integers, not range-checked: 2.9 reads as 2, and
    // zero or a negative number passes.
    config.maxContextTokens = readContextSize(map);
    config.requestTimeoutMinutes = readInt(map, "request_timeout_minutes");
    // The record holds only whether a key is set; the key itself travels in the other direction,
    // in the save request.
    config.apiKeyConfigured = readBool(map, "api_key_configured");
    config.displayModel = readString(map, "display_model");
    return config;
}

Json CodexMainChannelSaveRequest::toJson() const
{
    Json body = Json::object();
    body["enabled"] = enabled;
    // toStdString yields UTF-8, the encoding the JSON library requires when postMap dumps the
    // body. Texts go out as they are, neither trimmed nor checked.
    body["url"] = url.toStdString();
    body["model"] = model.toStdString();
    body["max_context_tokens"] = maxContextTokens;
    body["request_timeout_minutes"] = requestTimeoutMinutes;
    body["api_key"] = apiKey.toStdString();
    return body;
}

NewApiConnectionStatus NewApiConnectionStatus::fromJson(const Json &map)
{
    NewApiConnectionStatus status;
    status.connected = readBool(map, "connected");
    status.providerName = readString(map, "provider_name");
    status.baseUrl = readString(map, "base_url");
    status.openaiBaseUrl = readString(map, "openai_base_url");
    // Account details may be missing and then read as "", whereas a missing provider name or base
    // address fails the whole record.
    status.username = readTextOrEmpty(map, "username");
    status.email = readTextOrEmpty(map, "email");
    // 42 is taken, while "42" as a string or null leaves the field absent without an error.
    status.userId = readUncheckedInt(map, "user_id");
    status.model = readString(map, "model");
    status.maxContextTokens = readContextSize(map);
    status.requestTimeoutMinutes = readInt(map, "request_timeout_minutes");
    // Absent and 0 stay distinct, so an unknown balance is not mistaken for an empty account.
    status.balance = readUncheckedDouble(map, "balance");
    status.usedQuota = readUncheckedDouble(map, "used_quota");
    status.userTokenConfigured = readBool(map, "user_token_configured");
    status.apiKeyConfigured = readBool(map, "api_key_configured");
    status.mainChannelConfigured = readBool(map, "main_channel_configured");
    return status;
}

Json NewApiRegisterRequest::toJson() const
{
    const auto putUnlessBlank = [](Json &body, const char *key, const QString &text) {
        // Trimming serves the test only: "  " leaves the key out, but " a " is sent with its
        // spaces.
        if (!text.trimmed().isEmpty())
            body[key] = text.toStdString();
    };
    Json body = Json::object();
    // These three are sent even when empty, leaving it to the backend to judge them.
    body["base_url"] = baseUrl.toStdString();
    body["username"] = username.toStdString();
    body["password"] = password.toStdString();
    putUnlessBlank(body, "email", email);
    putUnlessBlank(body, "verification_code", verificationCode);
    putUnlessBlank(body, "aff_code", affCode);
    body["model"] = model.toStdString();
    body["max_context_tokens"] = maxContextTokens;
    body["request_timeout_minutes"] = requestTimeoutMinutes;
    return body;
}

NewApiRegisterResult NewApiRegisterResult::fromJson(const Json &map)
{
    NewApiRegisterResult result;
    // A missing or null part reaches asMap as JSON null and raises the general data-format error,
    // which does not name the key. The connection is read first, so its error wins when both parts
    // are bad.
    result.connection = NewApiConnectionStatus::fromJson(asMap(fieldOrNull(map, "connection")));
    result.mainChannel = CodexMainChannelConfig::fromJson(asMap(fieldOrNull(map, "main_channel")));
    return result;
}

GiteeAiConnectionStatus GiteeAiConnectionStatus::fromJson(const Json &map)
{
    GiteeAiConnectionStatus status;
    // No field here has a fallback: each must be present with its type, the context size under
    // either of its two keys.
    status.connected = readBool(map, "connected");
    status.providerName = readString(map, "provider_name");
    status.iframeBaseUrl = readString(map, "iframe_base_url");
    status.openaiBaseUrl = readString(map, "openai_base_url");
    status.model = readString(map, "model");
    status.maxContextTokens = readContextSize(map);
    status.apiKeyConfigured = readBool(map, "api_key_configured");
    status.mainChannelConfigured = readBool(map, "main_channel_configured");
    return status;
}

GiteeAiSubscriptionInfo GiteeAiSubscriptionInfo::fromJson(const Json &map)
{
    GiteeAiSubscriptionInfo info;
    // Absent and null both end up as JSON null, and other types pass through, so the type must be
    // checked before a value is taken out.
    info.httpStatus = fieldOrNull(map, "http_status");
    info.success = readBool(map, "success");
    info.connected = readBool(map, "connected");
    info.userStatus = readTextOrEmpty(map, "user_status");
    info.purchaseStatus = readString(map, "purchase_status");
    // Kept in whatever unit the backend sent. This and the remaining seconds must both be numbers,
    // even for a plan without expiry.
    info.usageExpiredAt = readInt(map, "usage_expired_at");
    info.remainingSeconds = readInt(map, "remaining_seconds");
    info.payPlanIdent = readTextOrEmpty(map, "pay_plan_ident");
    info.balance = readUncheckedDouble(map, "balance");
    info.displayText = readString(map, "display_text");
    info.tone = readString(map, "tone");
    info.message = readTextOrEmpty(map, "message");
    return info;
}

GiteeAiFrameContent GiteeAiFrameContent::fromJson(const Json &map)
{
    GiteeAiFrameContent content;
    // "html" must be a string, though it may be empty. For the other two, missing and empty look
    // the same afterwards.
    content.html = readString(map, "html");
    content.url = readTextOrEmpty(map, "url");
    content.startupScript = readTextOrEmpty(map, "startup_script");
    return content;
}
