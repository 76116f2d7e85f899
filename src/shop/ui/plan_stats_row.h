#pragma once

#include "shop/ui/plan_card_facts.h"

#include <QColor>
#include <QWidget>

// The statistics row of an expanded plan card: cells side by side, each an
// icon over the value (with its unit) and the label, separated by thin
// vertical dividers (0.8 wide, 36 high, in the brand tint).
class PlanStatsRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 84;

    explicit PlanStatsRow(QWidget* parent = nullptr);

    void setCells(QList<PlanStatCell> cells, QColor accent);
    const QList<PlanStatCell>& cells() const { return m_cells; }

    QSize sizeHint() const override { return QSize(320, kHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QList<PlanStatCell> m_cells;
    QColor m_accent;
};
