/*
 * Each setter replaces one member of the wrapped state inside a single setState callback, so a
 * test's change goes through the same update path as any other. The remaining methods call the
 * state's own functions or hand out references to its live members, and what a test does through
 * such a reference bypasses setState. The wrapper holds only a reference, so the state must
 * outlive it.
 */
#include "controller_test_access.h"

void MaltroveAppStateTestAccess::setClient(std::shared_ptr<MaltroveApiClient> client)
{
    mState.setState([&] { mState.mClient = std::move(client); });
}

void MaltroveAppStateTestAccess::setSessions(SessionSummaryList sessions)
{
    // Builds a new list instead of editing the old one: a holder of the earlier pointer keeps its
    // contents.
    mState.setState([&] { mState.mSessions = std::make_shared<const SessionSummaryList>(std::move(sessions)); });
}

void MaltroveAppStateTestAccess::setActiveSession(std::optional<SessionSummary> session)
{
    mState.setState([&] { mState.mActiveSession = std::move(session); });
}

void MaltroveAppStateTestAccess::setBusy(bool busy)
{
    // Overwrites the count: with two operations counted, setBusy(false) gives 0, not 1.
    mState.setState([&] { mState.mBusyOperations = busy ? 1 : 0; });
}

void MaltroveAppStateTestAccess::setErrorMessage(std::optional<QString> message)
{
    mState.setState([&] { mState.mErrorMessage = std::move(message); });
}

void MaltroveAppStateTestAccess::setWorkspacePreferences(const WorkspacePreferences &preferences)
{
    mState.setState([&] { mState.mWorkspacePreferences = preferences; });
}

void MaltroveAppStateTestAccess::setGiteeAiSubscription(std::optional<GiteeAiSubscriptionInfo> subscription)
{
    mState.setState([&] { mState.mGiteeAiSubscription = std::move(subscription); });
}

WorkspaceLayoutState &MaltroveAppStateTestAccess::workspaceLayout()
{
    return mState.mWorkspaceLayout;
}

void MaltroveAppStateTestAccess::setNow(const QDateTime &now)
{
    mState.setState([&] { mState.mNow = now; });
}

void MaltroveAppStateTestAccess::tickClock()
{
    mState.onClockTick();
}

void MaltroveAppStateTestAccess::startNewApiRefreshTimer(std::chrono::milliseconds interval)
{
    mState.mNewApiRefreshTimer.start(interval);
}

SessionRuntimeState &MaltroveAppStateTestAccess::runtimeFor(const QString &sessionId)
{
    return mState.runtimeFor(sessionId);
}

QTimer &MaltroveAppStateTestAccess::streamRepaintTimer()
{
    return mState.mStreamUiRefreshTimer;
}
