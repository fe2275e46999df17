/*
 * Tracks which session each tile slot holds and derives from the layout mode which slots are
 * visible. Changing the mode leaves the session ids alone and drops only a maximised tile that
 * would be hidden. Methods taking a tile index check it against all four slots, not just the
 * visible ones, so hidden slots can be read and filled as well.
 */
#include "workspace/workspace_layout_state.h"

#include <stdexcept>
#include <string>

int tileCount(WorkspaceLayoutMode mode)
{
    switch (mode) {
    case WorkspaceLayoutMode::single:
        return 1;
    case WorkspaceLayoutMode::twoColumns:
        return 2;
    case WorkspaceLayoutMode::fourGrid:
        return 4;
    }
    // Reached only by a value outside the enumerators.
    return 1;
}

void WorkspaceLayoutState::checkTileIndex(int tileIndex)
{
    if (tileIndex < 0 || tileIndex >= slotCount) {
        throw std::out_of_range("tileIndex: " + std::to_string(tileIndex) + " is not in the range 0..3");
    }
}

void WorkspaceLayoutState::setMode(WorkspaceLayoutMode next)
{
    mode = next;
    // With tile 3 maximised, going from four tiles to two resets it, since 3 >= 2; tile 1 would
    // stay maximised.
    if (maximizedTileIndex && *maximizedTileIndex >= tileCount(mode)) {
        maximizedTileIndex.reset();
    }
}

std::optional<QString> WorkspaceLayoutState::selectedSessionId(int tileIndex) const
{
    checkTileIndex(tileIndex);
    return tileSessionIds[tileIndex];
}

void WorkspaceLayoutState::setSelectedSessionId(int tileIndex, const QString &sessionId)
{
    checkTileIndex(tileIndex);
    tileSessionIds[tileIndex] = sessionId;
}

void WorkspaceLayoutState::toggleMaximizedTile(int tileIndex)
{
    checkTileIndex(tileIndex);
    // A valid but hidden tile is ignored, whereas an index outside the slots has already thrown.
    if (tileIndex >= tileCount(mode)) {
        return;
    }
    if (maximizedTileIndex == tileIndex) {
        maximizedTileIndex.reset();
    } else {
        maximizedTileIndex = tileIndex;
    }
}

std::vector<int> WorkspaceLayoutState::visibleTileIndexes() const
{
    const int count = tileCount(mode);
    // Both members are public and can be set without setMode, so the bound is checked again here.
    if (maximizedTileIndex && *maximizedTileIndex < count) {
        return {*maximizedTileIndex};
    }
    std::vector<int> indexes;
    for (int i = 0; i < count; ++i) {
        indexes.push_back(i);
    }
    return indexes;
}

void WorkspaceLayoutState::clearSelectionsExcept(const std::set<QString> &keep)
{
    for (auto &slot : tileSessionIds) {
        if (slot && !keep.contains(*slot)) {
            slot.reset();
        }
    }
}

void WorkspaceLayoutState::ensureDefaults(const std::optional<QString> &preferredSessionId,
                                          const std::vector<QString> &sessionIds)
{
    // The preferred session is tried first; repeats do no harm because used ids are skipped. In a
    // four-tile grid holding A, none, B, none, with C preferred and A, B, C, D listed, the gaps
    // receive C and D. A gap stays empty when no unused candidate is left.
    std::vector<QString> candidates;
    if (preferredSessionId) {
        candidates.push_back(*preferredSessionId);
    }
    candidates.insert(candidates.end(), sessionIds.begin(), sessionIds.end());

    // Hidden slots count as in use so that a session kept there is not shown a second time.
    std::set<QString> inUse;
    for (const auto &slot : tileSessionIds) {
        if (slot) {
            inUse.insert(*slot);
        }
    }

    const int count = tileCount(mode);
    for (int i = 0; i < count; ++i) {
        if (tileSessionIds[i]) {
            continue;
        }
        for (const auto &candidate : candidates) {
            if (!inUse.contains(candidate)) {
                inUse.insert(candidate);
                tileSessionIds[i] = candidate;
                break;
            }
        }
    }
}
