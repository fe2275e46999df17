/*
 * Drives the controller's clocks, merges rebuild requests, shuts everything down in order and
 * derives the values screens show. A field change passes through setState, which applies it at
 * once and queues a single changed() for a later event-loop turn. start() begins the timers and
 * two detached loads. teardown() ends the lifetime before it releases anything, and setState, the
 * queued rebuild and runBusy check that lifetime before they act.
 */
#include "core/maltrove_app_state.h"

#include "api/api_failures.h"
#include "core/detached_task.h"

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

MaltroveAppState::MaltroveAppState(QObject *parent)
    : QObject(parent),
      baseUrlController(new EditableText(defaultBackendUri().toString(), this)),
      adminKeyController(new EditableText(QString(), this)),
      sessions(std::make_shared<const SessionSummaryList>()),
      now(QDateTime::currentDateTime())
{
    mClockTimer.setInterval(1s);
    mNewApiRefreshTimer.setInterval(30s);
    QObject::connect(&mClockTimer, &QTimer::timeout, this, &MaltroveAppState::onClockTick);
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
    // A second call stops here, so the destructor can follow an explicit teardown without deleting
    // the text fields twice.
    if (!mLifetime.isAlive())
        return;
    // Ended before the releases below, so a setState reached from one of them no longer changes
    // anything.
    mLifetime.end();
    dropAllSessionStreams();
    mClockTimer.stop();
    mStreamUiRefreshTimer.stop();
    mNewApiRefreshTimer.stop();
    if (client)
        client->close();
    delete baseUrlController;
    baseUrlController = nullptr;
    delete adminKeyController;
    adminKeyController = nullptr;
    promptControllers.clear();
}

void MaltroveAppState::setState(const std::function<void()> &mutate)
{
    if (!mLifetime.isAlive())
        return;
    // Runs before setState returns, so callers see the new values directly afterwards and may
    // capture locals by reference.
    mutate();
    requestRebuild();
}

void MaltroveAppState::requestRebuild()
{
    // Counts merged requests too: three setState calls in one turn add 3 here but give one
    // changed().
    ++mRebuildRequests;
    if (mRebuildPending)
        return;
    mRebuildPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so a setState made by a receiver of changed() queues
            // another rebuild instead of being swallowed.
            mRebuildPending = false;
            if (mLifetime.isAlive())
                Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

void MaltroveAppState::onClockTick()
{
    const bool anyRunning = std::any_of(sessions->begin(), sessions->end(),
                                        [](const SessionSummary &session) { return session.hasRunningExecution(); });
    // With no execution running, the tick leaves `now` as it was and costs the screens no rebuild.
    if (anyRunning)
        setState([this] { now = QDateTime::currentDateTime(); });
}

std::optional<QString> MaltroveAppState::visibleErrorMessage() const
{
    // The controller's own error hides the active session's last one until it is reset.
    if (errorMessage)
        return errorMessage;
    const SessionRuntimeState *runtime = activeRuntime();
    return runtime ? runtime->lastError : std::nullopt;
}

const SessionRuntimeState *MaltroveAppState::activeRuntime() const
{
    return activeSession ? runtimeStore.lookup(activeSession->sessionId) : nullptr;
}

SessionEventListPtr MaltroveAppState::activeEvents() const
{
    const SessionRuntimeState *runtime = activeRuntime();
    return runtime ? runtime->events() : emptySessionEventList();
}

std::optional<QDateTime> MaltroveAppState::activeRunningSince()
{
    return activeSession ? runningSinceForSession(*activeSession) : std::nullopt;
}

std::optional<QString> MaltroveAppState::initialCreateProjectPath() const
{
    if (const auto &remembered = workspacePreferences.lastSuccessfulProjectPath())
        return remembered;
    if (!sessions->empty())
        return sessions->front().projectPath;
    return std::nullopt;
}

QCoro::Task<> MaltroveAppState::runBusy(TaskFactory action)
{
    const AliveToken alive = aliveToken();
    setState([this] {
        busy = true;
        errorMessage.reset();
    });
    try {
        // `action` is a by-value parameter and so lives in this coroutine's frame: what a lambda
        // captured stays valid while its task is awaited.
        co_await action();
    } catch (const MaltroveApiException &error) {
        if (alive)
            setState([this, &error] { errorMessage = error.message; });
    } catch (...) {
        if (alive)
            setState([this] { errorMessage = QStringLiteral("操作失败"); });
    }
    // Reached after success and failure alike. `connecting` starts out true, so the first
    // operation to finish also ends the start-up state.
    if (alive) {
        setState([this] {
            busy = false;
            connecting = false;
        });
    }
}
