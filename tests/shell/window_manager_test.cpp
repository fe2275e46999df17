// Whether the window is the one in front, as a real window manager decides it: an X server (Xvfb) and
// openbox of the test's own, driven the way a desktop drives them (xdotool asks the window manager to
// activate a window, as a task bar or a notification does). The program's root sits inside a top-level
// window, as in the program, not as a window of its own.
#include "controller/maltrove_app_state.h"
#include "shell/maltrove_app.h"

#include "controller_backends.h"
#include "notification_test_support.h"
#include "run_task.h"
#include "test_isolation.h"
#include "x_display.h"

#include <QApplication>
#include <QProcess>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace controllertest;
using namespace std::chrono_literals;
using notificationtest::FakeNotificationService;
using notificationtest::ProgramSessionBus;
using testsupport::runUntil;

namespace {

// Runs an X client to its end; its standard output, or nothing when it failed.
std::optional<QString> runClient(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool activate(WId window)
{
    return runClient(QStringLiteral("xdotool"),
                     {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)})
        .has_value();
}

Json terminalJson(const std::string &sessionId, qint64 seq)
{
    Json event = eventJson(sessionId, seq, "execution_terminal");
    event["payload"] = Json{{"status", "completed"}, {"elapsed_seconds", 3}};
    return event;
}

class WindowManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(ProgramSessionBus::bus->address.isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(service.registered);
    }

    FakeNotificationService service{ProgramSessionBus::bus->connect(QStringLiteral("notification-service"))};
};

TEST_F(WindowManagerTest, TheWindowInFrontSeesTheRunThatEndsOnItsScreen)
{
    qunsetenv("MALTROVE_ADMIN_KEY");
    ScriptedBackend backend;
    auto streamLatch = std::make_shared<testsupport::Latch>();
    backend.putSession(sessionJson("a", "running"));
    backend.putSession(sessionJson("b", "idle"));
    backend.putEvents("a", {eventJson("a", 1)});
    testsupport::ScriptedResponse stream = streamOf({sseEvent(terminalJson("a", 2))});
    stream.latch = streamLatch;
    backend.queueStream("a", stream);

    // The program's window: a top-level window with the application's root inside.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *app = new MaltroveApp(nullptr, &window);
    layout->addWidget(app);
    window.resize(1000, 700);
    window.show();
    MaltroveAppState &state = *app->state();
    ASSERT_TRUE(runUntil([&] { return !state.connecting(); }));
    backend.signIn(state);
    ASSERT_TRUE(runUntil([&] { return state.attentionForSession(QStringLiteral("a")).state == SessionAttentionState::running; }));

    ASSERT_TRUE(activate(window.winId()));
    EXPECT_TRUE(runUntil([&] { return state.windowActive(); }));

    // Another program comes to the front, and goes again.
    QProcess other;
    other.start(QStringLiteral("xmessage"), {QStringLiteral("-name"), QStringLiteral("maltrove-test-other"),
                                              QStringLiteral("another program")});
    ASSERT_TRUE(other.waitForStarted());
    const std::optional<QString> otherWindow =
        runClient(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                              QStringLiteral("--classname"), QStringLiteral("maltrove-test-other")});
    ASSERT_TRUE(otherWindow.has_value());
    ASSERT_TRUE(activate(otherWindow->split(u'\n').first().toULongLong()));
    EXPECT_TRUE(runUntil([&] { return !state.windowActive(); }));
    ASSERT_TRUE(activate(window.winId()));
    EXPECT_TRUE(runUntil([&] { return state.windowActive(); }));

    // The run of the session on screen ends in front of the operator: nothing to notify, nothing counted.
    backend.putSession(sessionJson("a", "completed"));
    streamLatch->open();
    ASSERT_TRUE(runUntil([&] { return !state.sessions()->front().hasRunningExecution(); }));
    testsupport::runFor(200ms);
    EXPECT_EQ(state.attentionForSession(QStringLiteral("a")), (SessionAttention{SessionAttentionState::idle, false}));
    EXPECT_TRUE(service.calls.empty());
    EXPECT_EQ(window.windowTitle(), u"Maltrove");

    // Minimised, it is out of sight.
    ASSERT_TRUE(runClient(QStringLiteral("xdotool"),
                          {QStringLiteral("windowminimize"), QStringLiteral("--sync"), QString::number(window.winId())})
                    .has_value());
    EXPECT_TRUE(runUntil([&] { return !state.windowActive(); }));

    other.kill();
    other.waitForFinished();
    window.hide();
    release(state);
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    std::optional<testsupport::DisplayWithWindowManager> display;
    if (!testsupport::startDisplayForTests(display))
        return 1;
    testsupport::isolateTestsFromTheUser();
    testing::AddGlobalTestEnvironment(new ProgramSessionBus);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
