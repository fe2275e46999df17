/*
 * Builds the short texts and the tab position that the model access screens show from backend
 * records. Missing or unusable values turn into a neutral label instead of an error. The two
 * button labels delegate their number and date to the formatters below them.
 */
#include "model_access/model_access_labels.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

int modelAccessTabIndex(ModelAccessInitialTab tab)
{
    // Without a default case, compilers that check enum switches can point out an enumerator added
    // without a tab.
    switch (tab) {
    case ModelAccessInitialTab::newApi:
    case ModelAccessInitialTab::giteeAi:
        return 0;
    case ModelAccessInitialTab::manual:
        return 1;
    }
    Q_UNREACHABLE();
}

bool isUsableBalance(const std::optional<double> &balance)
{
    // The finite check matters for infinity, which would pass the comparison with 0.
    return balance && std::isfinite(*balance) && *balance > 0;
}

QString newApiBalanceButtonLabel(const std::optional<NewApiConnectionStatus> &status)
{
    if (status && status->balance && std::isfinite(*status->balance))
        return QStringLiteral("余额 ") + formatNewApiBalance(*status->balance);
    return QStringLiteral("余额 --");
}

QString formatNewApiBalance(double balance)
{
    static const QRegularExpression trailingZeros(QStringLiteral("\\.?0+$"));
    // Two decimals always leave a point, so only the fraction's zeros can match: "100.00" gives "100".
    QString text = QString::number(balance, 'f', 2);
    const QRegularExpressionMatch match = trailingZeros.match(text);
    // The match ends at the end of the text, so its length is what to cut: one character from
    // "12.50", three from "3.00".
    if (match.hasMatch())
        text.chop(match.capturedLength());
    return text;
}

QString giteeAiRenewalButtonLabel(const std::optional<GiteeAiSubscriptionInfo> &subscription)
{
    if (subscription) {
        if (const std::optional<QString> expiry = formatGiteeAiExpiry(subscription->usageExpiredAt))
            return QStringLiteral("续期 (%1)").arg(*expiry);
    }
    return QStringLiteral("续期");
}

std::optional<QString> formatGiteeAiExpiry(qint64 expiredAt, const QTimeZone &zone)
{
    if (expiredAt < 1)
        return std::nullopt;
    constexpr qint64 millisecondsFrom = 10'000'000'000;
    // 1,700,000,000 is taken as seconds and becomes 1,700,000,000,000, which is also what the same
    // instant sent in milliseconds gives. Values below the limit cannot overflow when multiplied.
    const qint64 milliseconds = expiredAt >= millisecondsFrom ? expiredAt : expiredAt * 1000;
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(milliseconds, zone);
    if (!instant.isValid())
        return std::nullopt;
    return instant.toString(QStringLiteral("MM-dd HH:mm"));
}
