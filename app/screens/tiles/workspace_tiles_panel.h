#pragma once

#include "screens/tiles/workspace_tile.h"
#include "workspace/workspace_layout_state.h"

#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QLabel;

// What the tiles panel shows, from the controller's state.
struct WorkspaceTilesInputs {
    std::shared_ptr<const SessionSummaryList> sessions;
    WorkspaceLayoutState layout;
    QDateTime now;
    bool busy = false;
};

// The main area of the two- and four-tile layouts: the visible tiles of the layout (one when a tile is
// maximised), as a grid filling the panel, or below 760 wide flowing in rows of 2:3 tiles. "请选择或新建会话"
// while there are no sessions at all. The four tiles are kept for the panel's whole life; hidden ones keep
// their conversation panels for when they show again.
class WorkspaceTilesPanel : public QWidget {
    Q_OBJECT

public:
    WorkspaceTilesPanel(SessionAccessors accessors, WorkspaceTileActions actions, QWidget *parent = nullptr);

    void render(const WorkspaceTilesInputs &inputs);

    WorkspaceTile *tile(int tileIndex) const { return mTiles.at(tileIndex); }
    QLabel *hintLabel() const { return mHint; }
    // The tiles shown, in their order on the panel.
    const std::vector<int> &shownTileIndexes() const { return mShownTileIndexes; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeTiles();

    std::array<WorkspaceTile *, WorkspaceLayoutState::slotCount> mTiles;
    QLabel *mHint;
    std::vector<int> mShownTileIndexes;
};
