#pragma once

#include "api/model_access_records.h"
#include "model_access/newapi_defaults.h"

#include <QString>

#include <optional>
#include <variant>

// The model access dialog's two forms as plain texts: filled from what the backend reports, checked and
// turned into the request to send. The dialog only moves these texts in and out of its fields.

// The first rule a form breaks, with the text the dialog shows for it.
struct FormError {
    QString message;
};

// A whole number typed by the operator, trimmed: an optional sign, then decimal digits, or hexadecimal
// digits after "0x". None for anything else, or for a number too large to hold.
std::optional<qint64> parseWholeNumber(const QString &text);

// The manually configured main channel ("OpenAI" tab).
struct ManualChannelForm {
    bool enabled = false;
    QString url;
    QString model;
    QString maxContextTokens;
    QString requestTimeoutMinutes;
    QString apiKey;

    // The stored configuration as the form shows it: an unset token limit stays empty, an unset timeout
    // reads 30, and a stored key is never shown.
    static ManualChannelForm fromConfig(const CodexMainChannelConfig &config);
    // URL and model go as typed (trimmed); an empty key is sent too, and keeps the stored one.
    std::variant<CodexMainChannelSaveRequest, FormError> saveRequest() const;
};

// The NewAPI registration ("NewAPI" tab). The referral code, token limit and timeout are not shown; they are
// sent as loaded (or as their defaults) with every registration.
struct NewApiRegisterForm {
    QString baseUrl;
    QString email;
    QString password;
    QString affCode;
    QString model;
    QString maxContextTokens;
    QString requestTimeoutMinutes;

    // What the form holds before the backend has answered.
    static NewApiRegisterForm initial(const NewApiDefaults &defaults);
    // The account the backend reports, over the defaults; the password is emptied.
    static NewApiRegisterForm fromStatus(const NewApiConnectionStatus &status, const NewApiDefaults &defaults);
    // The e-mail is the account's user name. No verification code is ever asked for, so none is sent.
    std::variant<NewApiRegisterRequest, FormError> registerRequest() const;
};

// "NewAPI(<user name or e-mail>)" for a connected account, else "NewAPI".
QString newApiTabText(const std::optional<NewApiConnectionStatus> &status);
