// Keeping the tiles in step with the session list, and making the sessions they show live.
#include "controller/maltrove_app_state.h"

#include <algorithm>
#include <set>
#include <vector>

void MaltroveAppState::syncWorkspaceLayoutDefaults(std::shared_ptr<const SessionSummaryList> sessions,
                                                   std::optional<QString> activeSessionId)
{
    // The alignment runs inside one setState, and a null list stands for the sessions the state
    // already holds.
    setState([&] { alignWorkspaceLayout(sessions ? *sessions : *mSessions, std::move(activeSessionId)); });
}

// Changes mWorkspaceLayout without announcing it, so it is called from within a setState callback,
// as syncWorkspaceLayoutDefaults and installWorkspacePreferences do.
void MaltroveAppState::alignWorkspaceLayout(const SessionSummaryList &sessions, std::optional<QString> activeSessionId)
{
    std::set<QString> listed;
    std::vector<QString> ordered;
    ordered.reserve(sessions.size());
    for (const SessionSummary &session : sessions) {
        listed.insert(session.sessionId);
        ordered.push_back(session.sessionId);
    }
    // Selections of sessions missing from the list go first, so the defaults below are worked out
    // without them.
    mWorkspaceLayout.clearSelectionsExcept(listed);
    if (!activeSessionId && mActiveSession)
        activeSessionId = mActiveSession->sessionId;
    mWorkspaceLayout.ensureDefaults(activeSessionId, ordered);
}

QCoro::Task<> MaltroveAppState::setWorkspaceLayoutMode(WorkspaceLayoutMode mode)
{
    // Picking the mode already in use returns before runBusy, so nothing is saved or refreshed.
    if (mWorkspaceLayout.mode == mode)
        co_return;
    TaskFactory action = [this, mode] { return setWorkspaceLayoutModeBusy(mode); };
    co_await runBusy(std::move(action));
}

QCoro::Task<> MaltroveAppState::setWorkspaceLayoutModeBusy(WorkspaceLayoutMode mode)
{
    const AliveToken alive = aliveToken();
    const WorkspacePreferences next = mWorkspacePreferences.copyWith({.layoutMode = mode});
    // Installed before it is saved and before the tiles are prepared: this sets the new mode on
    // the layout, and the visible tiles read further down are those of that mode.
    installWorkspacePreferences(next);
    co_await saveWorkspacePreferences(next);
    if (!alive)
        co_return;
    co_await prepareVisibleWorkspaceTiles();
}

// Gives the ids in tile order without repeats, skipping tiles with no selection: tiles holding a,
// b, a give a, b, so a session shown twice is refreshed once.
std::vector<QString> MaltroveAppState::visibleWorkspaceSessionIds() const
{
    std::vector<QString> ids;
    for (const int tileIndex : mWorkspaceLayout.visibleTileIndexes()) {
        const std::optional<QString> id = mWorkspaceLayout.selectedSessionId(tileIndex);
        if (id && std::find(ids.begin(), ids.end(), *id) == ids.end())
            ids.push_back(*id);
    }
    return ids;
}

QCoro::Task<> MaltroveAppState::prepareVisibleWorkspaceTiles()
{
    const AliveToken alive = aliveToken();
    // Taken once: tiles changed while the sessions are prepared do not extend the walk.
    const std::vector<QString> ids = visibleWorkspaceSessionIds();
    for (const QString &id : ids) {
        co_await prepareWorkspaceSession(id);
        // Checked after each session, because the next round would call a member of a state that
        // may be gone.
        if (!alive)
            co_return;
    }
}

QCoro::Task<> MaltroveAppState::prepareWorkspaceSession(QString sessionId)
{
    if (!mClient)
        co_return;
    noteSessionOpened(sessionId);
    co_await refreshSessionFromBackend(sessionId);
}

QCoro::Task<> MaltroveAppState::setWorkspaceTileSession(int tileIndex, QString sessionId)
{
    TaskFactory action = [this, tileIndex, sessionId] { return setWorkspaceTileSessionBusy(tileIndex, sessionId); };
    co_await runBusy(std::move(action));
}

QCoro::Task<> MaltroveAppState::setWorkspaceTileSessionBusy(int tileIndex, QString sessionId)
{
    // The tile takes the session before the refresh is awaited, and keeps it if the refresh fails.
    setState([&] { mWorkspaceLayout.setSelectedSessionId(tileIndex, sessionId); });
    co_await prepareWorkspaceSession(sessionId);
}

void MaltroveAppState::toggleWorkspaceTileMaximized(int tileIndex)
{
    setState([&] { mWorkspaceLayout.toggleMaximizedTile(tileIndex); });
}
