#pragma once

#include "api/bootstrap_records.h"
#include "api/model_access_records.h"
#include "screens/home/toolbar_controls.h"

#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

// What the toolbar's action group does, besides the controls' actions.
struct AppToolbarActions {
    std::function<void()> showCreateSessionDialog;
    std::function<void()> showRecentSessionsDialog;
    std::function<void()> showNewApiRechargeDialog;
    std::function<void()> showGiteeAiRechargeDialog;
    ToolbarControlActions controls;
};

// What the toolbar shows, from the controller's state.
struct AppToolbarInputs {
    BootstrapCapabilities capabilities;
    bool busy = false;
    WorkspaceLayoutMode mode = WorkspaceLayoutMode::single;
    WorkspacePreferences preferences;
    std::optional<GiteeAiConnectionStatus> giteeAiConnection;
    std::optional<GiteeAiSubscriptionInfo> giteeAiSubscription;
    std::optional<NewApiConnectionStatus> newApiConnection;
    QString backendName; // host and port of the signed-in backend
};

// The bar across the top of the home screen: the action group ("创建", "最近会话", and the NewAPI balance
// and GiteeAI renewal buttons while those are connected) at the left and the ToolbarControls at the
// right, in one row from 840 wide on; narrower, the controls go on a line of their own below the actions.
// Both parts wrap when they do not fit.
class AppToolbar : public QWidget {
    Q_OBJECT

public:
    static constexpr int oneRowMinimumWidth = 840;

    explicit AppToolbar(AppToolbarActions actions, QWidget *parent = nullptr);

    void render(const AppToolbarInputs &inputs);
    // Gives the toolbar's buttons their keyboard shortcuts, anywhere in `scope`'s window.
    void addShortcuts(QWidget *scope);

    QWidget *actionGroup() const { return mActionGroup; }
    QPushButton *createButton() const { return mCreate; }
    QPushButton *recentSessionsButton() const { return mRecentSessions; }
    QPushButton *balanceButton() const { return mBalance; }
    QPushButton *renewalButton() const { return mRenewal; }
    ToolbarControls *controls() const { return mControls; }

private:
    QPushButton *actionButton(const QString &text, const QString &icon, std::function<void()> action);

    QWidget *mActionGroup;
    QPushButton *mCreate;
    QPushButton *mRecentSessions;
    QPushButton *mBalance;
    QPushButton *mRenewal;
    ToolbarControls *mControls;
};
