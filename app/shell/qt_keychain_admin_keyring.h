#pragma once

#include "controller/admin_keyring.h"

// The admin keys in the platform's keyring through QtKeychain (the Secret Service on Linux, the
// Credential Manager on Windows): one entry per backend under the service "Maltrove", named by the
// backend's address. Never falls back to storing a key in the clear.
class QtKeychainAdminKeyring : public AdminKeyring {
public:
    QCoro::Task<KeyringRead> readKey(QUrl backend) override;
    QCoro::Task<KeyringOutcome> storeKey(QUrl backend, QString key) override;
    QCoro::Task<KeyringOutcome> forgetKey(QUrl backend) override;
};
