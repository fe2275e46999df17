#pragma once

#include "test_session_bus.h"

#include <QProcess>
#include <QTemporaryDir>

// A Secret Service of the test's own: gnome-keyring-daemon on a private session bus, its keyrings in a
// temporary folder, the login keyring created and unlocked with a test password. Never the user's keyring.
class TestSecretService {
public:
    TestSecretService();
    ~TestSecretService();
    TestSecretService(const TestSecretService &) = delete;
    TestSecretService &operator=(const TestSecretService &) = delete;

    // The service answers on the bus.
    bool ready() const { return mReady; }
    const QString &busAddress() const { return mBus.address; }
    QDBusConnection connect(const QString &name) { return mBus.connect(name); }

private:
    TestSessionBus mBus;
    QTemporaryDir mHome;
    QProcess mDaemon;
    bool mReady = false;
};
