// Which sessions keep their events in memory. An operator opens many sessions over a day; holding every
// one's whole event list until the next sign-in would grow without bound. Opening a session reads its
// events from the start anyway, so letting go of those of sessions nothing needs loses nothing.
#include "controller/maltrove_app_state.h"

#include <deque>
#include <set>
#include <vector>

namespace {

// How many of the sessions opened last keep their events although nothing needs them: switching back to
// one of them shows it at once.
constexpr std::size_t recentlyOpenedKept = 8;

} // namespace

void MaltroveAppState::noteSessionOpened(const QString &sessionId)
{
    std::erase(mRecentlyOpenedSessionIds, sessionId);
    mRecentlyOpenedSessionIds.push_front(sessionId);
    if (mRecentlyOpenedSessionIds.size() > recentlyOpenedKept)
        mRecentlyOpenedSessionIds.pop_back();
    releaseUnusedSessionEvents();
}

void MaltroveAppState::releaseUnusedSessionEvents()
{
    std::set<QString> needed(mRecentlyOpenedSessionIds.begin(), mRecentlyOpenedSessionIds.end());
    if (mActiveSession)
        needed.insert(mActiveSession->sessionId);
    for (const QString &shown : visibleWorkspaceSessionIds())
        needed.insert(shown);
    for (const SessionSummary &listed : *mSessions) {
        if (listed.hasRunningExecution())
            needed.insert(listed.sessionId);
    }
    for (const QString &sending : mSendingPromptSessionIds)
        needed.insert(sending);

    std::vector<QString> unused;
    for (const QString &sessionId : mRuntimeStore.sessionIds()) {
        const SessionRuntimeState *record = mRuntimeStore.lookup(sessionId);
        // A live stream or a catch-up still merges into the events.
        const bool busyWithEvents = record->subscription || record->repairInProgress;
        if (!needed.contains(sessionId) && !busyWithEvents && !record->events()->empty())
            unused.push_back(sessionId);
    }
    if (unused.empty())
        return;
    setState([&] {
        for (const QString &sessionId : unused)
            runtimeFor(sessionId).releaseEvents();
    });
}
