#pragma once

#include <QRect>
#include <QSize>

#include <vector>

// Where the visible tiles go in a panel of `panel` size, in the order of the visible tiles. One column for
// a lone (maximised) tile, else two. Below 760 wide the tiles flow in rows, each 2 wide to 3 high, and
// what does not fit below is cut off; otherwise they fill the panel as a grid. 8 between tiles and around
// them.
std::vector<QRect> workspaceTileRects(QSize panel, int visibleCount);

// Below this width the tiles flow instead of filling a grid.
inline constexpr int narrowTilesPanelWidth = 760;
