#pragma once

#include "core/async.h"
#include "shop/order_preview.h"
#include "shop/plan.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class ActionColumn;
class CheckoutSummaryLine;
class LegalAgreementText;
class PlanBuyButton;
class PromoCodeField;
class QVBoxLayout;

// The checkout sheet of a plan and period: the summary, the promo-code
// field (packs only), the service's breakdown (subtotal, one line per
// adjustment, the total), then its action row of the buy button and the
// agreement line. Without a
// preview it shows the price as subtotal and total. A pack starts with the
// wallet's best coupon applied when one takes something off. Every preview
// carries a generation: a preview only lands when it is newer than the one
// shown and belongs to the code applied when it arrives, so the sheet ends
// on the preview of its applied code whatever order the answers come in.
class PlanCheckoutSheet : public QWidget {
    Q_OBJECT

public:
    PlanCheckoutSheet(Plan plan, PeriodKey period, qint64 price, QColor accent, std::optional<OrderPreview> preview,
                      QWidget* parent = nullptr);

    const Plan& plan() const { return m_plan; }
    PeriodKey period() const { return m_period; }
    const std::optional<OrderPreview>& preview() const { return m_preview; }
    const std::optional<QString>& appliedCode() const { return m_code; }
    bool isBusy() const { return m_busy; }
    qint64 subtotal() const;
    qint64 total() const;
    // The period label of the summary and the buy button.
    QString periodLabel() const;

    // The wallet's best coupon for a pack (none for partner plans or without a wallet).
    std::optional<QString> autoCouponCode() const;
    // A preview with the code; stored with the code on success, else the
    // preview without a code. No toast.
    QCoro::Task<> applyCode(QString code);
    // A preview with the applied code; errors are ignored.
    QCoro::Task<> refreshPreview();
    // The promo field's preview with a code (no time-out); it fails as the service refuses.
    QCoro::Task<OrderPreview> previewWithCode(QString code);
    // The buy action: busy (a second start is refused) before the payment
    // check, then the open-order lookup or the new order.
    QCoro::Task<> submit();

    PromoCodeField* promoField() const { return m_promo; }
    PlanBuyButton* buyButton() const { return m_buy; }
    // The buy button and the agreement, kept in view under the sheet's body.
    ActionColumn* actionRow() const { return m_actions; }
    // The breakdown's rows, subtotal first, the total last.
    QList<CheckoutSummaryLine*> summaryLines() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<> start(QPointer<PlanCheckoutSheet> sheet, bool hadPreview);
    static QCoro::Task<> runApply(QPointer<PlanCheckoutSheet> sheet, QString code);
    static QCoro::Task<> runRefresh(QPointer<PlanCheckoutSheet> sheet);
    static QCoro::Task<> runSubmit(QPointer<PlanCheckoutSheet> sheet);
    // Stores the preview when its generation is newer than the shown one
    // and `code` is the code applied now.
    bool land(GenerationCounter::Token token, const std::optional<QString>& code, OrderPreview preview);
    void setCode(std::optional<QString> code);
    void setBusy(bool busy);
    void rebuildSummary();

    Plan m_plan;
    PeriodKey m_period;
    qint64 m_price;
    QColor m_accent;
    std::optional<OrderPreview> m_preview;
    std::optional<QString> m_code;
    bool m_busy = false;
    GenerationCounter m_previews;
    GenerationCounter::Token m_shownToken = 0;
    GenerationCounter::Token m_applyToken = 0;
    QWidget* m_summary = nullptr;
    PromoCodeField* m_promo = nullptr;
    QWidget* m_lines = nullptr;
    QVBoxLayout* m_linesLayout = nullptr;
    CheckoutSummaryLine* m_total = nullptr;
    PlanBuyButton* m_buy = nullptr;
    ActionColumn* m_actions = nullptr;
    LegalAgreementText* m_agreement = nullptr;
};

// The tinted summary block of the checkout sheets: the plan's icon tile,
// its name (at most 4 lines), a second line and the amount in the accent.
class CheckoutPlanSummary : public QWidget {
    Q_OBJECT

public:
    CheckoutPlanSummary(const Plan& plan, QColor accent, QString detail, qint64 amount, QWidget* parent = nullptr);
    void setAmount(qint64 amount);
    QString amountText() const;
    QString detailText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_accent;
    class AmountText* m_amount;
    class PlainTextView* m_detail;
};

// The service's price of the plan for the period without a code, or none
// after any failure or 8 s.
QCoro::Task<std::optional<OrderPreview>> previewPlanOrder(Plan plan, PeriodKey period);
