// The session list: reloading it, creating, stopping one or all sessions, and the website button.
#include "controller/maltrove_app_state.h"

#include "controller/client_guard.h"
#include "controller/url_opening.h"

#include <exception>

// Session operations started by the user check for a client and pass a task factory to runBusy;
// the task it makes does the backend work. After an await, the guard is checked before state is
// touched, so an answer for a client no longer current is dropped. List, workspace layout and
// active session are then changed in one setState, and events are loaded before the stream is
// synced. The bootstrap refresh follows the same path without runBusy, checking the sign-in
// itself.
QCoro::Task<> MaltroveAppState::refreshSessions()
{
    if (!mClient)
        co_return;
    TaskFactory action = [this] { return refreshSessionsBusy(); };
    co_await runBusy(std::move(action));
}

QCoro::Task<> MaltroveAppState::refreshSessionsBusy()
{
    const ClientGuard guard(*this);
    // Taken before the first await, so the whole refresh is about the session active when it
    // began.
    const std::optional<QString> activeId = sessionIdOf(mActiveSession);
    const SessionSummaryList listed = co_await guard.client->listSessions();
    if (!guard.current())
        co_return;
    std::optional<SessionSummary> active;
    if (activeId) {
        // Read by its own id, so keeping it active does not depend on the listing containing it.
        // If this read throws, the old list and active session are still in place.
        active = co_await guard.client->getSession(*activeId);
        if (!guard.current())
            co_return;
    }
    // Merging the active session sorts and limits the list; without one the backend's order stays.
    auto list = std::make_shared<const SessionSummaryList>(listed);
    if (active)
        list = upsertSessionSummary(listed, *active);
    setState([&] {
        alignWorkspaceLayout(*list, sessionIdOf(active));
        mSessions = list;
        mActiveSession = active;
    });
    // A launch whose following ended in a failure would otherwise keep its banner or overlay for good.
    resumeFollowingPendingLaunch();
    // With no active session there are no events to load, and no stream is kept open.
    if (!active) {
        co_await closeAllSessionStreams();
        co_return;
    }
    co_await loadEvents(active->sessionId, true);
    if (!guard.current())
        co_return;
    co_await syncSessionStream(*active);
}

// Works on the client it was started with, not on whatever mClient holds later; the shared pointer
// keeps that client alive across the awaits.
QCoro::Task<> MaltroveAppState::refreshBootstrapSessions(std::shared_ptr<MaltroveApiClient> startedWith)
{
    if (!mClient || !startedWith)
        co_return;
    const AliveToken alive = aliveToken();
    BootstrapInfo bootstrap = co_await startedWith->bootstrap();
    if (!alive || !isSignedInWith(startedWith))
        co_return;
    // The first session and the list are copied out here because bootstrap is moved from in the
    // setState below.
    const std::optional<SessionSummary> first = firstSession(bootstrap.sessions);
    // Compared before mActiveSession is overwritten. Going from A to B, or from none to B, gives
    // true and reloads the events; staying on A gives false and only adds to them.
    const bool activeChanged = sessionIdOf(first) != sessionIdOf(mActiveSession);
    const auto list = std::make_shared<const SessionSummaryList>(bootstrap.sessions);
    setState([&] {
        alignWorkspaceLayout(*list, sessionIdOf(first));
        mBootstrapInfo = std::move(bootstrap);
        mSessions = list;
        mActiveSession = first;
    });
    if (!first) {
        co_await closeAllSessionStreams();
        co_return;
    }
    co_await loadEvents(first->sessionId, activeChanged);
    if (!alive || !isSignedInWith(startedWith))
        co_return;
    co_await syncSessionStream(*first);
}

QCoro::Task<> MaltroveAppState::createSession(QString projectPath)
{
    if (!mClient)
        co_return;
    const QString trimmed = projectPath.trimmed();
    // A path of blanks only is answered here, without entering the busy state or asking the
    // backend.
    if (trimmed.isEmpty()) {
        setState([this] { mErrorMessage = QStringLiteral("请输入项目目录"); });
        co_return;
    }
    // The task takes its own copy of the path, so it does not depend on the factory outliving the
    // call.
    TaskFactory action = [this, trimmed] { return createSessionBusy(trimmed); };
    co_await runBusy(std::move(action));
}

QCoro::Task<> MaltroveAppState::createSessionBusy(QString projectPath)
{
    const ClientGuard guard(*this);
    const QString requestId = MaltroveApiClient::newRequestId();
    const CreateSessionResult created = co_await guard.client->createSession(projectPath, requestId);
    if (!guard.current())
        co_return;
    const SessionSummary summary = co_await guard.client->getSession(created.sessionId);
    if (!guard.current())
        co_return;
    // The folder as the backend reports it, not as typed.
    co_await rememberSuccessfulProjectPath(summary.projectPath);
    if (!guard.current())
        co_return;
    // Listed only after the creation; the merge below puts the new session in even if this answer
    // lacks it.
    const SessionSummaryList listed = co_await guard.client->listSessions();
    if (!guard.current())
        co_return;
    const QString id = summary.sessionId;
    runtimeFor(id);
    const auto list = upsertSessionSummary(listed, summary);
    setState([&] {
        // The new session is selected in slot 0 before the alignment, which therefore works on a
        // layout that already points to it.
        mWorkspaceLayout.setSelectedSessionId(0, id);
        alignWorkspaceLayout(*list, id);
        mSessions = list;
        mActiveSession = summary;
        runtimeFor(id).setEvents(SessionEventList());
    });
    co_await loadEvents(id, true);
    if (!guard.current())
        co_return;
    co_await syncSessionStream(summary);
}

QCoro::Task<> MaltroveAppState::stopSessionById(QString sessionId)
{
    if (!mClient)
        co_return;
    TaskFactory action = [this, sessionId] { return stopSessionBusy(sessionId); };
    co_await runBusy(std::move(action));
}

QCoro::Task<> MaltroveAppState::stopSessionBusy(QString sessionId)
{
    const ClientGuard guard(*this);
    co_await guard.client->stopSession(sessionId);
    if (!guard.current())
        co_return;
    // The stream is closed once the stop is accepted, and the summary is read after that, so it
    // describes the session after the stop.
    co_await closeSessionStream(sessionId);
    if (!guard.current())
        co_return;
    const SessionSummary summary = co_await guard.client->getSession(sessionId);
    if (!guard.current())
        co_return;
    installSessionSummary(summary);
    // The events the stop produced are appended.
    co_await loadEvents(sessionId, false);
}

// Merges one summary into the current list without asking the backend for the rest. If A is active
// and B was stopped, B's entry changes and A stays active.
void MaltroveAppState::installSessionSummary(const SessionSummary &summary)
{
    const auto list = upsertSessionSummary(*mSessions, summary);
    setState([&] {
        alignWorkspaceLayout(*list, sessionIdOf(mActiveSession));
        mSessions = list;
        if (isActiveSession(summary.sessionId))
            mActiveSession = summary;
    });
}

QCoro::Task<> MaltroveAppState::stopAllSessions()
{
    if (!mClient)
        co_return;
    TaskFactory action = [this] { return stopAllSessionsBusy(); };
    co_await runBusy(std::move(action));
}

QCoro::Task<> MaltroveAppState::stopAllSessionsBusy()
{
    const ClientGuard guard(*this);
    // Remembered before the awaits, to find the same session again in the new list.
    const std::optional<QString> rememberedId = sessionIdOf(mActiveSession);
    co_await guard.client->stopAllSessions();
    if (!guard.current())
        co_return;
    co_await closeAllSessionStreams();
    if (!guard.current())
        co_return;
    const SessionSummaryList listed = co_await guard.client->listSessions();
    if (!guard.current())
        co_return;
    // The remembered session stays active if still listed, otherwise the first one takes over; an
    // empty list leaves none active. With A remembered and only B and C listed, B becomes active
    // and the differing id makes loadEvents start afresh.
    std::optional<SessionSummary> nextActive = sessionById(listed, rememberedId);
    if (!nextActive)
        nextActive = firstSession(listed);
    const auto list = std::make_shared<const SessionSummaryList>(listed);
    setState([&] {
        alignWorkspaceLayout(*list, sessionIdOf(nextActive));
        mSessions = list;
        mActiveSession = nextActive;
    });
    if (nextActive)
        co_await loadEvents(nextActive->sessionId, sessionIdOf(nextActive) != rememberedId);
}

QCoro::Task<> MaltroveAppState::openMaltroveWebsite()
{
    const AliveToken alive = aliveToken();
    const QUrl website(QStringLiteral(MALTROVE_WEBSITE_URL));
    const std::optional<QString> failure =
        co_await openUrlFailure(mServices.urlOpener, website, QStringLiteral("无法打开官网："));
    // A successful opening leaves any message already on screen alone.
    if (failure && alive)
        setState([&] { mErrorMessage = failure; });
}
