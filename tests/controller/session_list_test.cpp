// Session list flows: against the development backend for the whole roads, against a scripted backend
// where a test needs an answer the development backend never gives.
#include "controller_backends.h"
#include "controller_test_access.h"
#include "environment_guard.h"
#include "run_task.h"

#include <gtest/gtest.h>

using namespace controllertest;
using testsupport::runTask;
using testsupport::runUntil;

namespace {

using Ids = std::vector<QString>;

// Keeps the list's order, so comparing the result checks the order of the sessions as well as
// which ones are there.
Ids idsOf(const SessionSummaryList &sessions)
{
    Ids ids;
    for (const SessionSummary &session : sessions)
        ids.push_back(session.sessionId);
    return ids;
}

// Throws when the id is missing, so a lost session fails the test by name rather than through a
// bad read. The result refers into the state's current list: read it at once, as the callers here
// do, and don't hold it across a refresh or a stop.
const SessionSummary &listed(const MaltroveAppState &state, const QString &id)
{
    for (const SessionSummary &session : *state.sessions()) {
        if (session.sessionId == id)
            return session;
    }
    throw std::runtime_error("session not listed");
}

// Two sessions exist before sign-in, so opening one of them is a choice: the first in the
// bootstrap answer becomes active, takes the first tile and has its history loaded.
TEST(SignInFlow, SignInFromTheEnvironmentOpensTheFirstSession)
{
    devserver::Options options = Devserver::defaultOptions();
    options.demoSessionPaths = {"/demo/first", "/demo/second"};
    Devserver devserver(options);
    // Built before the variables are set: it is start(), not the constructor, that has to find
    // them.
    MaltroveAppState state;
    {
        EnvironmentGuard base("MALTROVE_BASE_URL", devserver.baseUrl().toUtf8());
        EnvironmentGuard key("MALTROVE_ADMIN_KEY", devserver.adminKey().toUtf8());
        state.start();
        // start() is not awaited, so the guards must stay in scope until the sign-in has finished.
        // Waiting for events too makes sure the history has arrived, not just the session list.
        ASSERT_TRUE(runUntil([&] { return !state.busy() && !state.activeEvents()->empty(); }));
    }
    ASSERT_TRUE(state.bootstrapInfo().has_value());
    const QString first = state.bootstrapInfo()->sessions.front().sessionId;
    EXPECT_EQ(state.activeSession()->sessionId, first);
    EXPECT_EQ(state.workspaceLayout().tileSessionIds[0], first);
    EXPECT_EQ(*state.activeEvents(), compactedBackendEvents(devserver.backend(), first));
    EXPECT_FALSE(arrange(state).runtimeFor(first).subscription); // its run is over: no stream
    EXPECT_FALSE(state.visibleErrorMessage().has_value());
    release(state);
}

// Runs the controller against the development backend. A test can also act on the backend
// directly, which the controller learns of only when it next asks.
class SessionFlowTest : public testing::Test {
protected:
    void SetUp() override { devserver.signIn(state); }
    void TearDown() override
    {
        // Lets a held run go on even when a test stopped at a failed assertion; for tests that
        // never paused the agent this changes nothing.
        devserver.backend().setAgentPaused(false);
        release(state);
    }

    // The new session becomes the active one, so after several calls the last one created is
    // active. Tests that need an earlier one active must open it again.
    QString create(const QString &name)
    {
        runTask(state.createSession(devserver.makeProject(name)));
        // The message is read only when the expectation fails, and then there is one; the empty
        // optional is never dereferenced.
        EXPECT_FALSE(state.errorMessage().has_value()) << state.errorMessage()->toStdString();
        return state.activeSession()->sessionId;
    }

    // Starts a run that stays running until the agent is let go again.
    void startHeldRun(const QString &id)
    {
        // Paused before the run is created, otherwise the run could end before the test looks at
        // it.
        devserver.backend().setAgentPaused(true);
        // Goes to the backend past the controller, so no stream is opened here. The request id
        // contains the session id, which keeps the runs of two sessions apart.
        const devserver::Outcome started = devserver.backend().createExecution(
            id.toStdString(), Json{{"request_id", "run-" + id.toStdString()}, {"prompt", "go"}});
        ASSERT_TRUE(started.isOk());
    }

    bool attached(const QString &id) { return static_cast<bool>(arrange(state).runtimeFor(id).subscription); }

    // Declared before the state, so it is destroyed after it and the backend outlives its client.
    Devserver devserver;
    MaltroveAppState state;
};

TEST_F(SessionFlowTest, CreatingShowsTheNewSessionFirstAndRemembersItsFolder)
{
    // A path of blanks only counts as empty and is refused before any session is made on the
    // backend.
    runTask(state.createSession(QStringLiteral("   ")));
    EXPECT_EQ(state.errorMessage(), QStringLiteral("请输入项目目录"));
    EXPECT_TRUE(devserver.backend().sessionIds().empty());

    const QString older = create(QStringLiteral("older"));
    const QString path = devserver.makeProject(QStringLiteral("newer"));
    // The blanks around the path are cut off: the session, its list entry and the remembered
    // folder all have the bare path.
    runTask(state.createSession(QStringLiteral("  ") + path + QStringLiteral(" ")));
    ASSERT_FALSE(state.errorMessage().has_value());
    const QString newer = state.activeSession()->sessionId;
    EXPECT_NE(newer, older);
    EXPECT_EQ(state.activeSession()->projectPath, path);
    EXPECT_EQ(listed(state, newer).projectPath, path);
    EXPECT_EQ(state.workspaceLayout().tileSessionIds[0], newer);
    EXPECT_EQ(state.workspacePreferences().lastSuccessfulProjectPath(), path);
    EXPECT_EQ(state.initialCreateProjectPath(), path);
    EXPECT_TRUE(state.activeEvents()->empty());
}

TEST_F(SessionFlowTest, StoppingAnotherSessionUpdatesItsEntryAndKeepsTheActiveOne)
{
    const QString other = create(QStringLiteral("other"));
    const QString active = create(QStringLiteral("active"));
    startHeldRun(other);
    // Opens the stream of a session without making it active. The assertion that follows matters:
    // without an open stream, finding none after the stop would prove nothing.
    runTask(state.prepareWorkspaceSession(other));
    ASSERT_TRUE(attached(other));

    runTask(state.stopSessionById(other));
    EXPECT_FALSE(state.errorMessage().has_value());
    EXPECT_EQ(state.activeSession()->sessionId, active);
    EXPECT_EQ(listed(state, other).status, u"stopped");
    EXPECT_FALSE(attached(other));
}

TEST_F(SessionFlowTest, StoppingAllClosesEveryStreamAndKeepsTheActiveSession)
{
    const QString first = create(QStringLiteral("first"));
    const QString second = create(QStringLiteral("second"));
    startHeldRun(first);
    startHeldRun(second);
    runTask(state.prepareWorkspaceSession(first));
    runTask(state.prepareWorkspaceSession(second));
    ASSERT_TRUE(attached(first) && attached(second));

    runTask(state.stopAllSessions());
    EXPECT_FALSE(state.errorMessage().has_value());
    EXPECT_FALSE(attached(first));
    EXPECT_FALSE(attached(second));
    // The second session was created last, so it was the active one before the stop.
    EXPECT_EQ(state.activeSession()->sessionId, second);
    for (const SessionSummary &session : *state.sessions())
        EXPECT_EQ(session.status, u"stopped");
}

TEST_F(SessionFlowTest, RefreshingMergesTheFreshActiveSessionAndFollowsItsRun)
{
    const QString active = create(QStringLiteral("refreshed"));
    const QString other = create(QStringLiteral("newest"));
    // Creating the other session made that one active, so this one is opened again before its run
    // starts.
    runTask(state.openSession(active));
    startHeldRun(active);

    // The run was started behind the controller's back; this refresh is what brings it into the
    // list entry, the active session and a new stream.
    runTask(state.refreshSessions());
    EXPECT_FALSE(state.errorMessage().has_value());
    EXPECT_EQ(state.sessions()->size(), 2u);
    EXPECT_TRUE(listed(state, active).hasRunningExecution());
    EXPECT_FALSE(listed(state, other).hasRunningExecution());
    EXPECT_TRUE(state.activeSession()->hasRunningExecution());
    EXPECT_TRUE(attached(active));

    devserver.backend().setAgentPaused(false);
    ASSERT_TRUE(devserver.backend().waitUntilIdle(active.toStdString(), 20s));
    // The backend being idle does not mean the client has caught up. Events are compared only once
    // the stream is closed and no repair is under way, as they may still change until then.
    ASSERT_TRUE(runUntil([&] { return !attached(active) && !arrange(state).runtimeFor(active).repairInProgress; }));
    EXPECT_EQ(*state.activeEvents(), compactedBackendEvents(devserver.backend(), active));
}

class ScriptedSessionListTest : public testing::Test {
protected:
    void SetUp() override { backend.signIn(state); }
    void TearDown() override { release(state); }

    ScriptedBackend backend;
    MaltroveAppState state;
};

TEST_F(ScriptedSessionListTest, RefreshingWithoutAnActiveSessionKeepsTheBackendOrderAndClosesStreams)
{
    backend.putSession(sessionJson("old", "idle", 1));
    backend.putSession(sessionJson("new", "running", 9));
    // Gives a session that is not active a stream, so that the refresh has one to close although
    // the session is still running.
    runTask(state.prepareWorkspaceSession(QStringLiteral("new")));
    ASSERT_TRUE(arrange(state).runtimeFor(QStringLiteral("new")).subscription);

    runTask(state.refreshSessions());
    // The order is that of the putSession calls, even though "new" was given the higher number, 9
    // against 1.
    EXPECT_EQ(idsOf(*state.sessions()), (Ids{"old", "new"}));
    EXPECT_FALSE(state.activeSession().has_value());
    EXPECT_FALSE(arrange(state).runtimeFor(QStringLiteral("new")).subscription);
}

TEST_F(ScriptedSessionListTest, StopAllWithTheActiveSessionGoneOpensTheFirstListedFromTheStart)
{
    backend.putSession(sessionJson("gone", "idle", 5));
    backend.putSession(sessionJson("kept", "idle", 4));
    backend.putEvents("kept", {eventJson("kept", 1), eventJson("kept", 2)});
    runTask(state.openSession(QStringLiteral("gone")));
    // Event 1 is already held before the session is opened. Continuing from it would ask for
    // events after 1; the expected single read after 0 shows a load from the start, and the held
    // {1, 2} shows that event 1 is not doubled.
    arrange(state).runtimeFor(QStringLiteral("kept")).appendEvent(SessionEventItem::fromJson(eventJson("kept", 1)));
    backend.server.respondOk("POST", "/api/v1/sessions/stop-all",
                             Json{{"interrupted_execution_count", 0}, {"stopped_app_server_count", 2}});
    // Unlisted only after it was opened, so the active session is missing from the list that
    // stop-all brings back.
    backend.unlist("gone");

    runTask(state.stopAllSessions());
    EXPECT_FALSE(state.errorMessage().has_value());
    EXPECT_EQ(state.activeSession()->sessionId, u"kept");
    EXPECT_EQ(backend.eventPageAfters("kept"), std::vector<qint64>{0});
    EXPECT_EQ(heldSeqs(state, QStringLiteral("kept")), (std::vector<qint64>{1, 2}));
    EXPECT_EQ(state.workspaceLayout().tileSessionIds[0], u"kept");
}

TEST_F(ScriptedSessionListTest, AFailingStopShowsTheBackendMessageAndLeavesTheList)
{
    backend.putSession(sessionJson("busy", "running"));
    // Fills the list first, so there is something the failed stop could have changed.
    runTask(state.refreshSessions());
    const auto before = state.sessions();
    backend.server.respondError("POST", "/api/v1/sessions/busy/stop", 409, "conflict", "会话正在停止");

    runTask(state.stopSessionById(QStringLiteral("busy")));
    EXPECT_EQ(state.errorMessage(), QStringLiteral("会话正在停止"));
    EXPECT_EQ(state.sessions(), before);
    // The failure must also end the busy state.
    EXPECT_FALSE(state.busy());
}

TEST_F(ScriptedSessionListTest, ABootstrapReloadInstallsItsListUnlessTheClientChanged)
{
    backend.putSession(sessionJson("first", "idle"));
    backend.putSession(sessionJson("second", "idle"));
    backend.putEvents("first", {eventJson("first", 1)});
    const auto signedIn = state.client();

    // An answer for another client than the one signed in is dropped.
    const auto other = std::make_shared<MaltroveApiClient>(backend.server.baseUrl(), QStringLiteral("key"));
    runTask(state.refreshBootstrapSessions(other));
    // The sessions were added after sign-in and both clients use the same address, so a list that
    // is still empty shows the answer was dropped because of the client it came through.
    EXPECT_TRUE(state.sessions()->empty());

    runTask(state.refreshBootstrapSessions(signedIn));
    EXPECT_EQ(idsOf(*state.sessions()), (Ids{"first", "second"}));
    EXPECT_EQ(state.activeSession()->sessionId, u"first");
    EXPECT_EQ(state.workspaceLayout().tileSessionIds[0], u"first");
    EXPECT_EQ(heldSeqs(state, QStringLiteral("first")), std::vector<qint64>{1});
    EXPECT_EQ(backend.eventPageAfters("first"), std::vector<qint64>{0}); // a new active session: from the start
    // The test made this client and the state never took it over, so the test closes it.
    other->close();
}

class FakeUrlOpener : public UrlOpener {
public:
    explicit FakeUrlOpener(std::function<bool()> answer) : mAnswer(std::move(answer)) { }
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        // Recorded before the answer is asked for, so the address is known even when the answer
        // throws. The exception then reaches whoever awaits the task.
        opened.push_back(url);
        co_return mAnswer();
    }
    std::vector<QUrl> opened;

private:
    std::function<bool()> mAnswer;
};

TEST(Website, OpensTheBuildsAddressAndShowsWhyItCouldNot)
{
    struct Case {
        const char *name;
        std::function<bool()> answer;
        // Empty when no error is to be shown.
        std::optional<QString> shown;
    };
    // A refusal shows the address, so the user can still open it by hand; an exception shows its
    // own text instead. The throwing lambda needs its "-> bool": without it the return type would
    // be void, which does not fit the function type.
    const Case cases[] = {
        {"opened", [] { return true; }, std::nullopt},
        {"refused", [] { return false; }, QStringLiteral("无法打开官网：") + QStringLiteral(MALTROVE_WEBSITE_URL)},
        {"failed", []() -> bool { throw std::runtime_error("no browser"); },
         QStringLiteral("无法打开官网：no browser")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto opener = std::make_shared<FakeUrlOpener>(c.answer);
        // A new state for each case, so no error is left over from the one before. No sign-in is
        // needed to open the website.
        MaltroveAppState state(ControllerServices{.urlOpener = opener});
        runTask(state.openMaltroveWebsite());
        EXPECT_EQ(opener->opened, std::vector<QUrl>{QUrl(QStringLiteral(MALTROVE_WEBSITE_URL))});
        EXPECT_EQ(state.errorMessage(), c.shown);
    }
}

} // namespace
