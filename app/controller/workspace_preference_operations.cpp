// Preference operations of the controller. None of them is blocked by the busy state: font size and
// colours stay adjustable while a backend operation runs.
#include "controller/maltrove_app_state.h"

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
        mWorkspacePreferences = preferences;
        mWorkspaceLayout.setMode(preferences.layoutMode());
        alignWorkspaceLayout(*mSessions, std::nullopt);
    });
}

QCoro::Task<> MaltroveAppState::toggleWorkspaceColorMode()
{
    return setWorkspacePreferences(mWorkspacePreferences.toggleColorMode());
}

QCoro::Task<> MaltroveAppState::increaseWorkspaceFontScale()
{
    return setWorkspacePreferences(mWorkspacePreferences.increaseFontScale());
}

QCoro::Task<> MaltroveAppState::decreaseWorkspaceFontScale()
{
    return setWorkspacePreferences(mWorkspacePreferences.decreaseFontScale());
}

QCoro::Task<> MaltroveAppState::rememberSuccessfulProjectPath(QString path)
{
    const WorkspacePreferences next = mWorkspacePreferences.copyWith({.lastSuccessfulProjectPath = path});
    if (next.lastSuccessfulProjectPath() == mWorkspacePreferences.lastSuccessfulProjectPath())
        co_return;
    if (!isMounted())
        co_return;
    setState([&] { mWorkspacePreferences = next; });
    // Written at once with the signed-in backend's workspace; a save that cannot be written is dropped, so
    // the session creation never fails because of it.
    saveBackendWorkspaceIfChanged();
}
