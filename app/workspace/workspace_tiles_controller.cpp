/*
 * Brings the workspace layout into line with the session list: selections of sessions no longer
 * listed are dropped first, then defaults are filled in.
 */
#include "core/maltrove_app_state.h"

#include <set>
#include <vector>

void MaltroveAppState::syncWorkspaceLayoutDefaults(std::shared_ptr<const SessionSummaryList> sessions,
                                                   std::optional<QString> activeSessionId)
{
    // A null argument falls back to the member list.
    const SessionSummaryList &list = sessions ? *sessions : *this->sessions;
    std::set<QString> listed;
    std::vector<QString> ordered;
    ordered.reserve(list.size());
    for (const SessionSummary &session : list) {
        listed.insert(session.sessionId);
        ordered.push_back(session.sessionId);
    }
    workspaceLayout.clearSelectionsExcept(listed);
    // A passed id wins over the open session's.
    if (!activeSessionId && activeSession)
        activeSessionId = activeSession->sessionId;
    workspaceLayout.ensureDefaults(activeSessionId, ordered);
}
