// The backends signed in to before and the keyring holding their keys: what the sign-in screen offers,
// and what a sign-in from it leaves behind.
#include "controller/maltrove_app_state.h"

#include "workspace/backend_address.h"

void MaltroveAppState::setRememberKey(bool remember)
{
    if (remember != mRememberKey)
        setState([this, remember] { mRememberKey = remember; });
}

void MaltroveAppState::chooseRememberedBackend(QUrl address)
{
    if (!isMounted())
        return;
    // A key typed for another backend must not go to this one.
    mBaseUrlController->setText(backendAddressText(address));
    mAdminKeyController->clear();
    setState([this, &address] {
        mRememberKey = mRememberedBackends.keyInKeyring(address);
        mErrorMessage.reset();
    });
}

QCoro::Task<> MaltroveAppState::forgetRememberedBackend(QUrl address)
{
    if (isMounted())
        co_await installRememberedBackends(mRememberedBackends.without(address));
}

QCoro::Task<> MaltroveAppState::checkKeyring()
{
    if (!mServices.keyring)
        co_return;
    const AliveToken alive = aliveToken();
    // Reading an entry tells whether the keyring answers at all; a key found here is not used.
    const QUrl address(mBaseUrlController->text().trimmed(), QUrl::StrictMode);
    const KeyringRead read = co_await mServices.keyring->readKey(backendAddressOf(address));
    if (alive)
        noteKeyringOutcome(read.outcome);
}

void MaltroveAppState::noteKeyringOutcome(KeyringOutcome outcome)
{
    const KeyringAvailability availability =
        outcome == KeyringOutcome::unavailable ? KeyringAvailability::unavailable : KeyringAvailability::available;
    if (availability != mKeyringAvailability)
        setState([this, availability] { mKeyringAvailability = availability; });
}

QCoro::Task<std::optional<QString>> MaltroveAppState::rememberSignIn(QUrl backend, QString adminKey,
                                                                     bool keyFromKeyring)
{
    const AliveToken alive = aliveToken();
    bool keyInKeyring = mRememberedBackends.keyInKeyring(backend);
    std::optional<QString> notice;
    // A keyring that cannot be used now is left as it is: what it holds may serve again later.
    if (mServices.keyring && mKeyringAvailability != KeyringAvailability::unavailable) {
        if (mRememberKey && !keyFromKeyring) {
            const KeyringOutcome stored = co_await mServices.keyring->storeKey(backend, adminKey);
            if (!alive)
                co_return std::nullopt;
            noteKeyringOutcome(stored);
            keyInKeyring = stored == KeyringOutcome::done;
            if (!keyInKeyring)
                notice = QStringLiteral("admin key 未能存入系统密钥环，下次登录需要重新输入");
        } else if (!mRememberKey && keyInKeyring) {
            const KeyringOutcome forgotten = co_await mServices.keyring->forgetKey(backend);
            if (!alive)
                co_return std::nullopt;
            noteKeyringOutcome(forgotten);
            keyInKeyring = false;
            if (forgotten == KeyringOutcome::unavailable)
                notice = QStringLiteral("未能从系统密钥环删除 admin key");
        }
    }
    co_await installRememberedBackends(mRememberedBackends.withSignIn(backend, keyInKeyring));
    co_return notice;
}

QCoro::Task<> MaltroveAppState::forgetStoredKey(QUrl backend)
{
    const AliveToken alive = aliveToken();
    co_await installRememberedBackends(mRememberedBackends.withKeyInKeyring(backend, false));
    if (!alive || !mServices.keyring)
        co_return;
    const KeyringOutcome outcome = co_await mServices.keyring->forgetKey(backend);
    if (alive)
        noteKeyringOutcome(outcome);
}

QCoro::Task<> MaltroveAppState::installRememberedBackends(RememberedBackends backends)
{
    const AliveToken alive = aliveToken();
    const std::vector<QUrl> keysLeftBehind = backends.keysLeftBehind(mRememberedBackends);
    setState([this, &backends] { mRememberedBackends = std::move(backends); });
    saveRememberedBackends(mRememberedBackends);
    // A key the operator can no longer reach from the sign-in screen does not stay in the keyring.
    for (const QUrl &address : keysLeftBehind) {
        if (!mServices.keyring)
            break;
        const KeyringOutcome outcome = co_await mServices.keyring->forgetKey(address);
        if (!alive)
            co_return;
        noteKeyringOutcome(outcome);
    }
}
