/*
 * Holds the controller's core: construction and teardown, the state-change path, the derived
 * values and the wrappers that run user operations. A change goes through setState, which mutates
 * at once and queues a rebuild; the queued step refreshes attention, saves the tiles and then
 * emits changed(). The wrappers catch what an operation throws and turn it into the error line by
 * the same path. After teardown, setState and queued rebuilds do nothing, so late callbacks leave
 * the state alone.
 */
#include "controller/maltrove_app_state.h"

#include "api/api_failures.h"
#include "controller/client_guard.h"
#include "core/detached_task.h"
#include "core/logging.h"
#include "core/user_settings.h"

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

MaltroveAppState::MaltroveAppState(ControllerServices services, QObject *parent)
    : QObject(parent),
      mServices(std::move(services)),
      mBaseUrlController(new EditableText(defaultBackendUri().toString(), this)),
      mAdminKeyController(new EditableText(QString(), this)),
      mSessions(std::make_shared<const SessionSummaryList>()),
      mNow(QDateTime::currentDateTime()),
      mStreamWatchdog(
          [this](const QString &sessionId, qint64 generation) {
              startDetached(probeSilentStream(sessionId, generation));
          },
          [this](const QString &sessionId, bool reopen) { runDueStreamRepair(sessionId, reopen); }),
      mRememberedBackends(loadRememberedBackends()),
      mKeyringAvailability(mServices.keyring ? KeyringAvailability::unknown : KeyringAvailability::unavailable)
{
    mStallAfter = stallAfterSetting(userSettings());
    mClockTimer.setInterval(1s);
    mNewApiRefreshTimer.setInterval(30s);
    QObject::connect(&mClockTimer, &QTimer::timeout, this, &MaltroveAppState::onClockTick);
    QObject::connect(&mNewApiRefreshTimer, &QTimer::timeout, this,
                     [this] { startDetached(refreshNewApiConnectionState(true)); });
    // One-shot, so each burst of streamed events has to start it again; the two timers above
    // repeat.
    mStreamUiRefreshTimer.setSingleShot(true);
    mStreamUiRefreshTimer.setInterval(50ms);
    QObject::connect(&mStreamUiRefreshTimer, &QTimer::timeout, this, [this] { flushStreamUiRefresh(); });
}

MaltroveAppState::~MaltroveAppState()
{
    teardown();
}

void MaltroveAppState::start()
{
    mClockTimer.start();
    mNewApiRefreshTimer.start();
    startDetached(loadWorkspacePreferences());
    startDetached(loadInitialAuth());
}

void MaltroveAppState::teardown()
{
    // The destructor also lands here after an explicit teardown, and the second pass must not run
    // the steps below again.
    if (!mLifetime.isAlive())
        return;
    // Ended before anything is released: from here on setState is a no-op and alive tokens read
    // false, so callbacks set off by the steps below change nothing.
    mLifetime.end();
    dropAllSessionStreams();
    mStreamWatchdog.clear();
    mClockTimer.stop();
    mStreamUiRefreshTimer.stop();
    mNewApiRefreshTimer.stop();
    // A tile change whose rebuild has not come yet is written all the same.
    saveBackendWorkspaceIfChanged();
    if (mClient)
        mClient->close();
    // Deleting a child QObject by hand also takes it off its parent's list, so the QObject
    // destructor does not delete it again.
    delete mBaseUrlController;
    mBaseUrlController = nullptr;
    delete mAdminKeyController;
    mAdminKeyController = nullptr;
    mPromptControllers.clear();
}

void MaltroveAppState::setState(const std::function<void()> &mutate)
{
    if (!mLifetime.isAlive())
        return;
    // Runs synchronously, so callers may capture locals by reference; only the rebuild is
    // deferred.
    mutate();
    requestRebuild();
}

void MaltroveAppState::requestRebuild()
{
    // Counts requests, not rebuilds: three state changes in one event-loop turn add 3 here but
    // lead to one changed().
    ++mRebuildRequests;
    if (mRebuildPending)
        return;
    mRebuildPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work below, so a request made by a slot of changed() queues
            // another rebuild instead of being lost.
            mRebuildPending = false;
            if (!mLifetime.isAlive())
                return;
            // Comes before changed() so that the screens read attention derived from the state
            // they are about to show.
            refreshAttention();
            // Whatever changed the tiles or the folder, they are written for the signed-in backend.
            saveBackendWorkspaceIfChanged();
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

void MaltroveAppState::onClockTick()
{
    // With nothing running, the tick requests no rebuild and now() keeps its last value. While a
    // session runs, the rebuild each second also lets refreshAttention notice a stall, which no
    // event would announce.
    const bool anyRunning = std::any_of(mSessions->begin(), mSessions->end(),
                                        [](const SessionSummary &session) { return session.hasRunningExecution(); });
    if (anyRunning)
        setState([this] { mNow = QDateTime::currentDateTime(); });
}

std::optional<QString> MaltroveAppState::visibleErrorMessage() const
{
    // The controller's own error hides the session's until it is cleared.
    if (mErrorMessage)
        return mErrorMessage;
    const SessionRuntimeState *runtime = activeRuntime();
    return runtime ? runtime->lastError : std::nullopt;
}

const SessionRuntimeState *MaltroveAppState::activeRuntime() const
{
    return mActiveSession ? mRuntimeStore.lookup(mActiveSession->sessionId) : nullptr;
}

SessionEventListPtr MaltroveAppState::activeEvents() const
{
    const SessionRuntimeState *runtime = activeRuntime();
    return runtime ? runtime->events() : emptySessionEventList();
}

std::optional<QDateTime> MaltroveAppState::activeRunningSince()
{
    return mActiveSession ? runningSinceForSession(*mActiveSession) : std::nullopt;
}

std::optional<QString> MaltroveAppState::initialCreateProjectPath() const
{
    if (const auto &remembered = mWorkspacePreferences.lastSuccessfulProjectPath())
        return remembered;
    if (!mSessions->empty())
        return mSessions->front().projectPath;
    return std::nullopt;
}

bool MaltroveAppState::isSignedInWith(const std::shared_ptr<MaltroveApiClient> &client) const
{
    // The null test matters while signed out: a null client would otherwise equal the null
    // mClient.
    return client && mClient == client && !client->isClosed();
}

void MaltroveAppState::setConnectionSettings(const ConnectionSettings &settings)
{
    mConnectionSettings = settings;
    mStreamWatchdog.setTimings(settings.watchdog);
}

void MaltroveAppState::startUserAction(QCoro::Task<> action)
{
    // The token is captured by value because the failure can arrive after the controller is gone;
    // `this` is not touched until it has been checked.
    startDetached(std::move(action), [this, alive = aliveToken()](std::exception_ptr failure) {
        qCWarning(lcController) << "an operation the user started failed unhandled:" << failureSummary(failure);
        if (!alive)
            return;
        setState([&] { mErrorMessage = failureMessage(failure, QStringLiteral("操作失败")); });
    });
}

QCoro::Task<> MaltroveAppState::runBusy(TaskFactory action)
{
    // An operation's failure is reported only while the sign-in it started under still stands: a request
    // cut short by the next sign-in is not an error of the new backend.
    const ClientGuard guard(*this);
    setState([this] {
        // A count, not a flag: with two overlapping operations it goes 2, 1, 0, and busy() stays
        // true until the last one ends.
        ++mBusyOperations;
        mErrorMessage.reset();
    });
    std::optional<QString> failure;
    try {
        // `action` is a by-value parameter and so lives in this coroutine's frame, which keeps a
        // lambda's captures valid while the task it returned is suspended.
        co_await action();
    } catch (const MaltroveApiException &error) {
        failure = error.message;
        qCInfo(lcController) << "operation failed:" << failureSummary(std::current_exception());
    } catch (...) {
        failure = QStringLiteral("操作失败");
        qCWarning(lcController) << "operation failed:" << failureSummary(std::current_exception());
    }
    if (!guard.alive())
        co_return;
    // An operation begun without a client, such as a first sign-in, always reports its failure;
    // one begun under a client reports only if that client is still signed in and open.
    const bool reported = failure && (!guard.client || guard.current());
    setState([&] {
        if (reported)
            mErrorMessage = failure;
        // Lowered even when the failure is dropped; otherwise busy() would stay true for good.
        --mBusyOperations;
        mConnecting = false;
    });
}
