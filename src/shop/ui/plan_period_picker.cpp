/*
 * Builds the tiles for choosing a billing period and reports a tap through the given callback. The
 * constructor makes the tiles once from the prices, and their number decides between full-width
 * rows and a grid. Later changes of choice come in through setSelected.
 */
#include "shop/ui/plan_period_picker.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"
#include "shop/ui/period_option_grid.h"
#include "shop/ui/period_option_tile.h"
#include "shop/ui/plans_icons.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
class TuneIcon final : public QWidget {
public:
    explicit TuneIcon(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The palette is read at each paint, so a repaint picks up a changed theme.
        AppIcons::paint(painter, QRectF(rect()), PlansIcons::tune, 18, AppPalette::of(this).textSecondary);
    }
};
}  // namespace

PlanPeriodPicker::PlanPeriodPicker(const PeriodPrices& prices, PeriodKey selected, QColor accent,
                                   std::function<void(PeriodKey)> onSelect, QWidget* parent)
    : QWidget(parent), m_prices(prices) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kGap);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new TuneIcon(this), 0, Qt::AlignVCenter);
    auto* title = new PlainTextView(this);
    title->setStyle(TextStyle{13, 600, 1.35, {}});
    title->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    title->setTranslationKey(QStringLiteral("plans.period.pick"));
    header->addWidget(title, 1, Qt::AlignVCenter);
    layout->addLayout(header);

    // Two periods give full-width rows, three give the compact grid.
    const bool compact = prices.size() >= 3;
    for (const auto& [key, price] : prices) {
        // A copy of the key for the lambda, which outlives this loop.
        const PeriodKey period = key;
        m_tiles.append(new PeriodOptionTile(
            periodOptionOf(period), prices, accent, period == selected, [onSelect, period] { onSelect(period); },
            compact));
    }
    if (compact) {
        m_grid = new PeriodOptionGrid(m_tiles, this);
        layout->addWidget(m_grid);
    } else {
        // The tiles were made without a parent; adding them to the layout gives them this widget
        // as parent.
        for (PeriodOptionTile* tile : std::as_const(m_tiles)) layout->addWidget(tile);
    }
}

// The tap handler just calls onSelect, so the owner moves the mark here. A period without a tile
// leaves no tile selected.
void PlanPeriodPicker::setSelected(PeriodKey selected) {
    for (PeriodOptionTile* tile : std::as_const(m_tiles)) tile->setSelected(tile->option().key == selected);
}

#include "moc_plan_period_picker.cpp"
