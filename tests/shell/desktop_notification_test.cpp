// Desktop notifications over a real session bus started by the test, with a small notification service of
// the test's own that records the calls and clicks on what it showed.
#include "controller/maltrove_app_state.h"
#include "shell/freedesktop_notifier.h"
#include "shell/maltrove_app.h"

#include "controller_backends.h"
#include "run_task.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace controllertest;
using namespace std::chrono_literals;
using testsupport::runTask;
using testsupport::runUntil;

namespace {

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
        if (!mDaemon.waitForStarted() || !runUntil([&] { return mDaemon.canReadLine(); }, 10s))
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

SessionSummary sessionNamed(const char *id, const char *title)
{
    SessionSummary session;
    session.sessionId = QString::fromLatin1(id);
    session.projectPath = QStringLiteral("/work/") + session.sessionId;
    session.title = QString::fromUtf8(title);
    return session;
}

class DesktopNotificationTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(service.registered);
    }

    TestSessionBus bus;
    FakeNotificationService service{bus.connect(QStringLiteral("notification-service"))};
};

} // namespace

TEST_F(DesktopNotificationTest, NotifiesPerSessionReplacingItsOlderNotificationAndReportsClicks)
{
    FreedesktopNotifier notifier(bus.connect(QStringLiteral("notifier")));
    QSignalSpy activated(&notifier, &SessionNotifier::sessionActivated);

    notifier.notify(sessionNamed("s1", "修复登录"), SessionAttentionState::finishedUnseen);
    ASSERT_TRUE(runUntil([&] { return notifier.notificationIdOf(QStringLiteral("s1")).has_value(); }));
    notifier.notify(sessionNamed("s2", "整理依赖"), SessionAttentionState::stalled);
    ASSERT_TRUE(runUntil([&] { return notifier.notificationIdOf(QStringLiteral("s2")).has_value(); }));
    notifier.notify(sessionNamed("s1", "修复登录"), SessionAttentionState::failed);
    ASSERT_TRUE(runUntil([&] { return service.calls.size() == 3; }));

    const auto &calls = service.calls;
    EXPECT_EQ(calls[0].appName, QStringLiteral("Maltrove"));
    EXPECT_EQ(calls[0].summary, QStringLiteral("修复登录"));
    EXPECT_EQ(calls[0].body, QStringLiteral("运行已结束"));
    EXPECT_EQ(calls[0].actions, (QStringList{QStringLiteral("default"), QStringLiteral("查看会话")}));
    EXPECT_EQ(calls[0].replacesId, 0u);
    EXPECT_EQ(calls[1].body, QStringLiteral("运行中，但已有一段时间没有新事件"));
    EXPECT_EQ(calls[1].replacesId, 0u);
    // The session's newer notification takes the place of its older one.
    EXPECT_EQ(calls[2].replacesId, calls[0].id);
    EXPECT_EQ(calls[2].body, QStringLiteral("运行失败"));

    // Clicks on other programs' notifications are none of ours.
    service.click(999);
    service.click(calls[1].id);
    ASSERT_TRUE(runUntil([&] { return activated.size() == 1; }));
    EXPECT_EQ(activated.at(0).at(0).toString(), QStringLiteral("s2"));

    // A closed notification is not replaced: the next one of its session is a new one.
    service.close(calls[0].id);
    ASSERT_TRUE(runUntil([&] { return !notifier.notificationIdOf(QStringLiteral("s1")).has_value(); }));
    notifier.notify(sessionNamed("s1", "修复登录"), SessionAttentionState::finishedUnseen);
    ASSERT_TRUE(runUntil([&] { return service.calls.size() == 4; }));
    EXPECT_EQ(service.calls[3].replacesId, 0u);
}

TEST_F(DesktopNotificationTest, WithoutANotificationServiceNothingHappens)
{
    TestSessionBus emptyBus;
    FreedesktopNotifier notifier(emptyBus.connect(QStringLiteral("lonely-notifier")));
    notifier.notify(sessionNamed("s1", "修复登录"), SessionAttentionState::failed);
    testsupport::runFor(100ms);
    EXPECT_FALSE(notifier.notificationIdOf(QStringLiteral("s1")).has_value());
}

TEST_F(DesktopNotificationTest, AClickOnARunEndNotificationBringsTheWindowForwardWithTheSession)
{
    // The application's notifier uses the session bus named by the environment.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());
    qunsetenv("MALTROVE_ADMIN_KEY");

    ScriptedBackend backend;
    backend.putSession(sessionJson("a", "idle"));
    backend.putSession(sessionJson("b", "running"));
    MaltroveApp app(nullptr);
    MaltroveAppState &state = *app.state();
    ASSERT_TRUE(runUntil([&] { return !state.connecting(); }));
    backend.signIn(state);
    ASSERT_TRUE(runUntil(
        [&] { return state.attentionForSession(QStringLiteral("b")).state == SessionAttentionState::running; }));

    // "b" ends while the window is not even shown.
    backend.putSession(sessionJson("b", "completed"));
    runTask(state.refreshSessions());
    ASSERT_TRUE(runUntil([&] { return service.calls.size() == 1; }));
    EXPECT_EQ(service.calls[0].summary, QStringLiteral("/work/b"));
    EXPECT_EQ(app.windowTitle(), QStringLiteral("Maltrove · 1 个会话需要处理"));

    service.click(service.calls[0].id);
    ASSERT_TRUE(runUntil([&] { return state.isActiveSession(QStringLiteral("b")); }));
    EXPECT_TRUE(app.isVisible());
    app.hide();
    release(state);
}

#include "desktop_notification_test.moc"
