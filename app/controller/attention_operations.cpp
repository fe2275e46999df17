// Which sessions need the operator: the bookkeeping the attention states need beyond the runtime records
// (when events last arrived, whether a run's end was seen), the desktop notifications, and bringing a
// notified session on screen.
#include "controller/maltrove_app_state.h"

#include <algorithm>

SessionAttention MaltroveAppState::attentionForSession(const QString &sessionId) const
{
    const auto found = mAttention.find(sessionId);
    return found == mAttention.end() ? SessionAttention{} : found->second.attention;
}

void MaltroveAppState::setWindowActive(bool active)
{
    if (active == mWindowActive)
        return;
    setState([&] { mWindowActive = active; });
}

void MaltroveAppState::markSessionSeen(const QString &sessionId)
{
    const auto found = mAttention.find(sessionId);
    if (found == mAttention.end() || found->second.seenSinceEnd)
        return;
    setState([&] { found->second.seenSinceEnd = true; });
}

std::vector<QString> MaltroveAppState::sessionsOnScreen() const
{
    if (mWorkspaceLayout.mode != WorkspaceLayoutMode::single)
        return visibleWorkspaceSessionIds();
    if (mActiveSession)
        return {mActiveSession->sessionId};
    return {};
}

void MaltroveAppState::noteStreamFailure(const QString &sessionId)
{
    AttentionTrack &track = mAttention[sessionId];
    track.streamFailed = true;
    track.seenSinceEnd = false;
}

void MaltroveAppState::refreshAttention()
{
    // Another sign-in is another backend: nothing seen of the previous one carries over.
    if (mAttentionClient != mClient) {
        mAttention.clear();
        mAttentionClient = mClient;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const std::vector<QString> onScreen = sessionsOnScreen();
    std::map<QString, AttentionTrack> tracks;
    int needing = 0;
    for (const SessionSummary &summary : *mSessions) {
        const QString &id = summary.sessionId;
        const auto previous = mAttention.find(id);
        AttentionTrack track = previous == mAttention.end() ? AttentionTrack{} : previous->second;
        const SessionRuntimeState *record = mRuntimeStore.lookup(id);
        const bool running = summary.hasRunningExecution();
        const bool followed = record && record->subscription;

        if (running && !track.wasRunning) {
            // A new run: what was noted of the previous one no longer applies.
            track.streamFailed = false;
            track.seenSinceEnd = true;
            track.notifiedThisRun = false;
            track.lastActivityAt = now;
        }
        if (!running && track.wasRunning)
            track.seenSinceEnd = false; // an end the client saw happen
        // Quiet time counts from when the client could first hear the run.
        if (followed && !track.wasFollowed)
            track.lastActivityAt = now;
        const qint64 lastSeq = record ? record->lastSeq() : 0;
        if (lastSeq > track.lastSeq)
            track.lastActivityAt = now;
        track.lastSeq = lastSeq;
        track.wasRunning = running;
        track.wasFollowed = followed;

        const bool visible = std::find(onScreen.begin(), onScreen.end(), id) != onScreen.end();
        const SessionAttentionObservation observed{
            .followed = followed,
            .lastActivityAt = track.lastActivityAt,
            .streamFailed = track.streamFailed,
            .seenSinceEnd = track.seenSinceEnd,
            .visible = visible,
            .windowActive = mWindowActive,
        };
        track.attention = deriveSessionAttention(summary, record ? *record->events() : *emptySessionEventList(),
                                                 observed, now, mStallAfter);
        if (visible && mWindowActive)
            track.seenSinceEnd = true;

        if (track.attention.needsAttention) {
            ++needing;
            // One chance per run: an end after a stall, or a stall while watched, does not notify again.
            if (!track.notifiedThisRun) {
                track.notifiedThisRun = true;
                if (!(visible && mWindowActive) && mWorkspacePreferences.notificationsEnabled() && mServices.notifier)
                    mServices.notifier->notify(summary, track.attention.state);
            }
        }
        tracks.emplace(id, std::move(track));
    }
    mAttention = std::move(tracks);
    mSessionsNeedingAttention = needing;
}

QCoro::Task<> MaltroveAppState::showSession(QString sessionId)
{
    if (!mClient)
        co_return;
    // The operator asked for it: seen, even if the window manager keeps another window in front.
    markSessionSeen(sessionId);
    const AliveToken alive = aliveToken();
    if (mWorkspaceLayout.mode == WorkspaceLayoutMode::single) {
        if (!isActiveSession(sessionId))
            co_await openSession(sessionId);
        co_return;
    }
    // Any tile of the layout will do, also one hidden behind another tile that is maximised.
    bool inATile = false;
    for (int tile = 0; tile < tileCount(mWorkspaceLayout.mode); ++tile)
        inATile = inATile || mWorkspaceLayout.selectedSessionId(tile) == sessionId;
    if (!inATile) {
        // Opening puts the session into the first tile.
        co_await openSession(sessionId);
        if (!alive)
            co_return;
    }
    // A maximised tile that shows another session hides this one: back to all tiles.
    const std::optional<int> maximized = mWorkspaceLayout.maximizedTileIndex;
    if (maximized && mWorkspaceLayout.selectedSessionId(*maximized) != sessionId)
        toggleWorkspaceTileMaximized(*maximized);
}

QCoro::Task<> MaltroveAppState::toggleWorkspaceNotifications()
{
    return setWorkspacePreferences(mWorkspacePreferences.toggleNotifications());
}
