#pragma once

// A session bus of a test's own, and the desktop's notification service on it as far as the program uses it.

#include "run_task.h"
#include "test_session_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace notificationtest {

using namespace std::chrono_literals;

// The desktop's notification service, as far as the client uses it: records each Notify and can click.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
        QStringList actions;
        uint id;
    };

    explicit FakeNotificationService(QDBusConnection bus) : mBus(bus)
    {
        mBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots);
        registered = mBus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    // The name is free again for the next test's service on a shared bus.
    ~FakeNotificationService() override
    {
        mBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        mBus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

    // What a click on the notification's body sends, then the notification closes.
    void click(uint id)
    {
        emitSignal(QStringLiteral("ActionInvoked"), {id, QStringLiteral("default")});
        emitSignal(QStringLiteral("NotificationClosed"), {id, 2u});
    }
    void close(uint id) { emitSignal(QStringLiteral("NotificationClosed"), {id, 3u}); }

    std::vector<Call> calls;
    bool registered = false;

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        const uint id = replacesId != 0 ? replacesId : ++mLastId;
        calls.push_back({appName, replacesId, summary, body, actions, id});
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

private:
    void emitSignal(const QString &name, const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(arguments);
        mBus.send(signal);
    }

    QDBusConnection mBus;
    uint mLastId = 0;
};

// Qt makes the program's connection to the session bus once per process and keeps it, so the tests that
// start the whole program share one bus, named in the environment before the first test of the
// executable (the other tests' programs use it too, and so never reach the desktop's real service).
class ProgramSessionBus : public testing::Environment {
public:
    void SetUp() override
    {
        bus = std::make_unique<TestSessionBus>();
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address.toUtf8());
    }
    void TearDown() override { bus.reset(); }

    static inline std::unique_ptr<TestSessionBus> bus;
};

} // namespace notificationtest
