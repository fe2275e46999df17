#include "workspace/workspace_preferences.h"

#include <algorithm>
#include <charconv>
#include <cmath>

double normalizeFontScale(double value)
{
    if (std::isnan(value)) {
        // A scale that is not a number would make every font size meaningless; fall back to 100 %.
        value = 1.0;
    }
    const double clamped = std::clamp(value, WorkspacePreferences::minFontScale, WorkspacePreferences::maxFontScale);
    // Round through the two-decimal text form so that 1.1 + 0.1 becomes exactly the double of "1.20".
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, clamped, std::chars_format::fixed, 2);
    double rounded = clamped;
    std::from_chars(text, written.ptr, rounded);
    return rounded;
}

std::optional<QString> normalizeProjectPath(const std::optional<QString> &value)
{
    if (!value) {
        return std::nullopt;
    }
    QString trimmed = value->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

WorkspacePreferences::WorkspacePreferences(WorkspaceLayoutMode layoutMode, double fontScale,
                                           WorkspaceColorMode colorMode,
                                           std::optional<QString> lastSuccessfulProjectPath, bool notificationsEnabled)
    : mLayoutMode(layoutMode),
      mFontScale(normalizeFontScale(fontScale)),
      mColorMode(colorMode),
      mLastSuccessfulProjectPath(normalizeProjectPath(lastSuccessfulProjectPath)),
      mNotificationsEnabled(notificationsEnabled)
{
}

const WorkspacePreferences &WorkspacePreferences::defaults()
{
    static const WorkspacePreferences instance;
    return instance;
}

WorkspacePreferences WorkspacePreferences::copyWith(const WorkspacePreferencesChanges &changes) const
{
    return WorkspacePreferences(changes.layoutMode.value_or(mLayoutMode), changes.fontScale.value_or(mFontScale),
                                changes.colorMode.value_or(mColorMode),
                                changes.lastSuccessfulProjectPath ? changes.lastSuccessfulProjectPath
                                                                  : mLastSuccessfulProjectPath,
                                changes.notificationsEnabled.value_or(mNotificationsEnabled));
}

WorkspacePreferences WorkspacePreferences::increaseFontScale() const
{
    return copyWith({.fontScale = mFontScale + 0.1});
}

WorkspacePreferences WorkspacePreferences::decreaseFontScale() const
{
    return copyWith({.fontScale = mFontScale - 0.1});
}

WorkspacePreferences WorkspacePreferences::toggleColorMode() const
{
    return copyWith(
        {.colorMode = mColorMode == WorkspaceColorMode::light ? WorkspaceColorMode::dark : WorkspaceColorMode::light});
}

WorkspacePreferences WorkspacePreferences::toggleNotifications() const
{
    return copyWith({.notificationsEnabled = !mNotificationsEnabled});
}

Json WorkspacePreferences::toJson() const
{
    Json json = Json::object();
    json["layout_mode"] = workspaceLayoutModeName(mLayoutMode);
    json["font_scale"] = mFontScale;
    json["color_mode"] = workspaceColorModeName(mColorMode);
    if (mLastSuccessfulProjectPath) {
        json["last_successful_project_path"] = mLastSuccessfulProjectPath->toStdString();
    }
    if (!mNotificationsEnabled)
        json["notifications_enabled"] = false;
    return json;
}

const char *workspaceLayoutModeName(WorkspaceLayoutMode mode)
{
    switch (mode) {
    case WorkspaceLayoutMode::single:
        return "single";
    case WorkspaceLayoutMode::twoColumns:
        return "two_columns";
    case WorkspaceLayoutMode::fourGrid:
        return "four_grid";
    }
    return "single";
}

const char *workspaceColorModeName(WorkspaceColorMode mode)
{
    return mode == WorkspaceColorMode::dark ? "dark" : "light";
}

QCoro::Task<WorkspacePreferences> loadWorkspacePreferences()
{
    co_return WorkspacePreferences::defaults();
}

QCoro::Task<> saveWorkspacePreferences(WorkspacePreferences /*preferences*/)
{
    co_return;
}
