/*
 * Keeps a fixed set of tiles and decides which are shown and where. render passes new inputs to
 * the visible tiles and records their indexes in mShownTileIndexes; placeTiles turns that list
 * into positions, both after it changes and on each resize.
 */
#include "screens/tiles/workspace_tiles_panel.h"

#include "screens/tiles/workspace_tile_geometry.h"
#include "theme/maltrove_style.h"

#include <QLabel>

WorkspaceTilesPanel::WorkspaceTilesPanel(SessionAccessors accessors, WorkspaceTileActions actions, QWidget *parent)
    : QWidget(parent),
      mHint(new QLabel(QStringLiteral("请选择或新建会话"), this))
{
    for (int i = 0; i < WorkspaceLayoutState::slotCount; ++i) {
        mTiles[i] = new WorkspaceTile(i, accessors, actions, this);
        mTiles[i]->hide();
    }
    mHint->setAlignment(Qt::AlignCenter);
    setTextColorRole(mHint, TextColorRole::onSurfaceVariant);
    mHint->hide();
}

void WorkspaceTilesPanel::render(const WorkspaceTilesInputs &inputs)
{
    std::vector<int> shown;
    if (!inputs.sessions->empty())
        shown = inputs.layout.visibleTileIndexes();
    // isHidden tells the label's own flag, whereas isVisible would also be false while the panel
    // itself is not on screen.
    if (mHint->isHidden() == inputs.sessions->empty())
        mHint->setVisible(inputs.sessions->empty());

    // Runs before placeTiles, so a tile coming into view has its current content when it is shown.
    // Tiles left out are not rendered and keep their earlier inputs.
    for (int index : shown) {
        mTiles[index]->render(WorkspaceTileInputs{
            .sessions = inputs.sessions,
            .sessionId = inputs.layout.selectedSessionId(index),
            .maximized = inputs.layout.maximizedTileIndex == index,
            .busy = inputs.busy,
            .now = inputs.now,
        });
    }
    // Only a change of the tiles shown moves anything.
    if (shown != mShownTileIndexes) {
        mShownTileIndexes = std::move(shown);
        placeTiles();
    }
}

void WorkspaceTilesPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    mHint->setGeometry(rect());
    placeTiles();
}

void WorkspaceTilesPanel::placeTiles()
{
    // rects runs parallel to mShownTileIndexes: if tiles 1 and 3 are shown, tile 3 takes rects[1].
    const std::vector<QRect> rects = workspaceTileRects(size(), static_cast<int>(mShownTileIndexes.size()));
    for (WorkspaceTile *tile : mTiles) {
        const auto shownAt = std::find(mShownTileIndexes.begin(), mShownTileIndexes.end(), tile->tileIndex());
        if (shownAt == mShownTileIndexes.end()) {
            tile->hide();
            continue;
        }
        tile->setGeometry(rects[shownAt - mShownTileIndexes.begin()]);
        tile->show();
    }
}
