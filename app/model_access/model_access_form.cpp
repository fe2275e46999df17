/*
 * Converts between the backend's model access records and the texts of two forms. Filling a form
 * replaces unset values with defaults or empty text; building a request trims the texts, checks
 * them in a fixed order and returns either the request or the first error. Both directions are
 * free of side effects, and the numeric fields of both forms go through the same strict parser.
 */
#include "model_access/model_access_form.h"

#include <limits>

namespace {

// Numeric defaults are kept as text because they go into form fields and are parsed like typed
// input.
const QString defaultNewApiModel = QStringLiteral("gpt-5.5");
const QString defaultNewApiMaxContextTokens = QStringLiteral("300000");
const QString defaultTimeoutMinutes = QStringLiteral("30");

// A positive whole number, or none.
std::optional<qint64> parsePositive(const QString &text)
{
    // Zero and negative numbers parse well but are refused here, so both forms treat "0" like a
    // text that is no number.
    const std::optional<qint64> value = parseWholeNumber(text);
    return value && *value >= 1 ? value : std::nullopt;
}

// Zero in a record stands for "not set" and is shown as `whenZero`.
QString decimalOr(qint64 value, const QString &whenZero)
{
    return value == 0 ? whenZero : QString::number(value);
}

} // namespace

std::optional<qint64> parseWholeNumber(const QString &text)
{
    QStringView digits = QStringView(text).trimmed();
    bool negative = false;
    // At most one sign is taken off: "+-5" leaves "-5", which the digit check then refuses.
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    int base = 10;
    // The prefix comes after the sign, so "-0x1F" gives -31. A bare "0x" leaves no digits and is
    // refused.
    if (digits.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        digits = digits.mid(2);
    }
    // QString's own conversion would also take spaces, a second sign or "0x" in a decimal text: only the
    // digits of the base get through to it.
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits) {
        const bool decimal = c >= u'0' && c <= u'9';
        const bool hexLetter = (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!decimal && !(base == 16 && hexLetter))
            return std::nullopt;
    }
    bool ok = false;
    // Parsed unsigned, because the magnitude of the smallest qint64 does not fit in a qint64. `ok`
    // turns false for anything beyond 64 bits.
    const qulonglong magnitude = digits.toULongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    // Negative numbers reach one further: 9223372036854775808 is accepted with a minus and refused
    // without.
    const qulonglong limit =
        negative ? qulonglong(std::numeric_limits<qint64>::max()) + 1 : qulonglong(std::numeric_limits<qint64>::max());
    if (magnitude > limit)
        return std::nullopt;
    // Subtracted while still unsigned, since negating the smallest value's magnitude as a qint64
    // would overflow. For 2^63 the subtraction wraps to 2^63 again, which converts to the smallest
    // qint64.
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

ManualChannelForm ManualChannelForm::fromConfig(const CodexMainChannelConfig &config)
{
    return {.enabled = config.enabled,
            .url = config.url,
            .model = config.model,
            .maxContextTokens = decimalOr(config.maxContextTokens, QString()),
            .requestTimeoutMinutes = decimalOr(config.requestTimeoutMinutes, defaultTimeoutMinutes),
            .apiKey = QString()};
}

std::variant<CodexMainChannelSaveRequest, FormError> ManualChannelForm::saveRequest() const
{
    // The checks apply even when `enabled` is false. A configuration without a token limit fills
    // the form with an empty text, so it cannot be saved until a limit is typed.
    const std::optional<qint64> tokens = parsePositive(maxContextTokens);
    if (!tokens)
        return FormError{QStringLiteral("MaxToken 必须是大于 0 的整数")};
    const std::optional<qint64> timeout = parsePositive(requestTimeoutMinutes);
    if (!timeout)
        return FormError{QStringLiteral("第三方 OpenAI 请求超时必须是大于 0 的分钟数")};
    return CodexMainChannelSaveRequest{.enabled = enabled,
                                       .url = url.trimmed(),
                                       .model = model.trimmed(),
                                       .maxContextTokens = *tokens,
                                       .requestTimeoutMinutes = *timeout,
                                       .apiKey = apiKey.trimmed()};
}

NewApiRegisterForm NewApiRegisterForm::initial(const NewApiDefaults &defaults)
{
    // E-mail and password are not named here and therefore start empty.
    return {.baseUrl = defaults.gatewayUrl,
            .affCode = defaults.referralCode,
            .model = defaultNewApiModel,
            .maxContextTokens = defaultNewApiMaxContextTokens,
            .requestTimeoutMinutes = defaultTimeoutMinutes};
}

NewApiRegisterForm NewApiRegisterForm::fromStatus(const NewApiConnectionStatus &status, const NewApiDefaults &defaults)
{
    // Each value falls back on its own, so a status with only a model keeps that model and takes
    // the default gateway, limit and timeout. The referral code comes from the defaults whatever
    // the status says.
    return {.baseUrl = status.baseUrl.isEmpty() ? defaults.gatewayUrl : status.baseUrl,
            .email = status.email.isEmpty() ? status.username : status.email,
            .password = QString(),
            .affCode = defaults.referralCode,
            .model = status.model.isEmpty() ? defaultNewApiModel : status.model,
            .maxContextTokens = decimalOr(status.maxContextTokens, defaultNewApiMaxContextTokens),
            .requestTimeoutMinutes = decimalOr(status.requestTimeoutMinutes, defaultTimeoutMinutes)};
}

std::variant<NewApiRegisterRequest, FormError> NewApiRegisterForm::registerRequest() const
{
    // Trimmed once and sent as both user name and e-mail, so the two cannot differ.
    const QString account = email.trimmed();
    if (account.isEmpty())
        return FormError{QStringLiteral("NewAPI 邮箱（账号）不能为空")};
    // A password of blanks alone counts as missing; blanks around a real one are removed before
    // sending.
    if (password.trimmed().isEmpty())
        return FormError{QStringLiteral("NewAPI password is required")};
    const std::optional<qint64> tokens = parsePositive(maxContextTokens);
    if (!tokens)
        return FormError{QStringLiteral("NewAPI MaxToken must be greater than 0")};
    const std::optional<qint64> timeout = parsePositive(requestTimeoutMinutes);
    if (!timeout)
        return FormError{QStringLiteral("NewAPI timeout minutes must be greater than 0")};
    return NewApiRegisterRequest{.baseUrl = baseUrl.trimmed(),
                                 .username = account,
                                 .password = password.trimmed(),
                                 .email = account,
                                 .verificationCode = QString(),
                                 .affCode = affCode.trimmed(),
                                 .model = model.trimmed(),
                                 .maxContextTokens = *tokens,
                                 .requestTimeoutMinutes = *timeout};
}

QString newApiTabText(const std::optional<NewApiConnectionStatus> &status)
{
    if (!status || !status->connected)
        return QStringLiteral("NewAPI");
    // The user name comes first and the e-mail stands in when it is blank. A connected account
    // with neither keeps the plain label.
    QString name = status->username.trimmed();
    if (name.isEmpty())
        name = status->email.trimmed();
    return name.isEmpty() ? QStringLiteral("NewAPI") : QStringLiteral("NewAPI(") + name + u')';
}
