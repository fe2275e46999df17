#pragma once

#include "core/editable_text.h"
#include "screens/home/session_home_view.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>

// The home screen without a controller: per-session state held here, and actions that only record what
// they were asked to do. For the home screen's tests, its gallery and its benchmarks.
namespace homefixtures {

class HomeHarness {
public:
    SessionAccessors accessors();
    SessionHomeActions actions();

    // What the actions were asked, one line each, such as "setWorkspaceLayoutMode 2" or "openSession s1".
    QStringList calls;
    std::map<QString, SessionEventListPtr> events;
    // The older history still being read, for the sessions that have one.
    std::map<QString, OlderSessionEvents> olderEvents;
    // Idle for a session not in it.
    std::map<QString, SessionAttention> attention;
    std::map<QString, PendingChatImageListPtr> images;
    std::map<QString, std::unique_ptr<EditableText>> prompts;
};

// Sessions s1, s2, … with distinct titles and folders, the first one running.
std::shared_ptr<const SessionSummaryList> sessions(int count);

// A signed-in screen, idle, with stop-all available, `sessions` listed and the first one active, in
// `mode` with the tiles filled in list order; no error, banner or model-access connection.
SessionHomeInputs inputs(std::shared_ptr<const SessionSummaryList> sessions,
                         WorkspaceLayoutMode mode = WorkspaceLayoutMode::single);

} // namespace homefixtures
