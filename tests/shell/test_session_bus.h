#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A private session bus: a dbus-daemon of its own, listening in a temporary folder, ended with its owner.
class TestSessionBus {
public:
    TestSessionBus();
    ~TestSessionBus();
    TestSessionBus(const TestSessionBus &) = delete;
    TestSessionBus &operator=(const TestSessionBus &) = delete;

    // A new client connection of its own; connections are named per bus, as Qt keeps them by name.
    QDBusConnection connect(const QString &name);

    // Empty when the daemon did not start.
    QString address;

private:
    QTemporaryDir mDirectory;
    QProcess mDaemon;
    QStringList mConnectionNames;
};
