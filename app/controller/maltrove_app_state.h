#pragma once

#include "api/bootstrap_records.h"
#include "api/maltrove_api_client.h"
#include "api/sse_session_messages.h"
#include "controller/controller_screens.h"
#include "controller/desktop_notifier.h"
#include "controller/initial_auth_state.h"
#include "controller/tool_output_request.h"
#include "controller/url_opener.h"
#include "core/editable_text.h"
#include "core/lifetime.h"
#include "model_access/pending_launch.h"
#include "prompt/clipboard_image_reader.h"
#include "prompt/queued_prompt.h"
#include "session/session_attention.h"
#include "session/session_recency.h"
#include "session/session_runtime_store.h"
#include "workspace/workspace_layout_state.h"
#include "workspace/workspace_preferences.h"

#include <QDateTime>
#include <QObject>
#include <QScopeGuard>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class MaltroveAppStateTestAccess;

// What the application shell hands the controller from the platform: the controller itself depends on Qt
// Core and Network only. A missing service makes its operation fail the way an unavailable platform would.
struct ControllerServices {
    // Opens the product website.
    std::shared_ptr<UrlOpener> urlOpener;
    // Where pasted images come from; none means no clipboard (pasting falls back to text).
    std::shared_ptr<ChatImageClipboardReader> clipboardReader;
    // Dialogs, the next frame and transient messages; none means no window (the dialogs are not opened).
    std::shared_ptr<ControllerScreens> screens;
    // Desktop notifications; none means the platform has no notification service.
    std::shared_ptr<DesktopNotifier> notifier;
};

// The one application controller. It owns all shared state; screens read it through the accessors and
// call its operations, and it tells them to rebuild through `changed()`.
//
// The state is private and changes only inside `setState`, which requests one rebuild; requests are
// coalesced into one `changed()` on the next event-loop turn. Asynchronous operations take an AliveToken
// (or a ClientGuard) before their first wait and stop quietly once the controller is torn down.
//
// The operations are defined one group per file in this folder (sign-in, session list, streams, prompt
// sending, pending images, workspace preferences and tiles, model access).
class MaltroveAppState : public QObject {
    Q_OBJECT

public:
    explicit MaltroveAppState(ControllerServices services = {}, QObject *parent = nullptr);
    ~MaltroveAppState() override;

    // ---- Lifecycle ----
    // Starts the clocks, the preference load and the start-up sign-in.
    void start();
    // Detaches streams, stops timers, closes the client and releases the text fields. Idempotent.
    void teardown();
    bool isMounted() const { return mLifetime.isAlive(); }
    AliveToken aliveToken() const { return mLifetime.token(); }

    // ---- Sign-in (sign_in.cpp) ----
    QCoro::Task<> loadInitialAuth();
    static QCoro::Task<InitialAuthState> loadInitialAuthState();
    QCoro::Task<> connect(bool persistKey = true);

    // Runs one user operation with the busy flag; failures end in `errorMessage` and are not passed on.
    // `action` is called after the busy flag is set and must return the operation's task.
    // Build the factory in a statement of its own: g++ 12 destroys a lambda temporary written inside a
    // co_await expression twice.
    using TaskFactory = std::function<QCoro::Task<>()>;
    QCoro::Task<> runBusy(TaskFactory action);

    // ---- State, read by the screens ----
    EditableText *baseUrlController() const { return mBaseUrlController; }
    EditableText *adminKeyController() const { return mAdminKeyController; }
    const std::shared_ptr<MaltroveApiClient> &client() const { return mClient; }
    const std::optional<BootstrapInfo> &bootstrapInfo() const { return mBootstrapInfo; }
    // Never null.
    const std::shared_ptr<const SessionSummaryList> &sessions() const { return mSessions; }
    const std::optional<SessionSummary> &activeSession() const { return mActiveSession; }
    // Model access as last read from the backend; the GiteeAI subscription is read after sign-in.
    const std::optional<CodexMainChannelConfig> &codexMainChannelConfig() const { return mCodexMainChannelConfig; }
    const std::optional<GiteeAiConnectionStatus> &giteeAiConnection() const { return mGiteeAiConnection; }
    const std::optional<GiteeAiSubscriptionInfo> &giteeAiSubscription() const { return mGiteeAiSubscription; }
    const std::optional<NewApiConnectionStatus> &newApiConnection() const { return mNewApiConnection; }
    // The time of the last clock tick.
    const QDateTime &now() const { return mNow; }
    bool connecting() const { return mConnecting; }
    // Some operation run through runBusy has not ended yet.
    bool busy() const { return mBusyOperations > 0; }
    const std::optional<QString> &errorMessage() const { return mErrorMessage; }
    const SessionRuntimeStore &runtimeStore() const { return mRuntimeStore; }
    const WorkspaceLayoutState &workspaceLayout() const { return mWorkspaceLayout; }
    const WorkspacePreferences &workspacePreferences() const { return mWorkspacePreferences; }
    // A streamed change waits for its coalesced repaint.
    bool streamUiRefreshScheduled() const { return mStreamUiRefreshScheduled; }
    // The prompts waiting to be sent for the session; none when nothing waits and no drain runs.
    const PromptQueue *promptQueue(const QString &sessionId) const;
    // The session's prompt queue is being sent.
    bool isSendingPrompt(const QString &sessionId) const { return mSendingPromptSessionIds.contains(sessionId); }
    // How many images were pasted so far; the next pasted image's identifier ends in this number.
    qint64 pastedImageCounter() const { return mPastedImageCounter; }
    // Sessions that have pending images (an empty list never stays).
    std::size_t sessionsWithPendingImages() const { return mPendingChatImages.size(); }

    // ---- Derived values ----
    // `errorMessage`, else the active session's own last error.
    std::optional<QString> visibleErrorMessage() const;
    // The active session's runtime record when it has one (never creates it).
    const SessionRuntimeState *activeRuntime() const;
    SessionEventListPtr activeEvents() const;
    std::optional<QDateTime> activeRunningSince();
    // The last project folder a session was created on, else the first listed session's.
    std::optional<QString> initialCreateProjectPath() const;
    // What a pending launch waits for, from the bootstrap and the model-access answers held.
    PendingLaunchView pendingLaunch() const { return {mBootstrapInfo, mCodexMainChannelConfig, mNewApiConnection}; }
    bool pendingLaunchWaitingForNewApiBalance() const { return pendingLaunch().waitingForNewApiBalance(); }
    bool pendingLaunchHasUsableNewApiBalance() const { return pendingLaunch().hasUsableNewApiBalance(); }
    // The banner asking the operator to top up or set up model access.
    std::optional<QString> pendingLaunchUserActionMessage() const { return pendingLaunch().userActionMessage(); }
    // The blocking notice while a pending launch is about to start.
    std::optional<QString> openingSessionMessage() const { return pendingLaunch().openingSessionMessage(); }
    bool isActiveSession(const QString &sessionId) const;
    // A NewAPI status request is running; another one is not started meanwhile.
    bool refreshingNewApiConnection() const { return mRefreshingNewApiConnection; }
    // The model access dialog has been offered by itself since the last sign-in.
    bool modelAccessPromptScheduled() const { return mModelAccessPromptScheduled; }
    // A provider dialog is open or the refreshes after it are running; no second one opens meanwhile.
    bool providerDialogOpen() const { return mProviderDialogOpen; }
    // The pending launch whose start is being followed.
    const std::optional<QString> &pendingLaunchRefreshRequestId() const { return mPendingLaunchRefreshRequestId; }
    // `client` is the signed-in client and has not been closed: a sign-in that is being replaced closes
    // its client before the new one is installed, and answers for it are no longer wanted from then on.
    bool isSignedInWith(const std::shared_ptr<MaltroveApiClient> &client) const;

    // ---- Session list (session_list_operations.cpp); each does nothing before sign-in ----
    QCoro::Task<> refreshSessions();
    // Reloads the list from the bootstrap; an answer for another client than `startedWith` is dropped.
    // Failures go to the caller.
    QCoro::Task<> refreshBootstrapSessions(std::shared_ptr<MaltroveApiClient> startedWith);
    QCoro::Task<> createSession(QString projectPath);
    QCoro::Task<> stopSessionById(QString sessionId);
    QCoro::Task<> stopAllSessions();
    QCoro::Task<> openMaltroveWebsite();

    // ---- The conversation's links and full tool output (tool_output_operations.cpp) ----
    // Reads one tool output in full from the event list, page by page, reporting how far it has come;
    // stops early when `cancelled` turns true or the sign-in changes. Nothing of it is kept here.
    QCoro::Task<ToolOutputResult> loadFullToolOutput(ToolOutputRequest request, ToolOutputProgress progress,
                                                     ToolOutputCancel cancelled);
    // Opens a link of the conversation in the browser (web and mail addresses only); failures go to the
    // error line.
    QCoro::Task<> openConversationLink(QUrl url);

    // ---- Model access and the pending launch (model_access_operations.cpp) ----
    // Reads the NewAPI status. A background refresh follows only a connected account and shows no failure.
    QCoro::Task<> refreshNewApiConnectionState(bool background = false);
    // Reads the GiteeAI connection, and its subscription while it is connected.
    QCoro::Task<> refreshGiteeAiConnectionState();
    // Failures are ignored: the subscription only adds the expiry to the renewal button.
    QCoro::Task<> refreshGiteeAiSubscription(std::shared_ptr<MaltroveApiClient> startedWith);
    // Opens the model access dialog after the next frame, once per sign-in, while `client` is signed in.
    void scheduleModelAccessPrompt(std::shared_ptr<MaltroveApiClient> client);
    // The provider dialogs, one at a time; each refreshes what it may have changed once it has closed.
    QCoro::Task<> showModelAccessDialog(ModelAccessInitialTab initialTab = ModelAccessInitialTab::newApi);
    QCoro::Task<> showGiteeAiRechargeDialog();
    QCoro::Task<> showNewApiRechargeDialog();
    // Follows the launch until it has started or gone, unless its loop already runs.
    void schedulePendingLaunchRefresh(std::shared_ptr<MaltroveApiClient> client, PendingLaunchSummary launch);
    // Reads the bootstrap again and again while it reports the launch `launchRequestId`.
    QCoro::Task<> refreshUntilPendingLaunchSettles(std::shared_ptr<MaltroveApiClient> client, QString launchRequestId);
    // Tests and demos shorten the waits between the reads.
    void setPendingLaunchPollIntervals(PendingLaunchPollIntervals intervals)
    {
        mPendingLaunchPollIntervals = intervals;
    }

    // ---- Live streams (session_stream_operations.cpp) ----
    // The session's events; the shared empty list when it has no record (none is created).
    SessionEventListPtr eventsForSession(const QString &sessionId) const;
    // When the client first saw the session running; none while it is not running.
    std::optional<QDateTime> runningSinceForSession(const SessionSummary &summary);
    // Makes the session active and loads it, as a busy operation.
    QCoro::Task<> openSession(QString sessionId);
    // Re-reads the session, installs it, reads its new events (all of them when none are held) and attaches
    // or detaches its stream.
    QCoro::Task<> refreshSessionFromBackend(QString sessionId);
    // Reads the paged event list: from the start (`replace`) or after the events held.
    QCoro::Task<> loadEvents(QString sessionId, bool replace);
    // Attaches the stream while the session runs, detaches it otherwise.
    QCoro::Task<> syncSessionStream(SessionSummary summary);
    QCoro::Task<> openSessionStream(SessionSummary summary);
    QCoro::Task<> closeSessionStream(QString sessionId);
    QCoro::Task<> closeAllSessionStreams();
    void mergeStreamEvent(const QString &sessionId, qint64 generation, const SessionEventItem &event);
    // The catch-up from the paged event list; reopens the stream when asked and the session still runs.
    QCoro::Task<> recoverSessionFromRest(QString sessionId, bool reopen);
    // Coalesced repaint of streamed events: at most one rebuild per 50 ms unless forced.
    void scheduleStreamUiRefresh();

    // ---- Workspace preferences and tile defaults (workspace_preference_operations.cpp) ----
    QCoro::Task<> loadWorkspacePreferences();
    QCoro::Task<> setWorkspacePreferences(WorkspacePreferences preferences);
    QCoro::Task<> toggleWorkspaceColorMode();
    QCoro::Task<> increaseWorkspaceFontScale();
    QCoro::Task<> decreaseWorkspaceFontScale();
    QCoro::Task<> rememberSuccessfulProjectPath(QString path);

    // ---- Tile orchestration (workspace_tile_operations.cpp) ----
    QCoro::Task<> setWorkspaceLayoutMode(WorkspaceLayoutMode mode);
    // Prepares the sessions of the visible tiles one after the other, in tile order.
    QCoro::Task<> prepareVisibleWorkspaceTiles();
    // Fetches the session, loads its events and attaches or detaches its stream.
    QCoro::Task<> prepareWorkspaceSession(QString sessionId);
    // The distinct sessions of the visible tiles, in tile order.
    std::vector<QString> visibleWorkspaceSessionIds() const;
    QCoro::Task<> setWorkspaceTileSession(int tileIndex, QString sessionId);
    void toggleWorkspaceTileMaximized(int tileIndex);
    // Empties tiles of sessions not in `sessions` and fills the empty visible tiles, `activeSessionId`
    // first, in one state update. Null / absent arguments stand for the controller's own list and active
    // session.
    void syncWorkspaceLayoutDefaults(std::shared_ptr<const SessionSummaryList> sessions = nullptr,
                                     std::optional<QString> activeSessionId = std::nullopt);

    // ---- Prompt inputs and send queue (prompt_send_operations.cpp) ----
    // The session's input, created from the record's draft on first use; every change goes back into the
    // draft. Owned by the controller until the next sign-in or teardown.
    EditableText *promptControllerForSession(const QString &sessionId);
    QCoro::Task<> sendPrompt();
    QCoro::Task<> sendPromptForSession(QString sessionId);
    QCoro::Task<> drainPromptSendQueue(QString sessionId);
    QCoro::Task<> sendQueuedPromptForSession(QString sessionId, QueuedPrompt prompt);
    QCoro::Task<> stopActiveSession();
    static QString promptSendErrorMessage(const MaltroveApiException &error);

    // ---- Pending images (pending_image_operations.cpp) ----
    // Never null: an empty shared list for a session without pending images.
    PendingChatImageListPtr pendingChatImagesForSession(const QString &sessionId) const;
    // True when the paste was dealt with here (image added or its failure shown); false when the clipboard
    // holds no image, so the caller pastes text.
    QCoro::Task<bool> pastePromptImageForSession(QString sessionId);
    void removePendingChatImageForSession(const QString &sessionId, const QString &imageId);

    // ---- Attention and desktop notifications (attention_operations.cpp) ----
    // What the session asks of the operator, as derived at the last rebuild; idle for a session not listed.
    SessionAttention attentionForSession(const QString &sessionId) const;
    // Listed sessions whose state asks for the operator: unseen ends and failures, stalls.
    int sessionsNeedingAttention() const { return mSessionsNeedingAttention; }
    // The screens report whether the window is the active one; which sessions are shown follows from the
    // layout (the active session in the single layout, else the visible tiles).
    void setWindowActive(bool active);
    bool windowActive() const { return mWindowActive; }
    // Brings the session on screen, as after a click on its notification: the active session in the
    // single layout; otherwise the tile that shows it, or the first tile.
    QCoro::Task<> showSession(QString sessionId);
    // How long a followed run may go without a new event before it counts as stalled.
    void setStallAfter(std::chrono::milliseconds stallAfter) { mStallAfter = stallAfter; }
    QCoro::Task<> toggleWorkspaceNotifications();

    // Test hook: how many rebuilds were requested so far.
    int rebuildRequestCount() const { return mRebuildRequests; }

Q_SIGNALS:
    // The screens rebuild from the controller's state.
    void changed();

private:
    friend class MaltroveAppStateTestAccess;

    // Applies `mutate` and requests a rebuild (a no-op once torn down).
    void setState(const std::function<void()> &mutate);
    void requestRebuild();
    void onClockTick();

    // The launch of the bootstrap held now is `launchRequestId`.
    bool pendingLaunchIs(const QString &launchRequestId) const;
    // Follows the held bootstrap's launch again when nothing follows it: its loop ended in a failure, or left
    // it to a new sign-in.
    void resumeFollowingPendingLaunch();

    // The session's runtime record, created when missing.
    SessionRuntimeState &runtimeFor(const QString &sessionId);

    // One provider dialog at a time, and only over screens that can show one while signed in.
    bool canOpenProviderDialog() const;
    // Marks a provider dialog open until the returned guard goes: after the dialog and the refreshes that
    // follow it, whichever way they end.
    QScopeGuard<std::function<void()>> holdProviderDialog();

    // Bodies of the busy operations, run by runBusy.
    QCoro::Task<> refreshSessionsBusy();
    QCoro::Task<> createSessionBusy(QString projectPath);
    QCoro::Task<> stopSessionBusy(QString sessionId);
    QCoro::Task<> stopAllSessionsBusy();
    QCoro::Task<> openSessionBusy(QString sessionId);
    QCoro::Task<> setWorkspaceLayoutModeBusy(WorkspaceLayoutMode mode);
    QCoro::Task<> setWorkspaceTileSessionBusy(int tileIndex, QString sessionId);

    // One state update: a freshly read session replaces its entry of the list (re-sorted, at most 20), the
    // tiles follow the list, and it becomes `activeSession` when it is the active one.
    void installSessionSummary(const SessionSummary &summary);
    // One state update: the preferences, the layout mode they name, and the tiles following that mode.
    void installWorkspacePreferences(const WorkspacePreferences &preferences);
    // The tiles following `sessions` (see syncWorkspaceLayoutDefaults), to be called inside a state update.
    void alignWorkspaceLayout(const SessionSummaryList &sessions, std::optional<QString> activeSessionId);

    // Remembers the session as the most recently opened one, then lets go of the events of sessions that
    // nothing needs (session_event_retention.cpp): a session keeps its events while it is shown, runs,
    // sends prompts, is being caught up, or is among the few opened last.
    void noteSessionOpened(const QString &sessionId);
    void releaseUnusedSessionEvents();

    // Opens the session's stream after its `lastSeq` and subscribes to it under a new generation.
    void attachSessionStream(const QString &sessionId);
    // Detaches every stream, closes them and cancels their subscriptions without waiting.
    void dropAllSessionStreams();
    // The attached stream's callbacks; `generation` is the record's generation when it was attached.
    void handleStreamMessage(const QString &sessionId, qint64 generation, const SessionStreamMessage &message);
    void handleStreamError(const QString &sessionId, qint64 generation, std::exception_ptr error);
    void handleStreamDone(const QString &sessionId, qint64 generation);
    // A stream failed (`endedByServer`: the backend sent a stream error): shows `text` on the active
    // session and catches the session up, reopening the stream unless the backend ended it.
    void failStream(const QString &sessionId, qint64 generation, bool endedByServer, const QString &text);
    void flushStreamUiRefresh(bool force = false);

    static QCoro::Task<std::vector<ChatImageAttachmentReference>>
    uploadQueuedChatImages(std::shared_ptr<MaltroveApiClient> sendingClient, PendingChatImageList images,
                           QString sessionId);
    // Puts `failed` and everything still in `queue` back into the input, draft and pending images.
    void restoreFailedPromptQueue(const QString &sessionId, const QueuedPrompt &failed, PromptQueue &queue);
    QCoro::Task<> refreshPromptSessionAfterSend(QString sessionId);
    QCoro::Task<> recoverPromptSessionAfterSendError(QString sessionId);
    void showPromptPasteError(const QString &sessionId, const QString &message);

    // ---- Attention bookkeeping (attention_operations.cpp) ----
    // What the controller saw of one listed session, beyond its record.
    struct AttentionTrack {
        bool wasRunning = false;
        bool wasFollowed = false;
        qint64 lastSeq = 0;
        QDateTime lastActivityAt;
        bool streamFailed = false;
        bool seenSinceEnd = true;
        bool notifiedThisRun = false;
        SessionAttention attention;
    };
    // Re-derives every listed session's attention and sends the notifications it calls for; runs before
    // each rebuild reaches the screens.
    void refreshAttention();
    // The backend reported an error on the session's stream.
    void noteStreamFailure(const QString &sessionId);
    std::vector<QString> sessionsOnScreen() const;
    std::map<QString, AttentionTrack> mAttention;
    std::shared_ptr<MaltroveApiClient> mAttentionClient; // the sign-in the tracks belong to
    bool mWindowActive = false;
    std::chrono::milliseconds mStallAfter = defaultStallAfter;
    int mSessionsNeedingAttention = 0;

    const ControllerServices mServices;

    EditableText *mBaseUrlController;
    EditableText *mAdminKeyController;

    std::shared_ptr<MaltroveApiClient> mClient;
    std::optional<BootstrapInfo> mBootstrapInfo;
    std::shared_ptr<const SessionSummaryList> mSessions;
    std::optional<SessionSummary> mActiveSession;
    std::optional<CodexMainChannelConfig> mCodexMainChannelConfig;
    std::optional<GiteeAiConnectionStatus> mGiteeAiConnection;
    std::optional<GiteeAiSubscriptionInfo> mGiteeAiSubscription;
    std::optional<NewApiConnectionStatus> mNewApiConnection;

    QDateTime mNow;
    bool mConnecting = true;
    // Operations run through runBusy that have not ended: they may overlap.
    int mBusyOperations = 0;
    std::optional<QString> mErrorMessage;

    bool mRefreshingNewApiConnection = false;
    bool mModelAccessPromptScheduled = false;
    bool mProviderDialogOpen = false;
    std::optional<QString> mPendingLaunchRefreshRequestId;
    PendingLaunchPollIntervals mPendingLaunchPollIntervals;

    SessionRuntimeStore mRuntimeStore;
    bool mStreamUiRefreshScheduled = false;

    // Per-session prompt state, keyed by session id.
    std::map<QString, std::unique_ptr<EditableText>> mPromptControllers;
    std::map<QString, PromptQueue> mPromptQueues; // present while prompts wait or a drain runs
    QSet<QString> mSendingPromptSessionIds; // sessions whose drain runs: the drain's lock
    std::map<QString, PendingChatImageListPtr> mPendingChatImages; // no entry without pending images
    qint64 mPastedImageCounter = 0;
    // The sessions opened last, most recent first; they keep their events although nothing shows them.
    std::deque<QString> mRecentlyOpenedSessionIds;

    WorkspaceLayoutState mWorkspaceLayout;
    WorkspacePreferences mWorkspacePreferences = WorkspacePreferences::defaults();

    Lifetime mLifetime;
    QTimer mClockTimer;
    // Drives the background NewAPI balance refresh, so that a top-up made elsewhere shows.
    QTimer mNewApiRefreshTimer;
    // The pending coalesced repaint of streamed events (one-shot, 50 ms).
    QTimer mStreamUiRefreshTimer;
    bool mRebuildPending = false;
    int mRebuildRequests = 0;
};
