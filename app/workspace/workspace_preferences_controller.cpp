// Preference operations of the controller. None of them is blocked by the busy state: font size and
// colours stay adjustable while a backend operation runs.
#include "core/maltrove_app_state.h"

QCoro::Task<> MaltroveAppState::loadWorkspacePreferences()
{
    const AliveToken alive = aliveToken();
    const WorkspacePreferences loaded = co_await ::loadWorkspacePreferences();
    if (!alive)
        co_return;
    installWorkspacePreferences(loaded);
}

QCoro::Task<> MaltroveAppState::setWorkspacePreferences(WorkspacePreferences preferences)
{
    if (!isMounted())
        co_return;
    installWorkspacePreferences(preferences);
    co_await saveWorkspacePreferences(preferences);
}

void MaltroveAppState::installWorkspacePreferences(const WorkspacePreferences &preferences)
{
    setState([&] {
        workspacePreferences = preferences;
        workspaceLayout.setMode(preferences.layoutMode());
        syncWorkspaceLayoutDefaults();
    });
}

QCoro::Task<> MaltroveAppState::toggleWorkspaceColorMode()
{
    return setWorkspacePreferences(workspacePreferences.toggleColorMode());
}

QCoro::Task<> MaltroveAppState::increaseWorkspaceFontScale()
{
    return setWorkspacePreferences(workspacePreferences.increaseFontScale());
}

QCoro::Task<> MaltroveAppState::decreaseWorkspaceFontScale()
{
    return setWorkspacePreferences(workspacePreferences.decreaseFontScale());
}

QCoro::Task<> MaltroveAppState::rememberSuccessfulProjectPath(QString path)
{
    const WorkspacePreferences next = workspacePreferences.copyWith({.lastSuccessfulProjectPath = path});
    if (next.lastSuccessfulProjectPath() == workspacePreferences.lastSuccessfulProjectPath())
        co_return;
    if (isMounted())
        setState([&] { workspacePreferences = next; });
    // Saved even after teardown; a failing save must never make the session creation fail.
    try {
        co_await saveWorkspacePreferences(next);
    } catch (...) {
    }
}
