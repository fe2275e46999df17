// Tile orchestration against a scripted backend over real HTTP.
#include "api/api_failures.h"
#include "controller_test_access.h"

#include "controller_backends.h"
#include "run_task.h"

#include <gtest/gtest.h>

using namespace controllertest;
using testsupport::runTask;

namespace {

using Slots = std::array<std::optional<QString>, 4>;
using Reads = std::vector<std::string>;
// Short name for an empty tile in the expected slots.
const std::nullopt_t none = std::nullopt;

// Signs the controller in to a scripted backend and observes tile preparation from outside,
// through the session reads that reach the server. signInWith empties the request record at its
// end, so a test sees only the reads its own steps cause.
class WorkspaceTilesTest : public testing::Test {
protected:
    // Sessions listed in this order, the first one opened by the sign-in.
    void signInWith(std::initializer_list<const char *> ids)
    {
        // Only "b" is running, which makes it the session whose live subscription the tests can
        // check.
        for (const char *id : ids)
            backend.putSession(sessionJson(id, std::string(id) == "b" ? "running" : "idle"));
        backend.signIn(state);
        backend.server.clearRequests();
    }

    // Runs before the members are destroyed, so the backend is still there while the controller
    // lets go.
    void TearDown() override { release(state); }

    // The sessions read one by one since the last call, in order.
    Reads sessionReads()
    {
        Reads reads;
        const std::string prefix = "/api/v1/sessions/";
        for (const testsupport::RecordedRequest &request : backend.server.requests()) {
            // The minimum keeps substr within range for paths shorter than the prefix:
            // "/api/v1/sessions" has 16 characters, the prefix 17, and substr(17) would throw.
            const std::string rest = request.path.substr(std::min(request.path.size(), prefix.size()));
            // "/api/v1/sessions/b" leaves "b" and counts; "/api/v1/sessions/b/events" leaves
            // "b/events" and is passed over because of the slash.
            if (request.method == "GET" && request.path.starts_with(prefix) && rest.find('/') == std::string::npos)
                reads.push_back(rest);
        }
        // Reading empties the record, so a second call in a row returns nothing. Some tests call
        // this just to drop earlier reads.
        backend.server.clearRequests();
        return reads;
    }

    // Declared before the controller so that it is destroyed after it.
    ScriptedBackend backend;
    MaltroveAppState state;
};

TEST_F(WorkspaceTilesTest, SwitchingLayoutsFillsTheNewTilesAndPreparesThemInTileOrder)
{
    signInWith({"a", "b", "c"});
    ASSERT_EQ(state.workspaceLayout().tileSessionIds, (Slots{"a", none, none, none}));

    runTask(state.setWorkspaceLayoutMode(WorkspaceLayoutMode::fourGrid));
    EXPECT_EQ(state.workspaceLayout().tileSessionIds, (Slots{"a", "b", "c", none}));
    EXPECT_EQ(state.workspacePreferences().layoutMode(), WorkspaceLayoutMode::fourGrid);
    // "a" is read again although the sign-in has already opened it: preparing covers the visible
    // tiles, not just the new ones.
    EXPECT_EQ(sessionReads(), (Reads{"a", "b", "c"}));
    EXPECT_TRUE(arrange(state).runtimeFor(QStringLiteral("b")).subscription); // the running one is live

    // Fewer tiles hide the last ones without emptying them; only the visible ones are prepared.
    runTask(state.setWorkspaceLayoutMode(WorkspaceLayoutMode::twoColumns));
    EXPECT_EQ(state.visibleWorkspaceSessionIds(), (std::vector<QString>{"a", "b"}));
    EXPECT_EQ(sessionReads(), (Reads{"a", "b"}));
    runTask(state.setWorkspaceLayoutMode(WorkspaceLayoutMode::fourGrid));
    EXPECT_EQ(state.workspaceLayout().tileSessionIds, (Slots{"a", "b", "c", none}));
    EXPECT_EQ(sessionReads(), (Reads{"a", "b", "c"}));

    // The mode already shown: nothing at all, not even the busy state.
    const int rebuilds = state.rebuildRequestCount();
    runTask(state.setWorkspaceLayoutMode(WorkspaceLayoutMode::fourGrid));
    EXPECT_EQ(state.rebuildRequestCount(), rebuilds);
    EXPECT_TRUE(sessionReads().empty());
}

TEST_F(WorkspaceTilesTest, AFailingFetchKeepsTheNewLayoutShowsTheErrorAndStopsThePreparing)
{
    signInWith({"a", "b", "c"});
    backend.failSession("b", 500, "internal", "读取会话失败");

    runTask(state.setWorkspaceLayoutMode(WorkspaceLayoutMode::fourGrid));
    EXPECT_EQ(state.workspaceLayout().mode, WorkspaceLayoutMode::fourGrid);
    EXPECT_EQ(state.workspaceLayout().tileSessionIds, (Slots{"a", "b", "c", none}));
    EXPECT_EQ(state.errorMessage(), QStringLiteral("读取会话失败"));
    EXPECT_FALSE(state.busy());
    // Preparing goes in tile order and ends at the failure of "b", so "c" is never read although
    // it keeps its tile.
    EXPECT_EQ(sessionReads(), (Reads{"a", "b"}));
}

TEST_F(WorkspaceTilesTest, ChoosingASessionForATilePreparesItOnceWhereverItStands)
{
    signInWith({"a", "b"});
    runTask(state.setWorkspaceLayoutMode(WorkspaceLayoutMode::twoColumns));
    // Drops the reads of the layout switch.
    sessionReads();

    runTask(state.setWorkspaceTileSession(1, QStringLiteral("a")));
    EXPECT_EQ(state.workspaceLayout().tileSessionIds, (Slots{"a", "a", none, none}));
    // A session standing in two tiles is listed once, which is why the walk below reads it once.
    EXPECT_EQ(state.visibleWorkspaceSessionIds(), std::vector<QString>{"a"});
    runTask(state.prepareVisibleWorkspaceTiles());
    EXPECT_EQ(sessionReads(), (Reads{"a", "a"})); // once for the choice, once for the walk

    runTask(state.setWorkspaceTileSession(1, QStringLiteral("b")));
    EXPECT_EQ(sessionReads(), Reads{"b"});
    EXPECT_TRUE(arrange(state).runtimeFor(QStringLiteral("b")).subscription);
    // Choosing a session for another tile does not make it the active one.
    EXPECT_EQ(state.activeSession()->sessionId, u"a");

    // Maximising changes only what is drawn.
    state.toggleWorkspaceTileMaximized(1);
    EXPECT_EQ(state.visibleWorkspaceSessionIds(), std::vector<QString>{"b"});
    EXPECT_TRUE(sessionReads().empty());
}

// Five sessions for four tiles leave "e" without one. When "b" goes, "e" takes exactly its place,
// and "a", "c" and "d" do not move up.
TEST_F(WorkspaceTilesTest, ARefreshThatDropsASessionEmptiesItsTileAndRefillsIt)
{
    signInWith({"a", "b", "c", "d", "e"});
    runTask(state.setWorkspaceLayoutMode(WorkspaceLayoutMode::fourGrid));
    ASSERT_EQ(state.workspaceLayout().tileSessionIds, (Slots{"a", "b", "c", "d"}));

    backend.unlist("b");
    runTask(state.refreshSessions());
    EXPECT_EQ(state.workspaceLayout().tileSessionIds, (Slots{"a", "e", "c", "d"}));
}

TEST_F(WorkspaceTilesTest, APreparationOvertakenByANewSignInLeavesTheNewBackendsStateAlone)
{
    signInWith({"a"});
    const auto answer = std::make_shared<testsupport::Latch>();
    backend.server.respond(
        "GET", "/api/v1/sessions/old",
        testsupport::ScriptedResponse{.body = testsupport::okEnvelope(sessionJson("old", "running")), .latch = answer});
    // Started but not awaited; its read stays held at the old backend while the controller signs
    // in elsewhere.
    QCoro::Task<> preparing = state.prepareWorkspaceSession(QStringLiteral("old"));

    ScriptedBackend other;
    other.putSession(sessionJson("c"));
    other.signIn(state);
    // Drops the requests of the new sign-in itself, so that whatever is recorded from here on
    // would come from the overtaken preparation.
    other.server.clearRequests();
    // The new sign-in closed the old client, which ended the read in flight.
    EXPECT_THROW(runTask(std::move(preparing)), TransportFailure);
    // Opened only after the preparation has failed, so the failure cannot have come from the
    // answer.
    answer->open();

    ASSERT_EQ(state.sessions()->size(), 1u);
    EXPECT_EQ(state.sessions()->front().sessionId, "c");
    EXPECT_EQ(state.workspaceLayout().tileSessionIds, (Slots{"c", none, none, none}));
    // Not even an empty runtime record may be left for the old session.
    EXPECT_EQ(state.runtimeStore().lookup(QStringLiteral("old")), nullptr);
    EXPECT_TRUE(other.server.requests().empty()) << "the old session's events or stream were asked of the new backend";
}

} // namespace
