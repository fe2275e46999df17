// Start-up sign-in and `connect`.
#include "controller/maltrove_app_state.h"

#include "api/api_failures.h"
#include "core/detached_task.h"
#include "core/log_file.h"
#include "core/logging.h"
#include "workspace/backend_address.h"

using namespace std::chrono_literals;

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
    // The environment's key wins over everything, and is never remembered.
    if (state.hasAdminKey()) {
        mBaseUrlController->setText(state.baseUri.toString());
        mAdminKeyController->setText(*state.adminKey);
        co_await connect(state.source == AuthSource::urlFragment);
        co_return;
    }
    // Otherwise the address the environment names, else the one signed in to last; a key remembered for
    // it signs in at once, while the progress indicator still shows.
    const QUrl address = state.baseUriFromEnvironment || mRememberedBackends.empty()
        ? state.baseUri
        : mRememberedBackends.entries().front().address;
    mBaseUrlController->setText(address.toString());
    const bool keyRemembered = mRememberedBackends.keyInKeyring(address);
    setState([this, keyRemembered] { mRememberKey = keyRemembered; });
    if (keyRemembered && mServices.keyring) {
        co_await connect();
        co_return;
    }
    setState([this] { mConnecting = false; });
    co_await checkKeyring();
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
    // is a mistyped address, not an unreachable backend. An empty key field stands for the key the keyring
    // holds for this backend, when it holds one.
    const QUrl baseUri(mBaseUrlController->text().trimmed(), QUrl::StrictMode);
    if (!baseUri.isValid() || !isHttpScheme(baseUri.scheme()) || baseUri.host().isEmpty()) {
        signOutWith(QStringLiteral("后端地址格式不正确"));
        co_return;
    }
    const QUrl backend = backendAddressOf(baseUri);
    QString adminKey = mAdminKeyController->text().trimmed();
    const bool keyFromKeyring =
        adminKey.isEmpty() && mServices.keyring && mRememberedBackends.keyInKeyring(backend);
    if (adminKey.isEmpty() && !keyFromKeyring) {
        signOutWith(QStringLiteral("请输入 admin key"));
        co_return;
    }

    // 3-4.
    setState([this] {
        mConnecting = true;
        mErrorMessage.reset();
    });
    if (keyFromKeyring) {
        const KeyringRead read = co_await mServices.keyring->readKey(backend);
        if (!alive)
            co_return;
        noteKeyringOutcome(read.outcome);
        if (read.outcome == KeyringOutcome::notFound) {
            co_await installRememberedBackends(mRememberedBackends.withKeyInKeyring(backend, false));
            if (!alive)
                co_return;
        }
        if (read.outcome != KeyringOutcome::done) {
            signOutWith(read.outcome == KeyringOutcome::notFound
                            ? QStringLiteral("系统密钥环中没有这个后端的密钥，请输入 admin key")
                            : QStringLiteral("无法读取系统密钥环中的密钥，请输入 admin key"));
            co_return;
        }
        adminKey = read.key.trimmed();
    }
    const auto newClient = std::make_shared<MaltroveApiClient>(baseUri, adminKey);
    newClient->setLimits(mConnectionSettings.client);
    // A last guard for the log: whatever might print the key prints "***".
    LogFile::addSecret(adminKey);

    std::optional<MaltroveApiException> refusal;
    bool unreachable = false;
    std::exception_ptr failure;
    try {
        // 5. One call after another.
        BootstrapInfo bootstrap = co_await newClient->bootstrap();
        CodexMainChannelConfig mainChannel = co_await newClient->getCodexMainChannel();
        GiteeAiConnectionStatus giteeAi = co_await newClient->getGiteeAiConnection();
        NewApiConnectionStatus newApi = co_await newClient->getNewApiConnection();

        // 6. The operator's sign-in is remembered; a key from the environment is not.
        std::optional<QString> keyringNotice;
        if (persistKey && alive)
            keyringNotice = co_await rememberSignIn(backend, adminKey, keyFromKeyring);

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
        // 10. With the per-session state of the previous sign-in (text written for one backend never goes
        // to another).
        releaseSignedInBackend();

        // 11-12. The backend's own tiles come back; the session opened first is the one its first tile
        // showed last time, while the backend still lists it, else the newest.
        const BackendWorkspace workspace = loadBackendWorkspace(backend);
        std::optional<SessionSummary> first = sessionById(bootstrap.sessions, workspace.tileSessionIds[0]);
        if (!first)
            first = firstSession(bootstrap.sessions);
        const auto list = std::make_shared<const SessionSummaryList>(bootstrap.sessions);
        setState([&] {
            installBackendWorkspace(backend, workspace);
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
        if (keyringNotice && mServices.screens)
            mServices.screens->showTransientMessage(*keyringNotice, 6s);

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
        co_return;
    } catch (const MaltroveApiException &error) {
        refusal = error;
        failure = std::current_exception();
    } catch (...) {
        unreachable = true;
        failure = std::current_exception();
    }

    // 15.
    newClient->close();
    if (!alive)
        co_return;
    qCWarning(lcController) << "sign-in to" << baseUri.toString(QUrl::RemoveUserInfo)
                            << "failed:" << failureSummary(failure);
    if (unreachable) {
        signOutWith(QStringLiteral("无法连接 Maltrove 后端"));
        co_return;
    }
    // A remembered key the backend refuses is of no use any more: it leaves the keyring, and the operator
    // is asked for the key.
    if (keyFromKeyring && refusal->statusCode == 401) {
        co_await forgetStoredKey(backend);
        if (!alive)
            co_return;
        signOutWith(refusal->message + QStringLiteral("\n已从系统密钥环删除记住的密钥，请重新输入 admin key。"));
        co_return;
    }
    signOutWith(refusal->message);
}
