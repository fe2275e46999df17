// Model access: the providers' states, their dialogs, the dialog offered after sign-in, and following a
// launch that the backend holds until model access is ready.
#include "controller/maltrove_app_state.h"

#include "api/api_failures.h"
#include "controller/client_guard.h"
#include "core/detached_task.h"
#include "core/sleep_while_alive.h"

#include <QScopeGuard>

using namespace std::chrono_literals;

QCoro::Task<> MaltroveAppState::refreshNewApiConnectionState(bool background)
{
    if (!mClient)
        co_return;
    const ClientGuard guard(*this);
    // The background refresh only watches the balance of an account that is already connected.
    if (background && !(mNewApiConnection && mNewApiConnection->connected))
        co_return;
    if (mRefreshingNewApiConnection)
        co_return;
    setState([this] { mRefreshingNewApiConnection = true; });
    std::optional<QString> failure;
    try {
        NewApiConnectionStatus status = co_await guard.client->getNewApiConnection();
        if (guard.current())
            setState([&] { mNewApiConnection = std::move(status); });
    } catch (const MaltroveApiException &error) {
        failure = error.message;
    } catch (...) {
        failure = QStringLiteral("NewAPI 接入状态刷新失败");
    }
    if (!guard.alive())
        co_return;
    const bool reported = failure && !background && guard.current();
    setState([&] {
        if (reported)
            mErrorMessage = failure;
        mRefreshingNewApiConnection = false;
    });
}

QCoro::Task<> MaltroveAppState::refreshGiteeAiConnectionState()
{
    if (!mClient)
        co_return;
    const ClientGuard guard(*this);
    std::optional<GiteeAiConnectionStatus> status;
    std::optional<QString> failure;
    try {
        status = co_await guard.client->getGiteeAiConnection();
    } catch (const MaltroveApiException &error) {
        failure = error.message;
    } catch (...) {
        failure = QStringLiteral("GiteeAI 接入状态刷新失败");
    }
    if (!guard.current())
        co_return;
    if (failure) {
        setState([&] { mErrorMessage = failure; });
        co_return;
    }
    const bool connected = status->connected;
    setState([&] {
        mGiteeAiConnection = std::move(status);
        // Without a connection there is nothing to renew.
        if (!connected)
            mGiteeAiSubscription.reset();
    });
    if (connected)
        co_await refreshGiteeAiSubscription(guard.client);
}

QCoro::Task<> MaltroveAppState::refreshGiteeAiSubscription(std::shared_ptr<MaltroveApiClient> startedWith)
{
    const AliveToken alive = aliveToken();
    try {
        GiteeAiSubscriptionInfo subscription = co_await startedWith->getGiteeAiSubscription();
        if (alive && isSignedInWith(startedWith))
            setState([&] { mGiteeAiSubscription = std::move(subscription); });
    } catch (...) {
        // The renewal button then shows no expiry; the last one read stays.
    }
}

void MaltroveAppState::scheduleModelAccessPrompt(std::shared_ptr<MaltroveApiClient> client)
{
    if (mModelAccessPromptScheduled)
        return;
    setState([this] { mModelAccessPromptScheduled = true; });
    if (!mServices.screens)
        return;
    // After the frame that shows the signed-in screen, so that the dialog opens over it.
    mServices.screens->afterNextFrame([this, alive = aliveToken(), client = std::weak_ptr<MaltroveApiClient>(client)] {
        if (alive && isSignedInWith(client.lock()))
            startDetached(showModelAccessDialog());
    });
}

bool MaltroveAppState::canOpenProviderDialog() const
{
    return mClient && !mProviderDialogOpen && mServices.screens && mServices.screens->canOpenDialogs();
}

QScopeGuard<std::function<void()>> MaltroveAppState::holdProviderDialog()
{
    setState([this] { mProviderDialogOpen = true; });
    return QScopeGuard<std::function<void()>>([this, alive = aliveToken()] {
        if (alive)
            setState([this] { mProviderDialogOpen = false; });
    });
}

QCoro::Task<> MaltroveAppState::showModelAccessDialog(ModelAccessInitialTab initialTab)
{
    if (!canOpenProviderDialog())
        co_return;
    // Held by the operation: the controller may go while the dialog is open.
    const std::shared_ptr<ControllerScreens> screens = mServices.screens;
    const ClientGuard guard(*this);
    const auto dialogDone = holdProviderDialog();

    const bool saved = co_await screens->runModelAccessDialog(guard.client, initialTab);
    if (!guard.alive() || !saved)
        co_return;

    // The dialog changed the backend's configuration: read back all that it may have touched. A failure
    // here goes to the caller.
    CodexMainChannelConfig mainChannel = co_await guard.client->getCodexMainChannel();
    if (!guard.current())
        co_return;
    setState([&] { mCodexMainChannelConfig = std::move(mainChannel); });
    co_await refreshGiteeAiConnectionState();
    if (!guard.current())
        co_return;
    co_await refreshNewApiConnectionState();
    if (!guard.current())
        co_return;
    // A launch that can start now is seen at once rather than at the next poll.
    if (mBootstrapInfo && mBootstrapInfo->pendingLaunch) {
        co_await refreshBootstrapSessions(guard.client);
        if (!guard.current())
            co_return;
    }
    screens->showTransientMessage(QStringLiteral("大模型接入配置已保存"), 4s);
}

QCoro::Task<> MaltroveAppState::showGiteeAiRechargeDialog()
{
    if (!canOpenProviderDialog())
        co_return;
    const std::shared_ptr<ControllerScreens> screens = mServices.screens;
    const ClientGuard guard(*this);
    const auto dialogDone = holdProviderDialog();

    const bool renewed = co_await screens->runGiteeAiRechargeDialog(guard.client);
    // Only a renewal reported as complete changes the subscription.
    if (guard.alive() && renewed)
        co_await refreshGiteeAiConnectionState();
}

QCoro::Task<> MaltroveAppState::showNewApiRechargeDialog()
{
    if (!canOpenProviderDialog())
        co_return;
    const std::shared_ptr<ControllerScreens> screens = mServices.screens;
    const ClientGuard guard(*this);
    const auto dialogDone = holdProviderDialog();

    co_await screens->runNewApiRechargeDialog(guard.client);
    // A payment can land without the page saying so: the balance is read whatever the dialog reported.
    if (guard.alive())
        co_await refreshNewApiConnectionState();
}

void MaltroveAppState::schedulePendingLaunchRefresh(std::shared_ptr<MaltroveApiClient> client,
                                                    PendingLaunchSummary launch)
{
    if (mPendingLaunchRefreshRequestId == launch.launchRequestId)
        return;
    // Nothing shows this mark: no rebuild.
    mPendingLaunchRefreshRequestId = launch.launchRequestId;
    startDetached(refreshUntilPendingLaunchSettles(std::move(client), launch.launchRequestId));
}

bool MaltroveAppState::pendingLaunchIs(const QString &launchRequestId) const
{
    return mBootstrapInfo && mBootstrapInfo->pendingLaunch
        && mBootstrapInfo->pendingLaunch->launchRequestId == launchRequestId;
}

QCoro::Task<> MaltroveAppState::refreshUntilPendingLaunchSettles(std::shared_ptr<MaltroveApiClient> client,
                                                                 QString launchRequestId)
{
    const AliveToken alive = aliveToken();
    const auto following = [&] { return alive && isSignedInWith(client); };
    std::optional<QString> failure;
    try {
        // No attempt limit: the backend decides how long it holds the launch.
        while (following() && pendingLaunchIs(launchRequestId)) {
            // Decided afresh before every wait, so the pace follows what the launch waits for.
            const std::chrono::milliseconds interval =
                mPendingLaunchPollIntervals.next(pendingLaunchUserActionMessage().has_value());
            co_await SleepWhileAlive(mLifetime, interval);
            if (!following())
                break;
            // A top-up made in the provider's page elsewhere shows only in a fresh NewAPI status.
            if (pendingLaunchWaitingForNewApiBalance()) {
                co_await refreshNewApiConnectionState(true);
                if (!following())
                    break;
            }
            // Once the launch has started, this makes its session the active one and loads it.
            co_await refreshBootstrapSessions(client);
        }
    } catch (const MaltroveApiException &error) {
        failure = error.message;
    } catch (...) {
        failure = QStringLiteral("启动会话状态刷新失败");
    }
    if (!alive)
        co_return;
    const bool signedInAgain = !isSignedInWith(client);
    const bool reported = failure && !signedInAgain;
    const bool stillMarked = mPendingLaunchRefreshRequestId == launchRequestId;
    if (reported || stillMarked) {
        setState([&] {
            if (reported)
                mErrorMessage = failure;
            if (stillMarked)
                mPendingLaunchRefreshRequestId.reset();
        });
    }
    // A sign-in that found this same launch left it to this loop, which has just let it go: follow it with
    // the new client, or nothing would notice it start.
    if (signedInAgain)
        resumeFollowingPendingLaunch();
}

void MaltroveAppState::resumeFollowingPendingLaunch()
{
    // A client being replaced (closed, not yet succeeded) leaves this to the sign-in that replaces it.
    if (isSignedInWith(mClient) && !mPendingLaunchRefreshRequestId && mBootstrapInfo && mBootstrapInfo->pendingLaunch)
        schedulePendingLaunchRefresh(mClient, *mBootstrapInfo->pendingLaunch);
}
