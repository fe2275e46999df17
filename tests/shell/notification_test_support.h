#pragma once

// A session bus of a test's own, and the desktop's notification service on it as far as the program uses it.

#include "run_task.h"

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

// A private session bus: a dbus-daemon of its own, listening in a temporary folder, ended with the test.
class TestSessionBus {
public:
    TestSessionBus()
    {
        const QString config = mDirectory.filePath(QStringLiteral("session.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(mDirectory.path())
                       .toUtf8());
        file.close();
        mDaemon.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!mDaemon.waitForStarted() || !testsupport::runUntil([&] { return mDaemon.canReadLine(); }, 10s))
            return;
        address = QString::fromUtf8(mDaemon.readLine()).trimmed();
    }

    ~TestSessionBus()
    {
        for (const QString &name : mConnectionNames)
            QDBusConnection::disconnectFromBus(name);
        mDaemon.terminate();
        mDaemon.waitForFinished();
    }

    // A new client connection of its own; connections are named per bus, as Qt keeps them by name.
    QDBusConnection connect(const QString &name)
    {
        mConnectionNames << name + QLatin1Char('@') + address;
        return QDBusConnection::connectToBus(address, mConnectionNames.back());
    }

    QString address;

private:
    QTemporaryDir mDirectory;
    QProcess mDaemon;
    QStringList mConnectionNames;
};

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
