#pragma once

#include <QString>

class QSettings;

// What the NewAPI registration starts from: the gateway an account is registered at and the referral code
// sent with every registration. Deployments set them; the built-in values only stand in.
struct NewApiDefaults {
    QString gatewayUrl;
    QString referralCode;

    // Each value from its environment variable (MALTROVE_NEWAPI_URL, MALTROVE_NEWAPI_REFERRAL_CODE) when set
    // and not blank, else from `settings` ("newapi/gateway_url", "newapi/referral_code"), else built in.
    static NewApiDefaults read(const QSettings &settings);
    // The same from the program's settings file (Maltrove/Maltrove.ini in the user's configuration folder).
    static NewApiDefaults read();
};
