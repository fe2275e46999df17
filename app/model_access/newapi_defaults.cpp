/*
 * Picks the registration defaults, each on its own, from the environment, the settings or a
 * built-in value. A gateway from the environment can therefore go with a referral code from the
 * settings file.
 */
#include "model_access/newapi_defaults.h"

#include "core/user_settings.h"

#include <QSettings>

namespace {

// Placeholders under a reserved domain: nothing is registered anywhere real unless a deployment says so.
const QString builtInGatewayUrl = QStringLiteral("https://newapi.example.com");
const QString builtInReferralCode = QStringLiteral("demo");

QString firstSet(const char *environmentName, const QSettings &settings, const QString &key, const QString &builtIn)
{
    const QString fromEnvironment = qEnvironmentVariable(environmentName).trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // A missing key reads as an empty text, so it falls through to the built-in value just like a
    // blank one.
    const QString fromSettings = settings.value(key).toString().trimmed();
    return fromSettings.isEmpty() ? builtIn : fromSettings;
}

} // namespace

NewApiDefaults NewApiDefaults::read(const QSettings &settings)
{
    return {firstSet("MALTROVE_NEWAPI_URL", settings, QStringLiteral("newapi/gateway_url"), builtInGatewayUrl),
            firstSet("MALTROVE_NEWAPI_REFERRAL_CODE", settings, QStringLiteral("newapi/referral_code"),
                     builtInReferralCode)};
}

NewApiDefaults NewApiDefaults::read()
{
    // The temporary settings object lives until read() returns, and the result holds its own
    // strings.
    return read(userSettings());
}
