/*
 * Runs a dbus-daemon as a child process with a configuration written to a temporary folder, and
 * hands out named connections to it. An empty address means that the bus did not start.
 */
#include "test_session_bus.h"

#include "run_task.h"

#include <QFile>

using namespace std::chrono_literals;

TestSessionBus::TestSessionBus()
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
    mDaemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    // The daemon picks the socket's name inside the folder, so the address is known only once it
    // has printed a whole line.
    if (!mDaemon.waitForStarted() || !testsupport::runUntil([&] { return mDaemon.canReadLine(); }, 10s))
        return;
    address = QString::fromUtf8(mDaemon.readLine()).trimmed();
}

TestSessionBus::~TestSessionBus()
{
    // Qt keeps named connections for the whole process until they are disconnected by name.
    for (const QString &name : mConnectionNames)
        QDBusConnection::disconnectFromBus(name);
    mDaemon.terminate();
    mDaemon.waitForFinished();
}

QDBusConnection TestSessionBus::connect(const QString &name)
{
    // Qt returns the existing connection for a name already in use; adding the address keeps equal
    // names on two buses apart.
    mConnectionNames << name + QLatin1Char('@') + address;
    return QDBusConnection::connectToBus(address, mConnectionNames.back());
}
