#pragma once

#include "api/json.h"

#include <QString>

#include <optional>

// Records of the model-access operations: the agent's main channel and the two providers (NewAPI, GiteeAI).
// Every field is validated in the order below. "Unchecked" numbers never fail: a value that is not a JSON
// number simply leaves the field absent.

struct CodexMainChannelConfig {
    bool configured = false;
    bool codexCliAuthConfigured = false;
    // Whether the agent can reach a model at all; decides whether the model-access dialog is offered.
    bool modelAccessConfigured = false;
    bool enabled = false;
    QString url;
    QString model;
    qint64 maxContextTokens = 0;
    qint64 requestTimeoutMinutes = 0;
    bool apiKeyConfigured = false;
    QString displayModel;

    static CodexMainChannelConfig fromJson(const Json &map);
};

struct CodexMainChannelSaveRequest {
    bool enabled = false;
    QString url;
    QString model;
    qint64 maxContextTokens = 0;
    qint64 requestTimeoutMinutes = 0;
    QString apiKey; // always sent, possibly empty

    Json toJson() const;
};

struct NewApiConnectionStatus {
    bool connected = false;
    QString providerName;
    QString baseUrl;
    QString openaiBaseUrl;
    QString username;
    QString email;
    std::optional<qint64> userId;
    QString model;
    qint64 maxContextTokens = 0;
    qint64 requestTimeoutMinutes = 0;
    std::optional<double> balance;
    std::optional<double> usedQuota;
    bool userTokenConfigured = false;
    bool apiKeyConfigured = false;
    bool mainChannelConfigured = false;

    static NewApiConnectionStatus fromJson(const Json &map);
};

struct NewApiRegisterRequest {
    QString baseUrl;
    QString username;
    QString password;
    QString email; // sent only when not blank
    QString verificationCode; // sent only when not blank
    QString affCode; // the referral code; sent only when not blank
    QString model;
    qint64 maxContextTokens = 0;
    qint64 requestTimeoutMinutes = 0;

    Json toJson() const;
};

struct NewApiRegisterResult {
    NewApiConnectionStatus connection;
    CodexMainChannelConfig mainChannel;

    static NewApiRegisterResult fromJson(const Json &map);
};

struct GiteeAiConnectionStatus {
    bool connected = false;
    QString providerName;
    QString iframeBaseUrl;
    QString openaiBaseUrl;
    QString model;
    qint64 maxContextTokens = 0;
    bool apiKeyConfigured = false;
    bool mainChannelConfigured = false;

    static GiteeAiConnectionStatus fromJson(const Json &map);
};

struct GiteeAiSubscriptionInfo {
    Json httpStatus; // taken as it is, never checked
    bool success = false;
    bool connected = false;
    QString userStatus;
    QString purchaseStatus;
    // Expiry as an epoch time, in seconds or milliseconds; below 1 means no expiry.
    qint64 usageExpiredAt = 0;
    qint64 remainingSeconds = 0;
    QString payPlanIdent;
    std::optional<double> balance;
    QString displayText;
    QString tone;
    QString message;

    static GiteeAiSubscriptionInfo fromJson(const Json &map);
};

// What the embedded top-up view loads; NewAPI and GiteeAI answer with the same shape.
struct GiteeAiFrameContent {
    QString html;
    QString url;
    QString startupScript;

    static GiteeAiFrameContent fromJson(const Json &map);
};
