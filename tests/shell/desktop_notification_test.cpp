// Desktop notifications over a real session bus started by the test, with a small notification service of
// the test's own that records the calls and clicks on what it showed.
#include "controller/maltrove_app_state.h"
#include "core/detached_task.h"
#include "screens/conversation/session_conversation_panel.h"
#include "screens/dialogs/recent_session_list_item.h"
#include "screens/dialogs/recent_sessions_dialog.h"
#include "screens/home/app_toolbar.h"
#include "screens/home/session_home_view.h"
#include "screens/home/toolbar_controls.h"
#include "screens/session_attention_marker.h"
#include "screens/tiles/active_session_panel.h"
#include "screens/tiles/workspace_tile.h"
#include "screens/tiles/workspace_tiles_panel.h"
#include "shell/freedesktop_notifier.h"
#include "shell/maltrove_app.h"
#include "widgets/elided_label.h"

#include "controller_backends.h"
#include "notification_test_support.h"
#include "run_task.h"
#include "test_session_bus.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace controllertest;
using notificationtest::FakeNotificationService;
using notificationtest::ProgramSessionBus;
using namespace std::chrono_literals;
using testsupport::runTask;
using testsupport::runUntil;

namespace {

// The id is plain ASCII, but the title is read as UTF-8 because the tests pass Chinese ones. The
// project path follows from the id: "s1" gives "/work/s1".
SessionSummary sessionNamed(const char *id, const char *title)
{
    SessionSummary session;
    session.sessionId = QString::fromLatin1(id);
    session.projectPath = QStringLiteral("/work/") + session.sessionId;
    session.title = QString::fromUtf8(title);
    return session;
}

// Gives each test a bus and a notification service of its own. Both are started while the fixture
// is constructed, so SetUp only checks that this worked and stops the test early if it did not.
class DesktopNotificationTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(service.registered);
    }

    // Must stay ahead of the service, whose initialiser connects to this bus.
    TestSessionBus bus;
    FakeNotificationService service{bus.connect(QStringLiteral("notification-service"))};
};

// Registered while statics are initialised, before the tests run, so that the bus is up for the
// first of them. GoogleTest owns the environment object; the variable exists only to make the
// call.
[[maybe_unused]] testing::Environment *const programSessionBus =
    testing::AddGlobalTestEnvironment(new ProgramSessionBus);

// For tests that run the whole program: the bus is shared through the environment above, but each
// test puts its own service on it, so the recorded calls start out empty.
class NotifyingProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(ProgramSessionBus::bus->address.isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(service.registered);
    }

    FakeNotificationService service{ProgramSessionBus::bus->connect(QStringLiteral("notification-service"))};
};

} // namespace

// Follows two sessions through showing, replacing, clicking and closing. The waits between the
// steps matter, because the notifier learns the id of a notification only from the service's
// reply.
TEST_F(DesktopNotificationTest, NotifiesPerSessionReplacingItsOlderNotificationAndReportsClicks)
{
    FreedesktopNotifier notifier(bus.connect(QStringLiteral("notifier")));
    QSignalSpy activated(&notifier, &SessionNotifier::sessionActivated);

    notifier.notify(sessionNamed("s1", "修复登录"), SessionAttentionState::finishedUnseen);
    // The third notification below can replace this one only once its id is known, so the test
    // waits for the id and not just for the call.
    ASSERT_TRUE(runUntil([&] { return notifier.notificationIdOf(QStringLiteral("s1")).has_value(); }));
    notifier.notify(sessionNamed("s2", "整理依赖"), SessionAttentionState::stalled);
    ASSERT_TRUE(runUntil([&] { return notifier.notificationIdOf(QStringLiteral("s2")).has_value(); }));
    notifier.notify(sessionNamed("s1", "修复登录"), SessionAttentionState::failed);
    // Here the id is no use as a sign, since s1 has had one since the first call; the number of
    // calls tells that the third has arrived.
    ASSERT_TRUE(runUntil([&] { return service.calls.size() == 3; }));

    const auto &calls = service.calls;
    EXPECT_EQ(calls[0].appName, QStringLiteral("Maltrove"));
    EXPECT_EQ(calls[0].summary, QStringLiteral("修复登录"));
    EXPECT_EQ(calls[0].body, QStringLiteral("运行已结束"));
    // Actions travel as pairs of key and label. The notification specification reserves the key
    // "default" for a click on the notification itself.
    EXPECT_EQ(calls[0].actions, (QStringList{QStringLiteral("default"), QStringLiteral("查看会话")}));
    // In the notification specification 0 asks for a new notification and any other value names
    // the one to replace.
    EXPECT_EQ(calls[0].replacesId, 0u);
    EXPECT_EQ(calls[1].body, QStringLiteral("运行中，但已有一段时间没有新事件"));
    EXPECT_EQ(calls[1].replacesId, 0u);
    // The session's newer notification takes the place of its older one.
    EXPECT_EQ(calls[2].replacesId, calls[0].id);
    EXPECT_EQ(calls[2].body, QStringLiteral("运行失败"));

    // Clicks on other programs' notifications are none of ours.
    service.click(999);
    // Clicked after the foreign id, so an activation wrongly reported for 999 would take index 0
    // in the spy, where s2 is expected.
    service.click(calls[1].id);
    ASSERT_TRUE(runUntil([&] { return activated.size() == 1; }));
    EXPECT_EQ(activated.at(0).at(0).toString(), QStringLiteral("s2"));

    // A closed notification is not replaced: the next one of its session is a new one.
    service.close(calls[0].id);
    // The third call reused the id of the first, so closing calls[0].id closes what s1 has on
    // show. The notifier has to hear of this before the next notify, or it would still ask to
    // replace the old id.
    ASSERT_TRUE(runUntil([&] { return !notifier.notificationIdOf(QStringLiteral("s1")).has_value(); }));
    notifier.notify(sessionNamed("s1", "修复登录"), SessionAttentionState::finishedUnseen);
    ASSERT_TRUE(runUntil([&] { return service.calls.size() == 4; }));
    EXPECT_EQ(service.calls[3].replacesId, 0u);
}

// The fixture's service sits on a different bus, so the notifier here finds nobody to take its
// call.
TEST_F(DesktopNotificationTest, WithoutANotificationServiceNothingHappens)
{
    TestSessionBus emptyBus;
    FreedesktopNotifier notifier(emptyBus.connect(QStringLiteral("lonely-notifier")));
    notifier.notify(sessionNamed("s1", "修复登录"), SessionAttentionState::failed);
    // There is no event to wait for when nothing should happen, so a fixed time gives a wrong
    // result the chance to show.
    testsupport::runFor(100ms);
    EXPECT_FALSE(notifier.notificationIdOf(QStringLiteral("s1")).has_value());
}

namespace {

// The program's window over a scripted backend listing "a" (idle) and "b" (running), signed in.
class SignedInShell {
public:
    // The key is taken out of the environment because signIn below does the signing in. Both
    // sessions are in the backend before the program exists. The window is created but not shown,
    // which the tests rely on.
    SignedInShell()
    {
        qunsetenv("MALTROVE_ADMIN_KEY");
        backend.putSession(sessionJson("a", "idle"));
        backend.putSession(sessionJson("b", "running"));
        app = std::make_unique<MaltroveApp>(nullptr);
    }
    // The state belongs to the app, so it is released here, while the app still exists; the
    // members are destroyed after this body.
    ~SignedInShell()
    {
        app->hide();
        release(state());
    }

    // Waits until the program is no longer connecting before it signs in. Seeing b as running
    // proves that the session list has arrived, and gives the starting point from which a later
    // "completed" counts as the end of a run.
    bool signIn()
    {
        if (!runUntil([&] { return !state().connecting(); }))
            return false;
        backend.signIn(state());
        return runUntil(
            [&] { return state().attentionForSession(QStringLiteral("b")).state == SessionAttentionState::running; });
    }

    // The backend reports that b's run has completed and the program lists the sessions again.
    void endRunOfB()
    {
        backend.putSession(sessionJson("b", "completed"));
        runTask(state().refreshSessions());
    }

    MaltroveAppState &state() { return *app->state(); }
    SessionHomeView &home() { return *app->homeView(); }

    // Declared before the app so that it outlives it.
    ScriptedBackend backend;
    std::unique_ptr<MaltroveApp> app;
};

// The tile the tiles panel shows with the session in it, if any.
WorkspaceTile *shownTileWith(WorkspaceTilesPanel *panel, const QString &sessionId)
{
    // A tile is matched by the session id held in its picker's current entry. Visibility is
    // checked as well, so a tile that is listed but hidden does not count.
    for (int index : panel->shownTileIndexes()) {
        WorkspaceTile *tile = panel->tile(index);
        if (tile->isVisible() && tile->sessionPicker()->currentData().toString() == sessionId)
            return tile;
    }
    return nullptr;
}

} // namespace

TEST_F(NotifyingProgramTest, AClickOnARunEndNotificationBringsTheWindowForwardWithTheSession)
{
    const struct {
        const char *name;
        WorkspaceLayoutMode mode;
    } cases[] = {
        {"single layout: b becomes the active session", WorkspaceLayoutMode::single},
        {"four tiles, the one with a maximised: all tiles again, b's among them", WorkspaceLayoutMode::fourGrid},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SignedInShell shell;
        ASSERT_TRUE(shell.signIn());
        MaltroveAppState &state = shell.state();
        if (c.mode != WorkspaceLayoutMode::single) {
            runTask(state.setWorkspaceLayoutMode(c.mode));
            // With tile 0 maximised, the click has more to do than pick a session: it must also
            // bring the other tiles back.
            state.toggleWorkspaceTileMaximized(0);
        }

        // b ends while the window is not even shown.
        const std::size_t before = service.calls.size();
        shell.endRunOfB();
        ASSERT_TRUE(runUntil([&] { return service.calls.size() == before + 1; }));
        EXPECT_EQ(service.calls.back().summary, QStringLiteral("/work/b"));
        // (From the second case on the title also names the backend: two are remembered by then.)
        EXPECT_TRUE(shell.app->windowTitle().endsWith(u" · 1 个会话需要处理")) << shell.app->windowTitle().toStdString();

        service.click(service.calls.back().id);
        SessionHomeView &home = shell.home();
        if (c.mode == WorkspaceLayoutMode::single) {
            ASSERT_TRUE(runUntil([&] {
                return home.mainArea() == home.activeSessionPanel()
                    && home.activeSessionPanel()->conversationPanel()->titleLabel()->text() == u"/work/b";
            }));
        } else {
            // The wait covers the whole change, since a tile counts only once it is visible and
            // has b in its picker.
            ASSERT_TRUE(runUntil([&] { return shownTileWith(home.tilesPanel(), QStringLiteral("b")) != nullptr; }));
            EXPECT_EQ(home.tilesPanel()->shownTileIndexes().size(), 4u);
            EXPECT_EQ(shownTileWith(home.tilesPanel(), QStringLiteral("b"))->attentionMarker()->isVisible(), true);
        }
        // No step of this test shows the window, so its being visible is the work of the click.
        EXPECT_TRUE(shell.app->isVisible());
        // Shown in the active window: the end has been seen.
        EXPECT_TRUE(runUntil([&] { return !shell.app->windowTitle().contains(u"需要处理"); }));
    }
}

TEST_F(NotifyingProgramTest, ASessionOpenedFromTheRecentListHasBeenSeenWhateverTheWindowManagerDoes)
{
    SignedInShell shell;
    ASSERT_TRUE(shell.signIn());
    shell.endRunOfB();
    ASSERT_TRUE(runUntil([&] {
        return shell.state().attentionForSession(QStringLiteral("b")).state == SessionAttentionState::finishedUnseen;
    }));

    // The window is not even shown, so never the active one: the pick itself is the operator's look.
    startDetached(shell.home().showRecentSessionsDialog());
    // Filled in by the wait's own condition, because the dialog opens in its own time. The call
    // above is detached, as the pick has to be made from here while that call is still under way.
    RecentSessionsDialog *dialog = nullptr;
    ASSERT_TRUE(runUntil([&] { return (dialog = shell.app->findChild<RecentSessionsDialog *>()) != nullptr; }));
    const auto &items = dialog->items();
    const auto b = std::find_if(items.begin(), items.end(),
                                [](const RecentSessionListItem *item) { return item->sessionId() == u"b"; });
    // Without this check a missing entry would lead to dereferencing the end iterator.
    ASSERT_NE(b, items.end());
    (*b)->click();

    ASSERT_TRUE(runUntil([&] { return shell.state().isActiveSession(QStringLiteral("b")); }));
    // Confirms the premise: b's end is marked as seen although the window is not active.
    EXPECT_FALSE(shell.state().windowActive());
    EXPECT_TRUE(runUntil([&] {
        return shell.state().attentionForSession(QStringLiteral("b")).state == SessionAttentionState::idle;
    }));
    EXPECT_EQ(shell.app->windowTitle(), QStringLiteral("Maltrove"));
}

TEST_F(NotifyingProgramTest, TheToolbarsBellSilencesTheNotificationsButNotTheMarkers)
{
    SignedInShell shell;
    ASSERT_TRUE(shell.signIn());
    QToolButton *bell = shell.home().toolbar()->controls()->notificationsButton();
    // A click toggles the button, so the test first waits until it shows notifications as on; only
    // then does the click mean off.
    ASSERT_TRUE(runUntil([&] { return bell->isChecked(); }));
    bell->click();
    // The preference has to be off before b's run ends, or that end could still be notified.
    ASSERT_TRUE(runUntil([&] { return !shell.state().workspacePreferences().notificationsEnabled(); }));
    EXPECT_TRUE(runUntil([&] { return !bell->isChecked(); }));

    shell.endRunOfB();
    ASSERT_TRUE(runUntil([&] {
        return shell.state().attentionForSession(QStringLiteral("b")).state == SessionAttentionState::finishedUnseen;
    }));
    // The state has already changed at this point, so a notification sent for it gets time to
    // reach the service before the list is found empty.
    testsupport::runFor(200ms);
    EXPECT_TRUE(service.calls.empty());
    // The title still counts the session: the bell governs the notifications alone.
    EXPECT_EQ(shell.app->windowTitle(), QStringLiteral("Maltrove · 1 个会话需要处理"));
}

