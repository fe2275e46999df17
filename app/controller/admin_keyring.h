#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

// How a keyring request ended. `notFound`: a read found no entry for the backend. `unavailable` covers every
// way the keyring could not be used: no keyring service, a locked keyring the operator did not unlock,
// access refused.
enum class KeyringOutcome { done, notFound, unavailable };

struct KeyringRead {
    KeyringOutcome outcome = KeyringOutcome::unavailable;
    QString key; // set when `done`
};

// Whether the "记住密钥" choice can be honoured, as far as the last keyring request told.
enum class KeyringAvailability { unknown, available, unavailable };

// The operating system's keyring, holding an admin key per backend when the operator asks for it. The
// shell implements it over the platform's keyring; the controller depends on this interface only. Every
// request is asynchronous (a keyring may ask the operator to unlock it) and never fails otherwise than
// through its outcome.
class AdminKeyring {
public:
    virtual ~AdminKeyring() = default;

    // `backend` in the form of backendAddressOf.
    virtual QCoro::Task<KeyringRead> readKey(QUrl backend) = 0;
    virtual QCoro::Task<KeyringOutcome> storeKey(QUrl backend, QString key) = 0;
    // `done` also when there was nothing to remove (not every keyring tells the difference).
    virtual QCoro::Task<KeyringOutcome> forgetKey(QUrl backend) = 0;
};
