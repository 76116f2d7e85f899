/*
 * Lays period tiles out in two equal columns by hand, without a Qt layout; the height follows from
 * the tile count alone.
 */
#include "shop/ui/period_option_grid.h"

#include "shop/ui/period_option_tile.h"

PeriodOptionGrid::PeriodOptionGrid(QList<PeriodOptionTile*> tiles, QWidget* parent)
    : QWidget(parent), m_tiles(std::move(tiles)) {
    // The grid becomes the Qt parent, so the tiles die with it.
    for (PeriodOptionTile* tile : std::as_const(m_tiles)) tile->setParent(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize PeriodOptionGrid::sizeHint() const {
    return QSize(336, heightForWidth(336));
}

int PeriodOptionGrid::heightForWidth(int) const {
    // Rounds up: 3 tiles make 2 rows, 2 * 68 + 8 = 144 high.
    const int rows = static_cast<int>((m_tiles.size() + 1) / 2);
    return rows == 0 ? 0 : rows * PeriodOptionTile::kCompactHeight + (rows - 1) * kGap;
}

void PeriodOptionGrid::resizeEvent(QResizeEvent*) {
    // Whole pixels: a width of 337 gives cells of 164, and the second column ends at 336.
    const int cell = (width() - kGap) / 2;
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int row = i / 2;
        const int column = i % 2;
        m_tiles[i]->setGeometry(column * (cell + kGap), row * (PeriodOptionTile::kCompactHeight + kGap), cell,
                                PeriodOptionTile::kCompactHeight);
    }
}

#include "moc_period_option_grid.cpp"
