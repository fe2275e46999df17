/*
 * Builds and tears down in-memory server state guarded by one mutex, and answers the bootstrap,
 * test and fault-count queries on it. The constructor fills in the pending launch and the starting
 * sessions, then starts the agent thread; shutdown raises a flag, wakes the waiters and joins that
 * thread. Methods ending in Locked expect mMutex to be held, so public methods take the lock
 * before calling them. The fault counters stand apart: they are atomics and need no lock.
 */
#include "backend.h"

#include "machine.h"
#include "random.h"

namespace devserver {

namespace {

constexpr std::size_t bootstrapSessionLimit = 20;
constexpr std::int64_t pendingLaunchLifetimeSeconds = 3600;

} // namespace

// mModelAccess reads mOptions rather than the moved-from parameter, which works because mOptions
// is declared before it in the class.
Backend::Backend(Options options) : mOptions(std::move(options)), mModelAccess(mOptions)
{
    const std::int64_t now = nowUnix();
    if (mOptions.pendingLaunch) {
        mPendingLaunch =
            PendingLaunch{"launch_" + randomHex(8), *mOptions.pendingLaunch, now, now + pendingLaunchLifetimeSeconds};
    }
    // These Locked calls run without the mutex, which holds only while no other thread exists; the
    // agent thread must stay the last thing started.
    for (const auto &path : mOptions.demoSessionPaths) {
        Session &session = createSessionLocked(path);
        startExecutionLocked(session, "介绍一下这个项目的目录结构", Json::array());
        finishExecutionLocked(session);
    }
    for (const auto &seed : mOptions.seedSessions) {
        seedSessionLocked(seed);
    }
    mAgent = std::thread([this] { agentLoop(); });
}

Backend::~Backend()
{
    shutdown();
}

void Backend::shutdown()
{
    {
        // Set under the lock so that a waiter cannot miss the flag between testing it and going to
        // sleep.
        std::lock_guard lock(mMutex);
        mShuttingDown = true;
    }
    mEventsChanged.notify_all();
    mAgentWake.notify_all();
    // Joined with the mutex released, since agentLoop needs it to see the flag and return. A
    // joined thread is no longer joinable, so the destructor can follow an explicit shutdown.
    if (mAgent.joinable() && mAgent.get_id() != std::this_thread::get_id()) {
        mAgent.join();
    }
}

bool Backend::waitForShutdown(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mMutex);
    return mEventsChanged.wait_for(lock, timeout, [this] { return mShuttingDown; });
}

Outcome Backend::bootstrap()
{
    std::lock_guard lock(mMutex);
    // Settled before the list is read, so a launch that starts now shows up as a session and no
    // longer as pending.
    settlePendingLaunchLocked();
    Json sessions = Json::array();
    for (const Session *session : newestFirstLocked(bootstrapSessionLimit)) {
        sessions.push_back(session->summary());
    }
    return Outcome::ok(Json{
        {"product", "maltrove-devserver"},
        {"api_version", "v1"},
        {"authenticated", true},
        {"codex_app_server",
         Json{{"available", true}, {"version", "devserver-script-1"}, {"message", "开发后端内置的脚本代理"}}},
        {"sessions", std::move(sessions)},
        {"pending_launch", pendingLaunchLocked()},
        {"capabilities",
         Json{{"per_session_sse", true}, {"codex_thread_resume", true}, {"stop_all", true}, {"web_static", false}}}});
}

// ---- for tests and demos -------------------------------------------------------------------------

std::vector<SessionEventPtr> Backend::sessionEvents(const std::string &id)
{
    std::lock_guard lock(mMutex);
    const Session *session = findLocked(id);
    return session ? session->events : std::vector<SessionEventPtr>{};
}

std::map<std::string, std::vector<SessionEventPtr>> Backend::allSessionEvents()
{
    std::lock_guard lock(mMutex);
    std::map<std::string, std::vector<SessionEventPtr>> all;
    for (const auto &[id, session] : mSessions) {
        all[id] = session.events;
    }
    return all;
}

std::vector<std::string> Backend::sessionIds()
{
    std::lock_guard lock(mMutex);
    std::vector<std::string> ids;
    for (const Session *session : newestFirstLocked(mSessions.size())) {
        ids.push_back(session->id);
    }
    return ids;
}

bool Backend::waitUntilIdle(const std::string &id, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mMutex);
    // An unknown id keeps the predicate false, so the call uses up the whole timeout and returns
    // false.
    return mEventsChanged.wait_for(lock, timeout, [&] {
        const Session *session = findLocked(id);
        return session && !session->running();
    });
}

double Backend::newApiBalance()
{
    std::lock_guard lock(mMutex);
    return mModelAccess.newApiBalance();
}

std::uint64_t InjectedFaults::total() const
{
    return skippedEvents + repeatedEvents + reorderedEvents + cutStreams + unknownEvents + restFailures
        + stalledStreams + oversizedMessages + heldRequests + lostAnswers;
}

void Backend::countFault(FaultKind kind)
{
    mFaultCounts[static_cast<std::size_t>(kind)].fetch_add(1);
}

InjectedFaults Backend::injectedFaults() const
{
    const auto count = [this](FaultKind kind) { return mFaultCounts[static_cast<std::size_t>(kind)].load(); };
    // Values are matched to the InjectedFaults fields by position, so the order here must follow
    // the struct. A new kind also needs a term in total().
    return InjectedFaults{count(FaultKind::skippedEvent),   count(FaultKind::repeatedEvent),
                          count(FaultKind::reorderedEvent), count(FaultKind::cutStream),
                          count(FaultKind::unknownEvent),   count(FaultKind::restFailure),
                          count(FaultKind::stalledStream),  count(FaultKind::oversizedMessage),
                          count(FaultKind::heldRequest),    count(FaultKind::lostAnswer)};
}

} // namespace devserver
