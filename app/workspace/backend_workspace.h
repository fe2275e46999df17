#pragma once

#include "workspace/workspace_layout_state.h"

#include <QString>
#include <QUrl>

#include <array>
#include <cstddef>
#include <optional>

// What the workspace keeps of one backend: the sessions its tiles show, the tile shown alone, and the
// folder a session was last created on there. Kept per backend because two backends have different
// sessions and folders; the layout mode, font size and colours are the operator's, whatever the backend.
struct BackendWorkspace {
    std::array<std::optional<QString>, WorkspaceLayoutState::slotCount> tileSessionIds;
    std::optional<int> maximizedTileIndex;
    std::optional<QString> lastSuccessfulProjectPath;

    bool operator==(const BackendWorkspace &) const = default;
};

// How many backends keep their workspace in the settings file; the one used longest ago goes first.
inline constexpr std::size_t backendWorkspaceCapacity = 10;

// Storage in the settings file, group "workspace", array "backends" (keys "address", "tile_1" to
// "tile_4", "maximized_tile", "last_successful_project_path"), the most recently saved first. A backend
// without an entry has an empty workspace, except that the folder of a file written before folders were
// kept per backend ("workspace/last_successful_project_path") goes to the first backend signed in to.
// Values that cannot be read are left out; a save that cannot be written is dropped.
BackendWorkspace loadBackendWorkspace(const QUrl &backend);
void saveBackendWorkspace(const QUrl &backend, const BackendWorkspace &workspace);
