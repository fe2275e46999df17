/*
 * Computes the tile rectangles from the panel's size and the tile count alone, filling rows from
 * left to right. A count of zero or less gives an empty list.
 */
#include "screens/tiles/workspace_tile_geometry.h"

#include <algorithm>

namespace {

constexpr int gap = 8;

} // namespace

std::vector<QRect> workspaceTileRects(QSize panel, int visibleCount)
{
    std::vector<QRect> rects;
    if (visibleCount <= 0)
        return rects;
    const int columns = visibleCount == 1 ? 1 : 2;
    // Clamped because a 20 wide panel with two columns leaves 20 - 16 - 8 = -4.
    const int tileWidth = std::max(0, (panel.width() - 2 * gap - (columns - 1) * gap) / columns);
    const bool narrow = panel.width() < narrowTilesPanelWidth;
    int tileHeight;
    if (narrow) {
        tileHeight = tileWidth * 3 / 2;
    } else {
        // Rounds up, so 3 tiles take 2 rows.
        const int rows = (visibleCount + columns - 1) / columns;
        tileHeight = (panel.height() - 2 * gap - (rows - 1) * gap) / rows;
        // Without room for the rows, the tiles are square.
        if (tileWidth <= 0 || tileHeight <= 0)
            tileHeight = tileWidth;
    }
    for (int i = 0; i < visibleCount; ++i) {
        const int row = i / columns;
        const int column = i % columns;
        // Four tiles in 1000 by 800 are 488 by 388 each, the last at (504, 404).
        rects.emplace_back(gap + column * (tileWidth + gap), gap + row * (tileHeight + gap), tileWidth, tileHeight);
    }
    return rects;
}
