#pragma once

#include <QString>

#include <array>
#include <optional>
#include <set>
#include <vector>

enum class WorkspaceLayoutMode { single, twoColumns, fourGrid };

// Number of visible tiles of a mode: 1, 2 or 4.
int tileCount(WorkspaceLayoutMode mode);

// Which session each of the four tile slots shows and whether one tile is maximised. Holds ids only;
// slots beyond the current mode stay filled so that switching back shows the same sessions again.
class WorkspaceLayoutState {
public:
    static constexpr int slotCount = 4;

    WorkspaceLayoutMode mode = WorkspaceLayoutMode::single;
    std::optional<int> maximizedTileIndex;
    std::array<std::optional<QString>, slotCount> tileSessionIds;

    void setMode(WorkspaceLayoutMode next);
    std::optional<QString> selectedSessionId(int tileIndex) const;
    void setSelectedSessionId(int tileIndex, const QString &sessionId);
    void toggleMaximizedTile(int tileIndex);
    std::vector<int> visibleTileIndexes() const;
    void clearSelectionsExcept(const std::set<QString> &keep);
    void ensureDefaults(const std::optional<QString> &preferredSessionId, const std::vector<QString> &sessionIds);

    // Throws std::out_of_range naming "tileIndex" and the range 0..3 for any other index.
    static void checkTileIndex(int tileIndex);
};
