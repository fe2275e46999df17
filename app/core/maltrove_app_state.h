#pragma once

#include "api/bootstrap_records.h"
#include "api/maltrove_api_client.h"
#include "core/editable_text.h"
#include "core/initial_auth_state.h"
#include "core/lifetime.h"
#include "workspace/workspace_layout_state.h"
#include "workspace/workspace_preferences.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// The one application controller. It owns all shared state; screens read its fields and call its
// operations, and it tells them to rebuild through `changed()`.
//
// Every field change is made inside `setState`, which requests one rebuild; requests are coalesced into
// one `changed()` on the next event-loop turn. Asynchronous operations take an AliveToken before their
// first wait and stop quietly once the controller is torn down.
//
// The operations of each subsystem are defined in that subsystem's folder (app/session, app/prompt, ...).
class MaltroveAppState : public QObject {
    Q_OBJECT

public:
    explicit MaltroveAppState(QObject *parent = nullptr);
    ~MaltroveAppState() override;

    // ---- Lifecycle (core/) ----
    // Starts the clocks, the preference load and the start-up sign-in.
    void start();
    // Detaches streams, stops timers, closes the client and releases the text fields. Idempotent.
    void teardown();
    bool isMounted() const { return mLifetime.isAlive(); }
    AliveToken aliveToken() const { return mLifetime.token(); }

    // ---- Sign-in (core/) ----
    QCoro::Task<> loadInitialAuth();
    static QCoro::Task<InitialAuthState> loadInitialAuthState();
    QCoro::Task<> connect(bool persistKey = true);

    // Runs one user operation with the busy flag; failures end in `errorMessage` and are not passed on.
    // `action` is called after the busy flag is set and must return the operation's task.
    using TaskFactory = std::function<QCoro::Task<>()>;
    QCoro::Task<> runBusy(TaskFactory action);

    // ---- Derived values (core/) ----
    std::optional<QString> visibleErrorMessage() const;

    // ---- Workspace preferences and tile defaults (workspace/) ----
    QCoro::Task<> loadWorkspacePreferences();
    QCoro::Task<> setWorkspacePreferences(WorkspacePreferences preferences);
    QCoro::Task<> toggleWorkspaceColorMode();
    QCoro::Task<> increaseWorkspaceFontScale();
    QCoro::Task<> decreaseWorkspaceFontScale();
    QCoro::Task<> rememberSuccessfulProjectPath(QString path);
    // Empties tiles of sessions not in `sessions` and fills the empty visible tiles, `activeSessionId`
    // first. Null / absent arguments stand for the controller's own list and active session.
    void syncWorkspaceLayoutDefaults(std::shared_ptr<const SessionSummaryList> sessions = nullptr,
                                     std::optional<QString> activeSessionId = std::nullopt);

    // ---- State and rebuilds ----
    // Applies `mutate` and requests a rebuild (a no-op once torn down).
    void setState(const std::function<void()> &mutate);
    // Test hook: how many rebuilds were requested so far.
    int rebuildRequestCount() const { return mRebuildRequests; }

    // ---- Fields: read by screens, written only by the operations, inside setState ----
    EditableText *baseUrlController;
    EditableText *adminKeyController;

    std::shared_ptr<MaltroveApiClient> client;
    std::optional<BootstrapInfo> bootstrapInfo;
    std::shared_ptr<const SessionSummaryList> sessions;
    std::optional<SessionSummary> activeSession;
    // Model access as last read from the backend; the GiteeAI subscription is read after sign-in.
    std::optional<CodexMainChannelConfig> codexMainChannelConfig;
    std::optional<GiteeAiConnectionStatus> giteeAiConnection;
    std::optional<GiteeAiSubscriptionInfo> giteeAiSubscription;
    std::optional<NewApiConnectionStatus> newApiConnection;

    QDateTime now;
    bool connecting = true;
    bool busy = false;
    std::optional<QString> errorMessage;

    WorkspaceLayoutState workspaceLayout;
    WorkspacePreferences workspacePreferences = WorkspacePreferences::defaults();

Q_SIGNALS:
    // The screens rebuild from the controller's fields.
    void changed();

private:
    void requestRebuild();
    void onClockTick();

    Lifetime mLifetime;
    QTimer mClockTimer;
    // Drives the background NewAPI balance refresh.
    QTimer mNewApiRefreshTimer;
    bool mRebuildPending = false;
    int mRebuildRequests = 0;
};
