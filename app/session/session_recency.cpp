/*
 * Orders session summaries by recency and finds entries in such lists. compareSessionRecency
 * defines the one order that both the merging and the copying function sort by. Results are new
 * lists or copies, so the lists passed in stay unchanged.
 */
#include "session/session_recency.h"

#include <algorithm>

namespace {

// Compares instead of subtracting, which could overflow for distant values. compareDescending(10,
// 5) gives -1, so the larger time comes first.
int compareDescending(qint64 a, qint64 b)
{
    return a == b ? 0 : (b < a ? -1 : 1);
}

void sortByRecency(SessionSummaryList &list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const SessionSummary &a, const SessionSummary &b) { return compareSessionRecency(a, b) < 0; });
}

} // namespace

int compareSessionRecency(const SessionSummary &a, const SessionSummary &b)
{
    // A non-zero result settles the order; zero, meaning equal times, falls through to the next
    // criterion.
    if (const int byActivity = compareDescending(a.lastActiveAtUnix, b.lastActiveAtUnix))
        return byActivity;
    if (const int byUpdate = compareDescending(a.updatedAtUnix, b.updatedAtUnix))
        return byUpdate;
    // QString compares UTF-16 code units.
    return QString::compare(a.sessionId, b.sessionId, Qt::CaseSensitive);
}

std::shared_ptr<const SessionSummaryList> upsertSessionSummary(const SessionSummaryList &list,
                                                               const SessionSummary &summary)
{
    SessionSummaryList merged;
    merged.reserve(list.size() + 1);
    merged.push_back(summary);
    for (const SessionSummary &session : list) {
        // Dropping the old entry here keeps the identifier from appearing twice.
        if (session.sessionId != summary.sessionId)
            merged.push_back(session);
    }
    sortByRecency(merged);
    // The cut must follow the sort, so that the entries removed are the least recent: 21 merged
    // sessions lose the last one.
    if (merged.size() > recentSessionLimit)
        merged.resize(recentSessionLimit);
    return std::make_shared<const SessionSummaryList>(std::move(merged));
}

SessionSummaryList sortedRecentSessions(const SessionSummaryList &list)
{
    SessionSummaryList sorted = list;
    sortByRecency(sorted);
    return sorted;
}

std::optional<SessionSummary> firstSession(const SessionSummaryList &list)
{
    if (list.empty())
        return std::nullopt;
    // This is the most recent session only if the caller passes a sorted list.
    return list.front();
}

std::optional<QString> sessionIdOf(const std::optional<SessionSummary> &session)
{
    if (!session)
        return std::nullopt;
    return session->sessionId;
}

std::optional<SessionSummary> sessionById(const SessionSummaryList &list, const std::optional<QString> &id)
{
    if (!id)
        return std::nullopt;
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const SessionSummary &session) { return session.sessionId == *id; });
    if (found == list.end())
        return std::nullopt;
    return *found;
}
