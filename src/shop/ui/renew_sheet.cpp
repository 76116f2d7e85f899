/*
 * Lets the user pick one of a plan's priced periods and takes that choice to the checkout. A tile
 * calls select(), which moves the selection and refreshes the buy button's price; the button calls
 * submit(), which marks the sheet busy and passes copies of what the checkout needs to the static
 * run(). The sheet can be destroyed while the checkout is awaited, so run() holds it through a
 * QPointer and checks it again before touching it.
 */
#include "shop/ui/renew_sheet.h"

#include "core/ui/kit/action_column.h"

#include "core/app_log.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/plain_text_view.h"
#include "shop/ui/period_option_grid.h"
#include "shop/ui/period_option_tile.h"
#include "shop/ui/plan_buy_button.h"
#include "shop/ui/plan_checkout.h"
#include "shop/ui/plan_icons.h"
#include "shop/ui/plan_order_steps.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
constexpr qint64 kGigabytesPerTerabyte = 1024;

// For example, 2048 passes and reads as 2 TB, while 1536 leaves a remainder of 512 and stays 1536
// GB.
bool wholeTerabytes(qint64 gigabytes) {
    return gigabytes >= kGigabytesPerTerabyte && gigabytes % kGigabytesPerTerabyte == 0;
}

// The first entry with the key wins; no entry gives nullopt, which hides the buy button and makes
// submit() return.
std::optional<qint64> priceOf(const PeriodPrices& prices, PeriodKey period) {
    for (const auto& [key, price] : prices)
        if (key == period) return price;
    return std::nullopt;
}

QString periodLabel(PeriodKey period) {
    return appText(period == PeriodKey::forever_ ? QStringLiteral("plans.pack.forever")
                                                 : periodOptionOf(period).labelKey);
}
}  // namespace

QString trafficNumberText(qint64 gigabytes) {
    return QString::number(wholeTerabytes(gigabytes) ? gigabytes / kGigabytesPerTerabyte : gigabytes);
}

QString trafficUnitText(qint64 gigabytes) {
    return wholeTerabytes(gigabytes) ? QStringLiteral("TB") : QStringLiteral("GB");
}

QString renewSheetSummary(const Plan& plan) {
    QStringList parts;
    // A missing value counts as 0, and 0 or less adds no part to the line.
    const qint64 traffic = plan.transferEnable.value_or(0);
    if (traffic > 0)
        parts << trafficNumberText(traffic) + QLatin1Char(' ') + trafficUnitText(traffic) + QLatin1Char('/') +
                     appText(QStringLiteral("plans.renew.perMonth"));
    const qint64 devices = plan.deviceLimit.value_or(0);
    if (devices > 0)
        parts << appText(QStringLiteral("plans.renew.devices"), {{QStringLiteral("n"), QString::number(devices)}});
    return parts.isEmpty() ? plan.name : parts.join(QStringLiteral(" · "));
}

// preferredPeriod() reads the member m_prices, as the parameter has been moved from by then. This
// relies on m_prices being declared before m_selected, because members are initialised in the
// order of their declaration.
RenewSheet::RenewSheet(Plan plan, PeriodPrices prices, QList<PeriodOption> options, QColor accent,
                       CardGradient gradient, QWidget* parent)
    : QWidget(parent),
      m_plan(std::move(plan)),
      m_prices(std::move(prices)),
      m_options(std::move(options)),
      m_accent(accent),
      m_gradient(gradient),
      m_selected(preferredPeriod(m_prices)) {
    setObjectName(QStringLiteral("RenewSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 4, 20, 2);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new PlanIconTile(planIcon(m_plan), accent, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new PlainTextView(m_plan.name, TextStyle{16, 600, 1.35, {}}, this);
    name->setMaxLines(4);
    name->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    texts->addWidget(name);
    m_summary = new PlainTextView(renewSheetSummary(m_plan), TextStyle{13, 400, 1.4, {}}, this);
    m_summary->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    texts->addWidget(m_summary);
    header->addLayout(texts, 1);
    layout->addLayout(header);

    // Set before the loop, since each tile is told at its creation whether it sits in the grid.
    m_grid = m_options.size() >= 3;
    for (const PeriodOption& option : m_options) {
        // A copy of the key, so that the tile's callback holds no reference to the loop's option.
        const PeriodKey key = option.key;
        m_tiles.append(new PeriodOptionTile(
            option, m_prices, accent, key == m_selected, [this, key] { select(key); }, m_grid, this));
    }
    if (m_grid) {
        layout->addWidget(new PeriodOptionGrid(m_tiles, this));
    } else {
        auto* column = new QVBoxLayout;
        column->setSpacing(8);
        for (PeriodOptionTile* tile : m_tiles) column->addWidget(tile);
        layout->addLayout(column);
    }
    QPointer<RenewSheet> self(this);
    // The price of 0 and the empty label are placeholders until refreshBuy() runs at the end of
    // the constructor.
    m_buy = new PlanBuyButton(
        m_gradient, 0, QString(),
        [self] {
            if (self) fireAndForget(self->submit());
        },
        false, this);
    // The buy button stays in view under the sheet's body.
    m_actions = new ActionColumn(this);
    m_actions->setMargins(QMargins(20, 0, 20, 4));
    m_actions->addAction(m_buy);
    layout->addWidget(m_actions);
    refreshBuy();
}

QString RenewSheet::summaryText() const {
    return m_summary->text();
}

// Compares each tile with the new period, so the tile chosen before is cleared without being
// remembered.
void RenewSheet::select(PeriodKey period) {
    m_selected = period;
    for (PeriodOptionTile* tile : m_tiles) tile->setSelected(tile->option().key == period);
    refreshBuy();
}

// Needs m_buy to exist. Without a price the button is hidden and keeps its last price text, as
// there is nothing to replace it with.
void RenewSheet::refreshBuy() {
    const std::optional<qint64> price = priceOf(m_prices, m_selected);
    m_buy->setVisible(price.has_value());
    if (price) m_buy->setPrice(*price, periodLabel(m_selected));
    m_buy->setBusy(m_busy);
}

QCoro::Task<> RenewSheet::submit() {
    const std::optional<qint64> price = priceOf(m_prices, m_selected);
    if (m_busy || !price) co_return;
    // Set before the first wait, so a second click during the checkout returns at the check above.
    m_busy = true;
    refreshBuy();
    QCoro::Task<> running = run(QPointer<RenewSheet>(this), m_plan, m_selected, *price, m_accent);
    co_await running;
}

// The plan, period, price and accent come by value, so they stay valid in the coroutine even when
// the sheet is gone.
QCoro::Task<> RenewSheet::run(QPointer<RenewSheet> sheet, Plan plan, PeriodKey period, qint64 price, QColor accent) {
    // Closes this sheet right before the checkout sheet shows.
    const auto closeSelf = [sheet] {
        if (isSheetShown(sheet)) closeAppSheet(sheet, QVariant());
    };
    try {
        QCoro::Task<> checkout = openPlanCheckout(std::move(plan), period, price, accent, closeSelf);
        co_await checkout;
    } catch (...) {
        // The failure ends here, so the lines below still run and can release the button.
        AppLog::error(QStringLiteral("renew checkout failed"), LogError(std::current_exception()));
    }
    // A sheet that closed for the checkout has no button to release; one that is still shown
    // becomes usable again.
    if (!isSheetShown(sheet)) co_return;
    sheet->m_busy = false;
    sheet->refreshBuy();
}

#include "moc_renew_sheet.cpp"
