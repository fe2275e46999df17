#pragma once

#include "api/session_summary.h"

#include <QString>

#include <memory>
#include <optional>

// How many sessions a merged list keeps.
inline constexpr std::size_t recentSessionLimit = 20;

// Most recently active first; then most recently updated; then by identifier (UTF-16 code units,
// ascending), so that sessions with equal times keep a stable order. Negative when `a` comes first.
int compareSessionRecency(const SessionSummary &a, const SessionSummary &b);

// A new list: `summary` replaces any entry with its identifier, the result sorted by recency and cut
// to the 20 most recent (which can drop `summary` itself when it is the oldest).
std::shared_ptr<const SessionSummaryList> upsertSessionSummary(const SessionSummaryList &list,
                                                               const SessionSummary &summary);

// A sorted copy of the whole list, without a limit.
SessionSummaryList sortedRecentSessions(const SessionSummaryList &list);

// The first session of the list, none when it is empty.
std::optional<SessionSummary> firstSession(const SessionSummaryList &list);

// The session's identifier, none without a session.
std::optional<QString> sessionIdOf(const std::optional<SessionSummary> &session);

// The first session with that identifier; none for no identifier.
std::optional<SessionSummary> sessionById(const SessionSummaryList &list, const std::optional<QString> &id);
