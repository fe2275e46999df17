/*
 * Starts a keyring daemon on a private bus and reports it ready once its service name is
 * registered there. The constructor does all the work in order: folders, environment, start,
 * password, wait. If a step fails, it leaves mReady false instead of throwing, so callers check
 * ready() first.
 */
#include "test_secret_service.h"

#include "run_task.h"

#include <QDBusConnectionInterface>
#include <QDir>

using namespace std::chrono_literals;

TestSecretService::TestSecretService()
{
    if (mBus.address.isEmpty() || !mHome.isValid())
        return;
    // Everything the daemon keeps lives in the temporary home.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = mHome.filePath(QString::fromLatin1(variable));
        QDir().mkpath(folder);
        // The runtime folder has to be accessible to its owner alone; the others get the same
        // rights.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QString::fromLatin1(variable), folder);
    }
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), mBus.address);
    mDaemon.setProcessEnvironment(environment);
    mDaemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mDaemon.start(QStringLiteral("gnome-keyring-daemon"),
                  {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
    if (!mDaemon.waitForStarted())
        return;
    // --unlock reads the password up to the end of its input, then creates and unlocks the login keyring.
    mDaemon.write("maltrove-test-password");
    mDaemon.closeWriteChannel();
    QDBusConnection watcher = mBus.connect(QStringLiteral("secret-service-watcher"));
    mReady = testsupport::runUntil([&] {
        return watcher.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
    });
}

TestSecretService::~TestSecretService()
{
    // Done before the members are destroyed, so the daemon still has its home and its bus while it
    // shuts down.
    mDaemon.terminate();
    mDaemon.waitForFinished();
}
