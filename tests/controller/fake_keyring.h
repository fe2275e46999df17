#pragma once

#include "controller/admin_keyring.h"
#include "workspace/backend_address.h"

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace controllertest {

// A keyring in memory for the controller's tests: it answers on a later turn of the event loop, as a real
// one does, records every request, and can be made unusable (no keyring, or a locked one the operator
// would not open).
class FakeKeyring : public AdminKeyring {
public:
    QCoro::Task<KeyringRead> readKey(QUrl backend) override
    {
        const QString name = note("read", backend);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (unavailable)
            co_return KeyringRead{};
        const auto found = keys.find(name);
        if (found == keys.end())
            co_return KeyringRead{KeyringOutcome::notFound, {}};
        co_return KeyringRead{KeyringOutcome::done, found->second};
    }

    QCoro::Task<KeyringOutcome> storeKey(QUrl backend, QString key) override
    {
        const QString name = note("store", backend);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (unavailable)
            co_return KeyringOutcome::unavailable;
        keys[name] = key;
        co_return KeyringOutcome::done;
    }

    QCoro::Task<KeyringOutcome> forgetKey(QUrl backend) override
    {
        const QString name = note("forget", backend);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (unavailable)
            co_return KeyringOutcome::unavailable;
        keys.erase(name);
        co_return KeyringOutcome::done;
    }

    // Entries by backend address.
    std::map<QString, QString> keys;
    bool unavailable = false;
    // "read <address>", "store <address>", "forget <address>", in order.
    std::vector<std::string> requests;

private:
    QString note(const char *what, const QUrl &backend)
    {
        const QString name = backendAddressText(backend);
        requests.push_back(std::string(what) + ' ' + name.toStdString());
        return name;
    }
};

} // namespace controllertest
