/*
 * Decodes session objects into summaries, singly or as a list, and derives from the execution
 * status whether work is under way. The list decoder runs the single decoder on each element.
 */
#include "api/session_summary.h"

#include "api/json_readers.h"

SessionSummary SessionSummary::fromJson(const Json &map)
{
    SessionSummary summary;
    summary.sessionId = readString(map, "session_id");
    summary.projectPath = readString(map, "project_path");
    summary.title = readOptionalText(map, "title");
    summary.status = readString(map, "status");
    summary.currentExecutionStatus = readString(map, "current_execution_status");
    summary.codexThreadResumable = readBool(map, "codex_thread_resumable");
    summary.canStartExecution = readBool(map, "can_start_execution");
    summary.lastSeq = readInt(map, "last_seq");
    summary.createdAtUnix = readInt(map, "created_at_unix");
    summary.updatedAtUnix = readInt(map, "updated_at_unix");
    summary.lastActiveAtUnix = readInt(map, "last_active_at_unix");
    summary.model = readOptionalText(map, "model");
    return summary;
}

// Any other text, such as "Running" with a capital or a status unknown here, gives false.
bool SessionSummary::hasRunningExecution() const
{
    return currentExecutionStatus == u"starting" || currentExecutionStatus == u"running"
        || currentExecutionStatus == u"stopping";
}

// The caller must have checked that `items` is an array, as sessionListFromJson does.
SessionSummaryList sessionSummariesFromJson(const Json &items)
{
    SessionSummaryList summaries;
    summaries.reserve(items.size());
    // An exception from asMap or fromJson discards the summaries gathered so far.
    for (const Json &item : items)
        summaries.push_back(SessionSummary::fromJson(asMap(item)));
    return summaries;
}
