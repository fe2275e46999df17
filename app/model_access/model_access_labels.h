#pragma once

#include "api/model_access_records.h"

#include <QString>
#include <QTimeZone>

#include <optional>

// The tab on which the model access dialog opens.
enum class ModelAccessInitialTab { newApi, giteeAi, manual };

// The dialog's tab position: the NewAPI tab for NewAPI and GiteeAI (which has no tab of its own), the
// manual channel's tab for `manual`.
int modelAccessTabIndex(ModelAccessInitialTab tab);

// A balance that is present, finite and above 0.
bool isUsableBalance(const std::optional<double> &balance);

// "余额 <balance>" when the balance is known and finite (0 and below are shown too), else "余额 --".
QString newApiBalanceButtonLabel(const std::optional<NewApiConnectionStatus> &status);
// Two decimals, rounded, then trailing zeros of the fraction dropped with a point left bare: 12.5, 3, 0.46.
QString formatNewApiBalance(double balance);

// "续期 (<expiry>)" when the subscription's expiry can be shown, else "续期".
QString giteeAiRenewalButtonLabel(const std::optional<GiteeAiSubscriptionInfo> &subscription);
// "MM-dd HH:mm" of the expiry in `zone`: values from 10,000,000,000 on are milliseconds since the epoch,
// smaller ones seconds. None below 1, and none for an instant no calendar date can hold.
std::optional<QString> formatGiteeAiExpiry(qint64 expiredAt, const QTimeZone &zone = QTimeZone::systemTimeZone());
