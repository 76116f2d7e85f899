#pragma once

#include "core/async.h"
#include "shop/order_preview.h"
#include "shop/plan.h"
#include "shop/ui/card_gradient.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class CheckoutPlanSummary;
class CheckoutSummaryLine;
class ActionColumn;
class PlanBuyButton;
class PlainTextView;
class PromoCodeField;
class QVBoxLayout;

// The traffic reset pack of the current plan (the order period
// "reset_price"): the summary with the traffic it resets to, a note, the
// expiry warning while 1 to 30 days are left, the promo field for a pack,
// the service's breakdown once a preview arrived (else the reset price as
// subtotal and total) and the buy button. Previews carry a generation as
// in the plan checkout sheet.
class ResetPackSheet : public QWidget {
    Q_OBJECT

public:
    static constexpr char kPeriod[] = "reset_price";
    static constexpr qint64 kWarnDays = 30;

    ResetPackSheet(Plan plan, qint64 resetPrice, CardGradient gradient, qint64 daysLeft, QWidget* parent = nullptr);

    const std::optional<OrderPreview>& preview() const { return m_preview; }
    const std::optional<QString>& appliedCode() const { return m_code; }
    bool isBusy() const { return m_busy; }
    qint64 subtotal() const;
    qint64 total() const;
    // The traffic text of the summary ("plans.stat.unlimited", or "100 GB").
    QString trafficText() const;

    // A preview with the applied code; errors leave the preview as it was.
    QCoro::Task<> start();
    QCoro::Task<OrderPreview> previewWithCode(QString code);
    // The buy steps of the plan checkout with the period "reset_price".
    QCoro::Task<> submit();

    PromoCodeField* promoField() const { return m_promo; }
    // Null outside 1 … 30 days left.
    QWidget* expiryWarning() const { return m_warning; }
    PlanBuyButton* buyButton() const { return m_buy; }
    // The buy button's row, kept in view under the sheet's body.
    ActionColumn* actionRow() const { return m_actions; }
    // The breakdown's rows (none without a preview).
    QList<CheckoutSummaryLine*> summaryLines() const;

private:
    static QCoro::Task<> runStart(QPointer<ResetPackSheet> sheet);
    static QCoro::Task<> runSubmit(QPointer<ResetPackSheet> sheet);
    bool land(GenerationCounter::Token token, const std::optional<QString>& code, OrderPreview preview);
    void setBusy(bool busy);
    void rebuildSummary();

    Plan m_plan;
    qint64 m_resetPrice;
    CardGradient m_gradient;
    qint64 m_daysLeft;
    std::optional<OrderPreview> m_preview;
    std::optional<QString> m_code;
    bool m_busy = false;
    GenerationCounter m_previews;
    GenerationCounter::Token m_shownToken = 0;
    GenerationCounter::Token m_applyToken = 0;
    CheckoutPlanSummary* m_summary;
    QWidget* m_warning = nullptr;
    PromoCodeField* m_promo = nullptr;
    QWidget* m_breakdown;
    QVBoxLayout* m_breakdownLayout;
    PlanBuyButton* m_buy;
    ActionColumn* m_actions = nullptr;
};
