/*
 * Holds the workspace choices as an immutable record and moves them to and from the settings file.
 * Changes go through copyWith and the full constructor, where the font scale and the folder are
 * normalised, so a record never carries a raw value. Loading ends in the same constructor, after
 * replacing unreadable values with defaults. The mode names serve the JSON form, saving and
 * loading alike, which keeps the three in step.
 */
#include "workspace/workspace_preferences.h"

#include "core/user_settings.h"

#include <QSettings>

#include <algorithm>
#include <charconv>
#include <cmath>

double normalizeFontScale(double value)
{
    if (std::isnan(value)) {
        // A scale that is not a number would make every font size meaningless; fall back to 100 %.
        value = 1.0;
    }
    // Infinities are clamped to the nearer bound. The bounds have at most two decimals themselves,
    // so the rounding below cannot leave the range.
    const double clamped = std::clamp(value, WorkspacePreferences::minFontScale, WorkspacePreferences::maxFontScale);
    // Round through the two-decimal text form so that 1.1 + 0.1 becomes exactly the double of "1.20".
    char text[32];
    // to_chars and from_chars ignore the locale, so a decimal comma cannot break the round trip.
    // The clamped value needs four characters, well within the buffer.
    const auto written = std::to_chars(text, text + sizeof text, clamped, std::chars_format::fixed, 2);
    double rounded = clamped;
    std::from_chars(text, written.ptr, rounded);
    return rounded;
}

// Only the ends are trimmed: " /a b " becomes "/a b".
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
                                           std::optional<QString> lastSuccessfulProjectPath, bool notificationsEnabled,
                                           bool rawMessageText)
    : mLayoutMode(layoutMode),
      mFontScale(normalizeFontScale(fontScale)),
      mColorMode(colorMode),
      mLastSuccessfulProjectPath(normalizeProjectPath(lastSuccessfulProjectPath)),
      mNotificationsEnabled(notificationsEnabled),
      mRawMessageText(rawMessageText)
{
}

// Built on the first call and shared from then on, so the reference stays valid until the program
// ends.
const WorkspacePreferences &WorkspacePreferences::defaults()
{
    static const WorkspacePreferences instance;
    return instance;
}

// An absent folder in the changes keeps the current one, so absence cannot clear it. A blank text
// can: it is present and therefore chosen, and the constructor then normalises it to absent.
WorkspacePreferences WorkspacePreferences::copyWith(const WorkspacePreferencesChanges &changes) const
{
    return WorkspacePreferences(changes.layoutMode.value_or(mLayoutMode), changes.fontScale.value_or(mFontScale),
                                changes.colorMode.value_or(mColorMode),
                                changes.lastSuccessfulProjectPath ? changes.lastSuccessfulProjectPath
                                                                  : mLastSuccessfulProjectPath,
                                changes.notificationsEnabled.value_or(mNotificationsEnabled),
                                changes.rawMessageText.value_or(mRawMessageText));
}

// At the upper bound the step has no effect: 1.3 becomes 1.4 and is clamped back.
WorkspacePreferences WorkspacePreferences::increaseFontScale() const
{
    return copyWith({.fontScale = mFontScale + 0.1});
}

// A step down cut short by the bound is not undone by a step up: 0.9 goes to 0.85, then to 0.95.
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
    if (mRawMessageText)
        json["raw_message_text"] = true;
    return json;
}

// These names are stored, so renaming one makes files that hold the old name fall back to the
// default layout.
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

namespace {

const QString settingsGroup = QStringLiteral("workspace");
const QString layoutModeKey = QStringLiteral("layout_mode");
const QString fontScaleKey = QStringLiteral("font_scale");
const QString colorModeKey = QStringLiteral("color_mode");
// This key is shared with the per-backend storage: loadBackendWorkspace reads it while no backend
// has an entry, and saveBackendWorkspace removes it.
const QString projectPathKey = QStringLiteral("last_successful_project_path");
const QString notificationsKey = QStringLiteral("notifications_enabled");
const QString rawMessageTextKey = QStringLiteral("raw_message_text");

// Finds the mode whose saved name equals the text exactly, case included. A missing key reads as
// empty text, matches no name and gives the fallback.
template<typename Mode, std::size_t N>
Mode modeNamed(const QVariant &value, const Mode (&modes)[N], const char *(*nameOf)(Mode), Mode fallback)
{
    const QString text = value.toString();
    for (Mode mode : modes) {
        if (text == QLatin1String(nameOf(mode)))
            return mode;
    }
    return fallback;
}

WorkspacePreferences readPreferences(const QSettings &settings)
{
    const WorkspacePreferences &defaults = WorkspacePreferences::defaults();
    // With a file in error no single value is used, not even one that could be read.
    if (settings.status() != QSettings::NoError)
        return defaults;
    static const WorkspaceLayoutMode layoutModes[] = {WorkspaceLayoutMode::single, WorkspaceLayoutMode::twoColumns,
                                                      WorkspaceLayoutMode::fourGrid};
    static const WorkspaceColorMode colorModes[] = {WorkspaceColorMode::light, WorkspaceColorMode::dark};
    const QString group = settingsGroup + QLatin1Char('/');
    bool scaleRead = false;
    const double scale = settings.value(group + fontScaleKey).toDouble(&scaleRead);
    const QVariant path = settings.value(group + projectPathKey);
    return WorkspacePreferences(
        modeNamed(settings.value(group + layoutModeKey), layoutModes, workspaceLayoutModeName, defaults.layoutMode()),
        scaleRead && std::isfinite(scale) ? scale : defaults.fontScale(),
        modeNamed(settings.value(group + colorModeKey), colorModes, workspaceColorModeName, defaults.colorMode()),
        path.typeId() == QMetaType::QString ? std::optional<QString>(path.toString()) : std::nullopt,
        // Only an explicit "false" turns them off: a damaged value must not silence them.
        settings.value(group + notificationsKey).toString() != QLatin1String("false"),
        // Only an explicit "true": files written before the preference existed render Markdown.
        settings.value(group + rawMessageTextKey).toString() == QLatin1String("true"));
}

} // namespace

QCoro::Task<WorkspacePreferences> loadWorkspacePreferences()
{
    co_return readPreferences(userSettings());
}

// Taken by value so that the coroutine owns its copy, whatever happens to the caller's.
QCoro::Task<> saveWorkspacePreferences(WorkspacePreferences preferences)
{
    QSettings settings = userSettings();
    // Keys are set and removed one by one because the group also holds the array of backend
    // workspaces; clearing the whole group would delete it.
    settings.beginGroup(settingsGroup);
    settings.setValue(layoutModeKey, QLatin1String(workspaceLayoutModeName(preferences.layoutMode())));
    settings.setValue(fontScaleKey, preferences.fontScale());
    settings.setValue(colorModeKey, QLatin1String(workspaceColorModeName(preferences.colorMode())));
    // An absent folder must remove the key, or the next load would bring the old one back.
    if (preferences.lastSuccessfulProjectPath())
        settings.setValue(projectPathKey, *preferences.lastSuccessfulProjectPath());
    else
        settings.remove(projectPathKey);
    // The default is stored as a missing key, which loading reads as on; the raw text flag below
    // works the same way with off as its default.
    if (preferences.notificationsEnabled())
        settings.remove(notificationsKey);
    else
        settings.setValue(notificationsKey, false);
    if (preferences.rawMessageText())
        settings.setValue(rawMessageTextKey, true);
    else
        settings.remove(rawMessageTextKey);
    settings.endGroup();
    // Writes the changes out now instead of leaving them to a later event-loop turn or the
    // destructor.
    settings.sync();
    co_return;
}
