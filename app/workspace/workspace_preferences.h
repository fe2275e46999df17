#pragma once

#include "api/json.h"
#include "workspace/workspace_layout_state.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

enum class WorkspaceColorMode { light, dark };

// Clamps to 0.85..1.3, then keeps two decimals the way printing "%.2f" and reading back would.
double normalizeFontScale(double value);
// Trimmed text, or absent when the value is absent or blank.
std::optional<QString> normalizeProjectPath(const std::optional<QString> &value);

// Arguments of WorkspacePreferences::copyWith; an absent member keeps the receiver's value.
struct WorkspacePreferencesChanges {
    std::optional<WorkspaceLayoutMode> layoutMode;
    std::optional<double> fontScale;
    std::optional<WorkspaceColorMode> colorMode;
    std::optional<QString> lastSuccessfulProjectPath;
    std::optional<bool> notificationsEnabled;
    std::optional<bool> rawMessageText;
};

// The user's workspace choices. Immutable: every operation returns a new, normalised record.
class WorkspacePreferences {
public:
    static constexpr double minFontScale = 0.85;
    static constexpr double maxFontScale = 1.3;

    WorkspacePreferences() = default;
    WorkspacePreferences(WorkspaceLayoutMode layoutMode, double fontScale, WorkspaceColorMode colorMode,
                         std::optional<QString> lastSuccessfulProjectPath = std::nullopt,
                         bool notificationsEnabled = true, bool rawMessageText = false);

    // Single layout, scale 1.0, light colours, no remembered folder.
    static const WorkspacePreferences &defaults();

    WorkspaceLayoutMode layoutMode() const { return mLayoutMode; }
    double fontScale() const { return mFontScale; }
    WorkspaceColorMode colorMode() const { return mColorMode; }
    const std::optional<QString> &lastSuccessfulProjectPath() const { return mLastSuccessfulProjectPath; }
    // Desktop notifications when a session needs the operator (the toolbar's bell).
    bool notificationsEnabled() const { return mNotificationsEnabled; }
    // Messages shown as the characters they hold, not rendered as Markdown.
    bool rawMessageText() const { return mRawMessageText; }

    WorkspacePreferences copyWith(const WorkspacePreferencesChanges &changes) const;
    WorkspacePreferences increaseFontScale() const;
    WorkspacePreferences decreaseFontScale() const;
    WorkspacePreferences toggleColorMode() const;
    WorkspacePreferences toggleNotifications() const;
    // "notifications_enabled" is written only when notifications are off and "raw_message_text" only
    // when it is on, so that the usual record keeps its form.
    Json toJson() const;

    bool operator==(const WorkspacePreferences &) const = default;

private:
    WorkspaceLayoutMode mLayoutMode = WorkspaceLayoutMode::single;
    double mFontScale = 1.0;
    WorkspaceColorMode mColorMode = WorkspaceColorMode::light;
    std::optional<QString> mLastSuccessfulProjectPath;
    bool mNotificationsEnabled = true;
    bool mRawMessageText = false;
};

// "single", "two_columns", "four_grid".
const char *workspaceLayoutModeName(WorkspaceLayoutMode mode);
// "light", "dark".
const char *workspaceColorModeName(WorkspaceColorMode mode);

// Preference storage: the user's settings file (QSettings, INI format, user scope, "Maltrove"), under
// "workspace", one key per field of the JSON form. Both complete at once. The load never fails: an
// unreadable or damaged file gives the defaults, and a value that cannot be read gives that field's
// default. A save that cannot be written is dropped; the preferences still hold for this run.
QCoro::Task<WorkspacePreferences> loadWorkspacePreferences();
QCoro::Task<> saveWorkspacePreferences(WorkspacePreferences preferences);
