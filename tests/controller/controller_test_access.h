#pragma once

#include "controller/maltrove_app_state.h"
#include "controller_test_access.h"

#include <memory>
#include <optional>

// Arranges a controller's state directly, where going through its operations would only make a test
// longer. Each change is one state update, as the operations make them.
class MaltroveAppStateTestAccess {
public:
    explicit MaltroveAppStateTestAccess(MaltroveAppState &state) : mState(state) { }

    void setClient(std::shared_ptr<MaltroveApiClient> client);
    void setSessions(SessionSummaryList sessions);
    void setActiveSession(std::optional<SessionSummary> session);
    void setBusy(bool busy);
    void setErrorMessage(std::optional<QString> message);
    void setWorkspacePreferences(const WorkspacePreferences &preferences);
    void setGiteeAiSubscription(std::optional<GiteeAiSubscriptionInfo> subscription);
    // The layout itself, to arrange its tiles; changes through it request no rebuild.
    WorkspaceLayoutState &workspaceLayout();
    void setNow(const QDateTime &now);
    // What the one-second clock does on each tick.
    void tickClock();
    // Starts the background NewAPI refresh timer at `interval` instead of every thirty seconds.
    void startNewApiRefreshTimer(std::chrono::milliseconds interval);
    // The session's runtime record, created when missing.
    SessionRuntimeState &runtimeFor(const QString &sessionId);
    // The one-shot timer of the coalesced repaint of streamed events, to hold it or fire it at will.
    QTimer &streamRepaintTimer();

private:
    MaltroveAppState &mState;
};

inline MaltroveAppStateTestAccess arrange(MaltroveAppState &state)
{
    return MaltroveAppStateTestAccess(state);
}
