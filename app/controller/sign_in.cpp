// Start-up sign-in and `connect`.
#include "controller/maltrove_app_state.h"

#include "api/api_failures.h"
#include "core/detached_task.h"
#include "core/log_file.h"
#include "core/logging.h"

QCoro::Task<InitialAuthState> MaltroveAppState::loadInitialAuthState()
{
    co_return readInitialAuthStateFromEnvironment();
}

QCoro::Task<> MaltroveAppState::loadInitialAuth()
{
    const AliveToken alive = aliveToken();
    const InitialAuthState state = co_await loadInitialAuthState();
    if (!alive)
        co_return;
    if (state.unparsableBaseUriText) {
        // Signing in to an address the operator did not give would be a surprise: ask instead, showing
        // what was given so that the message and the field agree.
        mBaseUrlController->setText(*state.unparsableBaseUriText);
        if (state.adminKey)
            mAdminKeyController->setText(*state.adminKey);
        setState([this] {
            mErrorMessage = QStringLiteral("后端地址格式不正确");
            mConnecting = false;
        });
        co_return;
    }
    mBaseUrlController->setText(state.baseUri.toString());
    if (state.hasAdminKey()) {
        mAdminKeyController->setText(*state.adminKey);
        co_await connect(state.source == AuthSource::urlFragment);
        co_return;
    }
    setState([this] { mConnecting = false; });
}

QCoro::Task<> MaltroveAppState::connect(bool persistKey)
{
    const AliveToken alive = aliveToken();
    const auto signOutWith = [this](const QString &message) {
        setState([this, &message] {
            mErrorMessage = message;
            mConnecting = false;
        });
    };

    // 1-2. Validate what was typed before anything is sent. Only HTTP can reach the backend: another scheme
    // is a mistyped address, not an unreachable backend.
    const QUrl baseUri(mBaseUrlController->text().trimmed(), QUrl::StrictMode);
    if (!baseUri.isValid() || !isHttpScheme(baseUri.scheme()) || baseUri.host().isEmpty()) {
        signOutWith(QStringLiteral("后端地址格式不正确"));
        co_return;
    }
    const QString adminKey = mAdminKeyController->text().trimmed();
    if (adminKey.isEmpty()) {
        signOutWith(QStringLiteral("请输入 admin key"));
        co_return;
    }

    // 3-4.
    setState([this] {
        mConnecting = true;
        mErrorMessage.reset();
    });
    const auto newClient = std::make_shared<MaltroveApiClient>(baseUri, adminKey);
    newClient->setLimits(mConnectionSettings.client);
    // A last guard for the log: whatever might print the key prints "***".
    LogFile::addSecret(adminKey);

    try {
        // 5. One call after another.
        BootstrapInfo bootstrap = co_await newClient->bootstrap();
        CodexMainChannelConfig mainChannel = co_await newClient->getCodexMainChannel();
        GiteeAiConnectionStatus giteeAi = co_await newClient->getGiteeAiConnection();
        NewApiConnectionStatus newApi = co_await newClient->getNewApiConnection();

        // 6. Nothing is stored on this platform: the key is never written anywhere.
        (void)persistKey;

        // 7-9. The streams of the previous sign-in go first, then its client. The controller is checked on
        // both sides of the wait: a torn-down one has closed its streams and client itself.
        if (!alive) {
            newClient->close();
            co_return;
        }
        co_await closeAllSessionStreams();
        if (!alive) {
            newClient->close();
            co_return;
        }
        if (mClient)
            mClient->close();

        // 10. Per-session state of the previous sign-in, the prompts still waiting in its queues among it:
        // text written for one backend never goes to another. A drain in progress ends on its own.
        mPromptControllers.clear();
        mRecentlyOpenedSessionIds.clear();
        for (auto &entry : mPromptQueues)
            entry.second.clear();
        mRuntimeStore.clear();
        mPendingChatImages.clear();
        mUnconfirmedPrompts.clear();
        mStreamWatchdog.clear();

        // 11-12.
        const std::optional<SessionSummary> first = firstSession(bootstrap.sessions);
        const auto list = std::make_shared<const SessionSummaryList>(bootstrap.sessions);
        setState([&] {
            alignWorkspaceLayout(*list, sessionIdOf(first));
            mClient = newClient;
            mSessions = list;
            mActiveSession = first;
            mBootstrapInfo = std::move(bootstrap);
            mCodexMainChannelConfig = std::move(mainChannel);
            mGiteeAiConnection = std::move(giteeAi);
            mNewApiConnection = std::move(newApi);
            // Read afresh for this sign-in by the follow-up refresh.
            mGiteeAiSubscription.reset();
            mConnecting = false;
            mModelAccessPromptScheduled = false;
        });

        qCInfo(lcController) << "signed in to" << baseUri.toString(QUrl::RemoveUserInfo) << "with"
                             << mSessions->size() << "sessions listed";

        // 13. Follow-ups of this sign-in, not waited for.
        if (mGiteeAiConnection->connected)
            startDetached(refreshGiteeAiSubscription(newClient));
        if (!mCodexMainChannelConfig->modelAccessConfigured)
            scheduleModelAccessPrompt(newClient);
        if (mBootstrapInfo->pendingLaunch)
            schedulePendingLaunchRefresh(newClient, *mBootstrapInfo->pendingLaunch);

        // 14. Its failures are shown by the opening itself.
        if (first)
            co_await openSession(first->sessionId);
        // A layout of several tiles kept from the last run shows more sessions than the one opened: they
        // are made live as switching to that layout would.
        if (alive && isSignedInWith(newClient) && tileCount(mWorkspaceLayout.mode) > 1) {
            TaskFactory prepare = [this] { return prepareVisibleWorkspaceTiles(); };
            co_await runBusy(std::move(prepare));
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        qCWarning(lcController) << "sign-in to" << baseUri.toString(QUrl::RemoveUserInfo)
                                << "failed:" << failureSummary(failure);
        newClient->close();
        if (alive)
            signOutWith(failureMessage(failure, QStringLiteral("无法连接 Maltrove 后端")));
    }
}
