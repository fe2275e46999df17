/*
 * Builds the JSON data of the model-access answers and registers three of them on a scripted
 * server. Each builder returns a fresh object, so a caller can overwrite fields before answering
 * with it. The subscription is built here but not registered by answerModelAccessReads, so a test
 * that needs it answers that path itself.
 */
#pragma once

#include "api/json.h"

#include "scripted_server.h"

#include <QtGlobal>

#include <string>

// Backend answers for the model-access reads that every sign-in makes after the bootstrap.
namespace model_access_answers {

inline const std::string mainChannelPath = "/api/v1/codex-main-channel";
inline const std::string giteeAiPath = "/api/v1/giteeai/connection";
inline const std::string newApiPath = "/api/v1/newapi/connection";

// Model access through the CLI sign-in, not through a configured channel.
inline Json mainChannelJson()
{
    // There is no `model_access_configured` field here; a caller that needs one adds it.
    return Json{{"configured", false},
                {"codex_cli_auth_configured", true},
                {"enabled", true},
                {"url", "https://llm.example/v1"},
                {"model", "gpt-5-codex"},
                {"maxtoken", 200000},
                {"request_timeout_minutes", 30},
                {"api_key_configured", false},
                {"display_model", "GPT-5"}};
}

inline Json giteeAiJson()
{
    // Connected and with a key, yet not the main channel: the two facts are separate fields.
    return Json{{"connected", true},
                {"provider_name", "GiteeAI"},
                {"iframe_base_url", "https://ai.gitee.example"},
                {"openai_base_url", "https://ai.gitee.example/v1"},
                {"model", "Qwen3"},
                {"max_context_tokens", 32768},
                {"api_key_configured", true},
                {"main_channel_configured", false}};
}

// A balance that is not a number: no balance, and no error.
inline Json newApiJson()
{
    // The null email and the text balance are both present as keys, so a reader meets them as
    // values of an unexpected type and not as absent fields. A test about balances overwrites
    // `balance` with a number.
    return Json{{"connected", true},
                {"provider_name", "NewAPI"},
                {"base_url", "https://newapi.example"},
                {"openai_base_url", "https://newapi.example/v1"},
                {"username", "op"},
                {"email", nullptr},
                {"user_id", 42},
                {"model", "deepseek-chat"},
                {"max_context_tokens", 64000},
                {"request_timeout_minutes", 20},
                {"balance", "n/a"},
                {"used_quota", 0},
                {"user_token_configured", true},
                {"api_key_configured", true},
                {"main_channel_configured", true}};
}

// A subscription that expires at `expiredAt` (2026-05-31 10:00:00 UTC unless given).
inline Json subscriptionJson(qint64 expiredAt = 1780221600)
{
    // `usage_expired_at` counts seconds, not milliseconds. `remaining_seconds` stays 3600 whatever
    // `expiredAt` is, so the two fields are not derived from each other.
    return Json{{"http_status", 200},
                {"success", true},
                {"connected", true},
                {"user_status", "active"},
                {"purchase_status", "paid"},
                {"usage_expired_at", expiredAt},
                {"remaining_seconds", 3600},
                {"pay_plan_ident", "monthly"},
                {"balance", 0},
                {"display_text", "已订阅"},
                {"tone", "success"},
                {"message", ""}};
}

// Covers neither the bootstrap nor the subscription; the caller provides those.
inline void answerModelAccessReads(testsupport::ScriptedServer &server)
{
    server.respondOk("GET", mainChannelPath, mainChannelJson());
    server.respondOk("GET", giteeAiPath, giteeAiJson());
    server.respondOk("GET", newApiPath, newApiJson());
}

} // namespace model_access_answers
