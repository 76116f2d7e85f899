#pragma once

#include "shop/period_option.h"

#include <QColor>
#include <QWidget>

#include <functional>

class PeriodOptionGrid;
class PeriodOptionTile;
class PlainTextView;

// The period picker of an expanded plan card: a header with a tune icon
// and "plans.period.pick", then one full-width tile per offered period (8
// apart) when there are fewer than 3, else the two-column grid of compact
// tiles. Choosing a tile calls back with its period.
class PlanPeriodPicker : public QWidget {
    Q_OBJECT

public:
    static constexpr int kGap = 8;

    PlanPeriodPicker(const PeriodPrices& prices, PeriodKey selected, QColor accent,
                     std::function<void(PeriodKey)> onSelect, QWidget* parent = nullptr);

    void setSelected(PeriodKey selected);
    const QList<PeriodOptionTile*>& tiles() const { return m_tiles; }
    // The grid, or nullptr for full-width tiles.
    PeriodOptionGrid* grid() const { return m_grid; }
    const PeriodPrices& prices() const { return m_prices; }

private:
    PeriodPrices m_prices;
    QList<PeriodOptionTile*> m_tiles;
    PeriodOptionGrid* m_grid = nullptr;
};
