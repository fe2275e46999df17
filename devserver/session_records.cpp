/*
 * Keeps a session's event log and serves it back in pages. Session::appendEvent numbers an event,
 * encodes it once and stores it. eventsPage later finds its start with firstAfter and joins those
 * stored texts, so both rely on events staying in ascending seq order. The Execution methods hand
 * out an agent run's queued steps first and its flood steps after them.
 */
#include "session_records.h"

#include "machine.h"

#include <algorithm>

namespace devserver {

std::string SessionEvent::encodeWire() const
{
    std::string out = "{\"session_id\":" + encodeJson(sessionId) + ",\"seq\":" + std::to_string(seq)
        + ",\"execution_id\":" + (executionId ? encodeJson(*executionId) : "null") + ",\"kind\":" + encodeJson(kind)
        + ",\"payload\":";
    out += encodeJson(payload);
    out += ",\"created_at_unix\":" + std::to_string(createdAtUnix) + "}";
    return out;
}

bool Execution::running() const
{
    // "stopping" still counts, so summary() offers no new execution until the old one has left
    // that state.
    return status == "starting" || status == "running" || status == "stopping";
}

bool Execution::hasPendingStep() const
{
    return !steps.empty() || floodNext < floodCount;
}

// Call only while hasPendingStep() is true: with nothing left, floodNext would run past
// floodCount. With two queued steps and floodCount 3, the calls return both queued steps, then
// flood steps 0, 1 and 2.
ScriptStep Execution::takeNextStep()
{
    if (!steps.empty()) {
        ScriptStep step = std::move(steps.front());
        steps.pop_front();
        return step;
    }
    return floodStep(id, floodNext++, floodCount);
}

void Execution::dropPendingSteps()
{
    steps.clear();
    // Clearing the queue alone would leave the flood steps pending.
    floodNext = floodCount;
}

std::vector<SessionEventPtr>::const_iterator Session::firstAfter(std::int64_t seq) const
{
    // The binary search needs ascending seqs. With events 1 to 5, seq 3 yields event 4, and seq 5
    // or more yields end().
    return std::upper_bound(events.begin(), events.end(), seq,
                            [](std::int64_t value, const SessionEventPtr &event) { return value < event->seq; });
}

void Session::appendEvent(const std::string &kind, Json payload, std::uint64_t order)
{
    auto event = std::make_shared<SessionEvent>();
    event->sessionId = id;
    event->seq = lastSeq() + 1;
    // A finished execution that is still held here tags later events too.
    if (execution) {
        event->executionId = execution->id;
    }
    event->kind = kind;
    event->payload = std::move(payload);
    event->createdAtUnix = nowUnix();
    // Must follow every other field, since the text is not rebuilt when a field changes later.
    event->wire = event->encodeWire();
    updatedAtUnix = lastActiveAtUnix = event->createdAtUnix;
    activityOrder = order;
    events.push_back(std::move(event));
}

Json Session::summary() const
{
    return Json{{"session_id", id},
                {"project_path", projectPath},
                {"title", title ? Json(*title) : Json(nullptr)},
                {"status", status},
                {"current_execution_status", executionStatus()},
                {"codex_thread_resumable", threadStarted},
                {"can_start_execution", !running() && isDirectory(projectPath)},
                {"last_seq", static_cast<std::int64_t>(events.size())},
                {"created_at_unix", createdAtUnix},
                {"updated_at_unix", updatedAtUnix},
                {"last_active_at_unix", lastActiveAtUnix},
                {"model", model ? Json(*model) : Json(nullptr)}};
}

std::string Session::eventsPage(std::int64_t afterSeq, int limit) const
{
    const auto first = firstAfter(afterSeq);
    const auto end = first + std::min<std::ptrdiff_t>(events.end() - first, std::clamp(limit, 1, 1000));
    // An empty page reports this value. Asking after 50 when the last event is 5 gives last_seq 5
    // and has_more false.
    std::int64_t pageLast = std::min(afterSeq, lastSeq());
    // The items are the events' own encoded texts, joined rather than decoded and encoded again.
    std::size_t itemBytes = 0;
    for (auto item = first; item != end; ++item) {
        itemBytes += (*item)->wire.size() + 1;
    }
    std::string page;
    page.reserve(itemBytes + 160);
    page += R"({"items":[)";
    for (auto item = first; item != end; ++item) {
        if (item != first) {
            page += ',';
        }
        // With events 1 to 5, afterSeq 2 and limit 2, this joins events 3 and 4, so last_seq
        // becomes 4 and has_more true.
        page += (*item)->wire;
        pageLast = (*item)->seq;
    }
    page += R"(],"last_seq":)" + std::to_string(pageLast);
    page += R"(,"has_more":)" + std::string(pageLast < lastSeq() ? "true" : "false");
    page += R"(,"session_status":)" + encodeJson(status);
    page += R"(,"execution_status":)" + encodeJson(executionStatus());
    page += '}';
    return page;
}

Outcome sessionNotFound(const std::string &id)
{
    return Outcome::fail(404, "session_not_found", "会话不存在：" + id);
}

Json deduplicated(Json firstAnswer)
{
    firstAnswer["deduplicated"] = true;
    return firstAnswer;
}

} // namespace devserver
