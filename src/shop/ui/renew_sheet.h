#pragma once

#include "shop/period_option.h"
#include "shop/plan.h"
#include "shop/ui/card_gradient.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

class PeriodOptionTile;
class ActionColumn;
class PlanBuyButton;

// The number part of a traffic amount in GB: whole terabytes (the value
// over 1024) when it is at least 1024 and a multiple of it, else the value.
QString trafficNumberText(qint64 gigabytes);
// "TB" or "GB" by the same rule.
QString trafficUnitText(qint64 gigabytes);
// The line under the plan's name: the monthly traffic ("2 TB/" and
// "plans.renew.perMonth") and "plans.renew.devices", joined by " · "; the
// plan's name when it has neither.
QString renewSheetSummary(const Plan& plan);

// The renew sheet of a plan: its header, one tile per priced period (full
// width for one or two, the two-column grid for more), and the buy button
// of the selected period, which starts from the preferred one. Buying goes
// to the plan checkout, which closes this sheet as it opens; a check that
// stops the checkout leaves this sheet open.
class RenewSheet : public QWidget {
    Q_OBJECT

public:
    RenewSheet(Plan plan, PeriodPrices prices, QList<PeriodOption> options, QColor accent, CardGradient gradient,
               QWidget* parent = nullptr);

    PeriodKey selectedPeriod() const { return m_selected; }
    void select(PeriodKey period);
    bool isBusy() const { return m_busy; }
    const QList<PeriodOptionTile*>& tiles() const { return m_tiles; }
    // Whether the options are laid out in the compact grid.
    bool usesGrid() const { return m_grid; }
    PlanBuyButton* buyButton() const { return m_buy; }
    // The buy button's row, kept in view under the sheet's body.
    ActionColumn* actionRow() const { return m_actions; }
    QString summaryText() const;

    // Does nothing while busy or when the selected period has no price.
    QCoro::Task<> submit();

private:
    static QCoro::Task<> run(QPointer<RenewSheet> sheet, Plan plan, PeriodKey period, qint64 price, QColor accent);
    void refreshBuy();

    Plan m_plan;
    PeriodPrices m_prices;
    QList<PeriodOption> m_options;
    QColor m_accent;
    CardGradient m_gradient;
    PeriodKey m_selected;
    bool m_busy = false;
    bool m_grid = false;
    QList<PeriodOptionTile*> m_tiles;
    class PlainTextView* m_summary;
    PlanBuyButton* m_buy;
    ActionColumn* m_actions = nullptr;
};
