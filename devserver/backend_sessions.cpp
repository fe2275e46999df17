// Sessions: creating, listing, stopping, their event lists, and what the streams wait for.
#include "backend.h"

#include "machine.h"
#include "random.h"
#include "text.h"

#include <algorithm>
#include <filesystem>

namespace devserver {

// The pointer leads into mSessions, so use it only while the lock is held and look the session up
// again after a wait. Inserting other sessions doesn't move it, as std::map keeps its elements in
// place.
Session *Backend::findLocked(const std::string &id)
{
    const auto it = mSessions.find(id);
    return it == mSessions.end() ? nullptr : &it->second;
}

std::vector<const Session *> Backend::newestFirstLocked(std::size_t limit) const
{
    std::vector<const Session *> list;
    for (const auto &[id, session] : mSessions) {
        list.push_back(&session);
    }
    std::sort(list.begin(), list.end(), [](const Session *a, const Session *b) {
        // Times are in whole seconds, so ties are common and activityOrder settles them: of two
        // sessions active in the same second with orders 7 and 9, the one with 9 comes first.
        return std::tie(a->lastActiveAtUnix, a->activityOrder) > std::tie(b->lastActiveAtUnix, b->activityOrder);
    });
    // Cut after sorting, so the oldest sessions are the ones dropped.
    if (list.size() > limit) {
        list.resize(limit);
    }
    return list;
}

Session &Backend::createSessionLocked(const std::string &projectPath)
{
    std::string id;
    do {
        id = "ses_" + randomHex(8);
    } while (mSessions.count(id));
    Session &session = mSessions[id];
    session.id = id;
    session.projectPath = projectPath;
    // The new entry is already in the map, so the first session gets number 1. nextStreamKey
    // builds on this.
    session.number = mSessions.size();
    session.createdAtUnix = session.updatedAtUnix = session.lastActiveAtUnix = nowUnix();
    session.activityOrder = ++mActivityCounter;
    // Without a configured model the field stays as it is until startExecutionLocked fills it in.
    if (mModelAccess.configured()) {
        session.model = mModelAccess.model();
    }
    return session;
}

void Backend::appendEventLocked(Session &session, const std::string &kind, Json payload)
{
    // The counter is shared by all sessions, so its values rank activity across them and not just
    // within one.
    session.appendEvent(kind, std::move(payload), ++mActivityCounter);
}

Outcome Backend::listSessions(int limit)
{
    std::lock_guard lock(mMutex);
    Json items = Json::array();
    // Clamped before the cast, since a negative int would turn into a huge size: -5 gives 1 and
    // 500 gives 100.
    for (const Session *session : newestFirstLocked(static_cast<std::size_t>(std::clamp(limit, 1, 100)))) {
        items.push_back(session->summary());
    }
    return Outcome::ok(Json{{"items", std::move(items)}});
}

Outcome Backend::getSession(const std::string &id)
{
    std::lock_guard lock(mMutex);
    const Session *session = findLocked(id);
    return session ? Outcome::ok(session->summary()) : sessionNotFound(id);
}

Outcome Backend::createSession(const Json &body)
{
    const auto requestId = stringField(body, "request_id");
    if (!requestId || requestId->empty()) {
        return Outcome::fail(400, "invalid_request_id", "request_id 不能为空");
    }
    const auto projectPath = stringField(body, "project_path");
    if (!projectPath) {
        return badField("project_path");
    }
    std::lock_guard lock(mMutex);
    // Comes before the path checks, so a repeated request gets its first answer even if the folder
    // has been removed since.
    if (const auto first = mSessionRequests.find(*requestId); first != mSessionRequests.end()) {
        return Outcome::ok(deduplicated(first->second));
    }
    if (trim(*projectPath).empty()) {
        return Outcome::fail(400, "invalid_project_path", "项目目录不能为空");
    }
    if (!std::filesystem::path(*projectPath).is_absolute()) {
        return Outcome::fail(400, "invalid_project_path", "项目目录必须是绝对路径：" + *projectPath);
    }
    if (!isDirectory(*projectPath)) {
        return Outcome::fail(400, "project_path_not_found", "项目目录不存在：" + *projectPath);
    }
    Session &session = createSessionLocked(*projectPath);
    Json data{{"session_id", session.id},   {"execution_id", nullptr}, {"session_status", session.status},
              {"execution_status", "idle"}, {"last_seq", 0},           {"deduplicated", false}};
    // Only a created session is remembered, so a request refused for its path can be repeated
    // under the same id.
    mSessionRequests[*requestId] = data;
    return Outcome::ok(std::move(data));
}

// Doesn't end the execution itself: it swaps the remaining script for a single interrupted step,
// which the agent emits one step delay later. Returns true only when it made that change, so
// stopping twice neither counts twice nor pushes the end back.
bool Backend::interruptLocked(Session &session)
{
    if (!session.running() || session.execution->status == "stopping") {
        return false;
    }
    Execution &execution = *session.execution;
    execution.status = "stopping";
    execution.dropPendingSteps();
    execution.steps.push_back(interruptedStep());
    execution.nextDue = std::chrono::steady_clock::now() + mOptions.stepDelay;
    session.updatedAtUnix = nowUnix();
    // The agent may be asleep until a later due time, so it has to look again.
    mAgentWake.notify_all();
    return true;
}

Outcome Backend::stopSession(const std::string &id)
{
    std::lock_guard lock(mMutex);
    Session *session = findLocked(id);
    if (!session) {
        return sessionNotFound(id);
    }
    // Both flags are read before the fields they describe are overwritten, since the answer
    // reports the state the stop found.
    const bool wasRunning = session->running();
    interruptLocked(*session);
    const bool stoppedAppServer = session->status == "ready";
    session->status = "stopped";
    session->updatedAtUnix = nowUnix();
    mEventsChanged.notify_all();
    return Outcome::ok(Json{{"session_id", session->id},
                            {"interrupted_execution_id", wasRunning ? Json(session->execution->id) : Json(nullptr)},
                            {"stopped_app_server", stoppedAppServer},
                            {"session_status", session->status},
                            {"execution_status", session->executionStatus()},
                            {"last_seq", static_cast<std::int64_t>(session->events.size())}});
}

Outcome Backend::stopAllSessions()
{
    std::lock_guard lock(mMutex);
    std::int64_t interrupted = 0;
    std::int64_t stopped = 0;
    for (auto &[id, session] : mSessions) {
        // The two counts are independent: an idle session that is "ready" adds to the stopped ones
        // but not to the interrupted ones.
        interrupted += interruptLocked(session) ? 1 : 0;
        if (session.status == "ready") {
            session.status = "stopped";
            session.updatedAtUnix = nowUnix();
            ++stopped;
        }
    }
    mEventsChanged.notify_all();
    return Outcome::ok(Json{{"interrupted_execution_count", interrupted}, {"stopped_app_server_count", stopped}});
}

Outcome Backend::listEvents(const std::string &id, std::int64_t afterSeq, int limit)
{
    std::lock_guard lock(mMutex);
    const Session *session = findLocked(id);
    if (!session) {
        return sessionNotFound(id);
    }
    return Outcome::okEncoded(session->eventsPage(afterSeq, limit));
}

bool Backend::sessionExists(const std::string &id)
{
    std::lock_guard lock(mMutex);
    return findLocked(id) != nullptr;
}

StreamSnapshot Backend::waitForEvents(const std::string &id, std::int64_t afterSeq, std::size_t maxEvents,
                                      std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mMutex);
    // Looks the session up on each test instead of keeping a pointer across the wait. A missing
    // session or one that isn't running ends the wait at once, as there is nothing to wait for.
    const auto ready = [&] {
        const Session *session = findLocked(id);
        return mShuttingDown || !session || session->lastSeq() > afterSeq || !session->running();
    };
    // The result is ignored on purpose: after a timeout the caller gets a snapshot with no events
    // and can ask again.
    mEventsChanged.wait_for(lock, timeout, ready);
    StreamSnapshot snapshot;
    snapshot.shuttingDown = mShuttingDown;
    const Session *session = findLocked(id);
    if (!session) {
        return snapshot;
    }
    snapshot.sessionFound = true;
    snapshot.hadExecution = session->execution.has_value();
    snapshot.executionRunning = session->running();
    // Can lie beyond the last event returned when maxEvents cuts the list: after 10, with 50
    // events and a limit of 20, the snapshot holds 11 to 30. An ended execution therefore doesn't
    // mean that all was delivered; compare with lastSeq.
    snapshot.lastSeq = session->lastSeq();
    for (auto it = session->firstAfter(afterSeq); it != session->events.end() && snapshot.events.size() < maxEvents;
         ++it) {
        snapshot.events.push_back(*it);
    }
    return snapshot;
}

std::uint64_t Backend::nextStreamKey(const std::string &id)
{
    std::lock_guard lock(mMutex);
    Session *session = findLocked(id);
    // The session number sits above the low 32 bits, which count its streams: the first stream of
    // session 2 gets 8589934593. Numbers start at 1, so 0 is left for an unknown session.
    return session ? (session->number << 32) + ++session->streamsOpened : 0;
}

} // namespace devserver
