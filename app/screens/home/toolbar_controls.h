#pragma once

#include "api/bootstrap_records.h"
#include "workspace/workspace_layout_state.h"
#include "workspace/workspace_preferences.h"

#include <QWidget>

#include <functional>
#include <optional>

class BackendMenuButton;
class QLabel;
class QToolButton;
class SegmentedButton;

// What the toolbar's controls do; each goes to the controller.
struct ToolbarControlActions {
    std::function<void()> showModelAccessDialog;
    std::function<void()> refreshSessions;
    std::function<void()> openMaltroveWebsite;
    std::function<void(WorkspaceLayoutMode mode)> setWorkspaceLayoutMode;
    std::function<void()> increaseWorkspaceFontScale;
    std::function<void()> decreaseWorkspaceFontScale;
    std::function<void()> toggleWorkspaceColorMode;
    std::function<void()> toggleWorkspaceNotifications;
    std::function<void()> stopAllSessions;
    std::function<void()> switchBackend;
    std::function<void()> signOut;
};

// The right-hand controls of the toolbar, wrapping onto further lines when they do not fit: the layout
// switch, the font size (minus, percentage, plus, wrapping as one unit), the colour mode, the bell that
// turns desktop notifications on and off, "Codex 主通道", "刷新", "停止全部", "官网" and the signed-in backend
// with its menu. Everything that talks to the backend or changes the tiles is disabled while busy; font size,
// colours, the website and leaving the backend stay usable.
class ToolbarControls : public QWidget {
    Q_OBJECT

public:
    explicit ToolbarControls(ToolbarControlActions actions, QWidget *parent = nullptr);

    // `backendName`: the signed-in backend's host and port.
    void render(const BootstrapCapabilities &capabilities, bool busy, WorkspaceLayoutMode mode,
                const WorkspacePreferences &preferences, const QString &backendName);

    // Gives the layouts and font buttons their keyboard shortcuts, anywhere in `scope`'s window.
    void addShortcuts(QWidget *scope);

    SegmentedButton *layoutSwitch() const { return mLayoutSwitch; }
    QToolButton *decreaseFontButton() const { return mDecreaseFont; }
    QLabel *fontScaleLabel() const { return mFontScale; }
    QToolButton *increaseFontButton() const { return mIncreaseFont; }
    QToolButton *colorModeButton() const { return mColorMode; }
    // Checked while notifications are on.
    QToolButton *notificationsButton() const { return mNotifications; }
    QToolButton *modelAccessButton() const { return mModelAccess; }
    QToolButton *refreshButton() const { return mRefresh; }
    QToolButton *stopAllButton() const { return mStopAll; }
    QToolButton *websiteButton() const { return mWebsite; }
    BackendMenuButton *backendButton() const { return mBackend; }

private:
    QToolButton *iconButton(const QString &icon, const QString &toolTip, std::function<void()> action);

    ToolbarControlActions mActions;
    SegmentedButton *mLayoutSwitch;
    QWidget *mFontUnit;
    QToolButton *mDecreaseFont;
    QLabel *mFontScale;
    QToolButton *mIncreaseFont;
    QToolButton *mColorMode;
    QToolButton *mNotifications;
    QToolButton *mModelAccess;
    QToolButton *mRefresh;
    QToolButton *mStopAll;
    QToolButton *mWebsite;
    BackendMenuButton *mBackend;
    std::optional<WorkspaceColorMode> mShownColorMode;
    std::optional<bool> mShownNotificationsEnabled;
};

// The font scale as a whole percentage, halves rounded away from zero: 1.15 gives "115%".
QString fontScalePercentText(double fontScale);
