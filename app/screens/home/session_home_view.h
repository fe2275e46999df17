#pragma once

#include "api/bootstrap_records.h"
#include "api/model_access_records.h"
#include "screens/tiles/session_accessors.h"
#include "session/session_event_list.h"
#include "workspace/workspace_layout_state.h"
#include "workspace/workspace_preferences.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ActiveSessionPanel;
class AppToolbar;
class OpeningOverlay;
class PendingLaunchNotice;
class QLabel;
class QStackedWidget;
class WorkspaceTilesPanel;

// What the home screen shows, from the controller's state, on every rebuild.
struct SessionHomeInputs {
    BootstrapCapabilities capabilities;
    std::shared_ptr<const SessionSummaryList> sessions; // in the controller's order
    std::optional<SessionSummary> activeSession;
    std::optional<QDateTime> activeRunningSince;
    QDateTime now;
    SessionEventListPtr activeEvents;
    std::optional<QString> errorText;
    std::optional<QString> openingText; // while a held task is being opened
    std::optional<QString> userActionText; // what a held task waits for the operator to do
    bool busy = false;
    WorkspaceLayoutState layout;
    WorkspacePreferences preferences;
    std::optional<QString> initialProjectFolder;
    std::optional<GiteeAiConnectionStatus> giteeAiConnection;
    std::optional<GiteeAiSubscriptionInfo> giteeAiSubscription;
    std::optional<NewApiConnectionStatus> newApiConnection;
};

// The controller's operations the home screen calls. The asynchronous ones the screen does not wait for
// are started by the caller's functions themselves; the two it waits for return their task.
struct SessionHomeActions {
    std::function<void()> showModelAccessDialog;
    std::function<void()> showGiteeAiRechargeDialog;
    std::function<void()> showNewApiRechargeDialog;
    std::function<void()> refreshSessions;
    std::function<void()> openMaltroveWebsite;
    std::function<QCoro::Task<>(QString projectPath)> createSession;
    std::function<QCoro::Task<>(QString sessionId)> openSession;
    std::function<void(WorkspaceLayoutMode mode)> setWorkspaceLayoutMode;
    std::function<void(int tileIndex, const QString &sessionId)> setWorkspaceTileSession;
    std::function<void(int tileIndex)> toggleWorkspaceTileMaximized;
    std::function<void()> increaseWorkspaceFontScale;
    std::function<void()> decreaseWorkspaceFontScale;
    std::function<void()> toggleWorkspaceColorMode;
    std::function<void()> toggleWorkspaceNotifications;
    std::function<void()> sendPrompt;
    std::function<void(const QString &sessionId)> sendPromptForSession;
    std::function<QCoro::Task<bool>(const QString &sessionId)> pastePromptImageForSession;
    std::function<void(const QString &sessionId, const QString &imageId)> removePendingChatImageForSession;
    std::function<void()> stopActiveSession;
    std::function<void(const QString &sessionId)> stopSessionById;
    std::function<void()> stopAllSessions;
    ConversationServices conversationServices;
};

// The signed-in screen: the toolbar, the error line, the pending-launch banner and the main area (the
// active session in the single layout, the tiles otherwise), and over all of it, while a held task is
// being opened, a barrier that blocks the whole window. It keeps no session data: every rebuild hands it
// the controller's state, and it touches only what changed, so conversation panels live as long as the
// screen and keep their scroll position, focus and typing.
class SessionHomeView : public QWidget {
    Q_OBJECT

public:
    SessionHomeView(SessionAccessors accessors, SessionHomeActions actions, QWidget *parent = nullptr);
    ~SessionHomeView() override;

    void render(const SessionHomeInputs &inputs);

    // Asks for a project folder with the create dialog and creates a session on it.
    QCoro::Task<> showCreateSessionDialog();
    // Lets the operator pick one of the recent sessions and opens it.
    QCoro::Task<> showRecentSessionsDialog();

    AppToolbar *toolbar() const { return mToolbar; }
    QLabel *errorLabel() const { return mErrorLabel; }
    PendingLaunchNotice *pendingLaunchNotice() const { return mNotice; }
    ActiveSessionPanel *activeSessionPanel() const { return mActivePanel; }
    WorkspaceTilesPanel *tilesPanel() const { return mTilesPanel; }
    // The main area's page shown: the active session panel or the tiles panel.
    QWidget *mainArea() const;
    OpeningOverlay *openingOverlay() const { return mOverlay; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showOpening(const std::optional<QString> &text);

    const SessionAccessors mAccessors;
    const SessionHomeActions mActions;
    SessionHomeInputs mInputs;

    QWidget *mBase;
    AppToolbar *mToolbar;
    QLabel *mErrorLabel;
    PendingLaunchNotice *mNotice;
    QStackedWidget *mMain;
    ActiveSessionPanel *mActivePanel;
    WorkspaceTilesPanel *mTilesPanel;
    OpeningOverlay *mOverlay;
    // Where the keyboard was when the overlay came, to give it back when it goes.
    QPointer<QWidget> mFocusBeforeOverlay;
};
