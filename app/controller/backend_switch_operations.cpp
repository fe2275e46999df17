// What belongs to the signed-in backend alone (its tiles, its last project folder, the input written for
// its sessions), and leaving it for the sign-in screen.
#include "controller/maltrove_app_state.h"

#include "workspace/backend_address.h"

#include <set>

std::optional<QUrl> MaltroveAppState::signedInBackend() const
{
    if (!mClient)
        return std::nullopt;
    return backendAddressOf(mClient->baseUri());
}

QCoro::Task<> MaltroveAppState::switchBackend()
{
    co_await leaveBackend(false);
}

QCoro::Task<> MaltroveAppState::signOut()
{
    co_await leaveBackend(true);
}

QCoro::Task<> MaltroveAppState::leaveBackend(bool forgetKey)
{
    const std::optional<QUrl> backend = signedInBackend();
    if (!backend || !isMounted())
        co_return;
    const AliveToken alive = aliveToken();
    const std::shared_ptr<MaltroveApiClient> leaving = mClient;
    co_await closeAllSessionStreams();
    // Torn down meanwhile, or already left by an earlier click.
    if (!alive || mClient != leaving)
        co_return;
    releaseSignedInBackend();

    mBaseUrlController->setText(backendAddressText(*backend));
    mAdminKeyController->clear();
    setState([&] {
        mBootstrapInfo.reset();
        mSessions = std::make_shared<const SessionSummaryList>();
        mActiveSession.reset();
        mCodexMainChannelConfig.reset();
        mGiteeAiConnection.reset();
        mGiteeAiSubscription.reset();
        mNewApiConnection.reset();
        mModelAccessPromptScheduled = false;
        mWorkspaceLayout.tileSessionIds = {};
        mWorkspaceLayout.maximizedTileIndex.reset();
        mWorkspacePreferences = mWorkspacePreferences.copyWith({.lastSuccessfulProjectPath = QString()});
        mErrorMessage.reset();
        mConnecting = false;
        mRememberKey = !forgetKey && mRememberedBackends.keyInKeyring(*backend);
    });
    if (forgetKey) {
        co_await forgetStoredKey(*backend);
        if (!alive)
            co_return;
    }
    // A keyring the operator declined earlier may be open now.
    co_await checkKeyring();
}

void MaltroveAppState::releaseSignedInBackend()
{
    if (const std::optional<QUrl> backend = signedInBackend()) {
        saveBackendWorkspaceIfChanged();
        // What was written but not sent waits for the next sign-in to this backend: prompts still queued
        // (they are never sent now) come back ahead of the draft.
        std::set<QString> sessionIds;
        for (const QString &id : mRuntimeStore.sessionIds())
            sessionIds.insert(id);
        for (const auto &[id, queue] : mPromptQueues)
            sessionIds.insert(id);
        for (const auto &[id, images] : mPendingChatImages)
            sessionIds.insert(id);
        std::map<QString, UnsentPromptInput> &aside = mUnsentInputByBackend[backendAddressText(*backend)];
        for (const QString &id : sessionIds) {
            const SessionRuntimeState *record = mRuntimeStore.lookup(id);
            const auto queue = mPromptQueues.find(id);
            UnsentPromptInput input = takeBackUnsentPrompts(
                queue == mPromptQueues.end() ? PromptQueue() : queue->second,
                {record ? record->draftPrompt : QString(), *pendingChatImagesForSession(id)});
            if (!input.empty())
                aside[id] = std::move(input);
        }
        mClient->close();
    }
    mClient.reset();
    mSavedBackendWorkspace.reset();
    // A drain in progress ends on its own: its prompts belong to a sign-in that has ended.
    mPromptControllers.clear();
    mRecentlyOpenedSessionIds.clear();
    for (auto &entry : mPromptQueues)
        entry.second.clear();
    mRuntimeStore.clear();
    mPendingChatImages.clear();
    mUnconfirmedPrompts.clear();
    mStreamWatchdog.clear();
}

void MaltroveAppState::installBackendWorkspace(const QUrl &backend, const BackendWorkspace &workspace)
{
    mWorkspaceLayout.tileSessionIds = workspace.tileSessionIds;
    mWorkspaceLayout.maximizedTileIndex.reset();
    if (workspace.maximizedTileIndex)
        mWorkspaceLayout.toggleMaximizedTile(*workspace.maximizedTileIndex);
    mWorkspacePreferences =
        mWorkspacePreferences.copyWith({.lastSuccessfulProjectPath = workspace.lastSuccessfulProjectPath.value_or(QString())});

    auto aside = mUnsentInputByBackend.extract(backendAddressText(backend));
    if (aside.empty())
        return;
    for (auto &[id, input] : aside.mapped()) {
        mRuntimeStore.ensure(id).draftPrompt = input.text;
        if (!input.images.empty())
            mPendingChatImages[id] = std::make_shared<const PendingChatImageList>(std::move(input.images));
    }
}

void MaltroveAppState::saveBackendWorkspaceIfChanged()
{
    const std::optional<QUrl> backend = signedInBackend();
    if (!backend)
        return;
    const BackendWorkspace current{mWorkspaceLayout.tileSessionIds, mWorkspaceLayout.maximizedTileIndex,
                                   mWorkspacePreferences.lastSuccessfulProjectPath()};
    if (mSavedBackendWorkspace == current)
        return;
    saveBackendWorkspace(*backend, current);
    mSavedBackendWorkspace = current;
}
