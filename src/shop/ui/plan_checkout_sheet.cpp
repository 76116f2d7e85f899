/*
 * Builds the checkout sheet and keeps its price in step with the service while promo codes come
 * and go. The sheet's price requests draw a number from m_previews when they are asked, and
 * m_shownToken holds the number of the preview on show, so late answers can be dropped. m_code is
 * the applied code: refreshes and the order read it, and setCode passes it on to the promo field.
 * Once a preview is stored, rebuildSummary brings rows, total and buy button up to date together.
 * Work that waits runs in static coroutines holding a QPointer, since the sheet can go away
 * meanwhile.
 */
#include "shop/ui/plan_checkout_sheet.h"

#include "core/ui/kit/action_column.h"

#include "core/app_format.h"
#include "core/app_log.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/errors.h"
#include "core/service_registry.h"
#include "core/ui/kit/amount_text.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/legal_agreement_text.h"
#include "core/ui/kit/plain_text_view.h"
#include "shop/confirm_payment.h"
#include "shop/coupon_wallet_controller.h"
#include "shop/period_option.h"
#include "shop/shop_repository.h"
#include "shop/ui/card_gradient.h"
#include "shop/ui/checkout_summary_line.h"
#include "shop/ui/plan_buy_button.h"
#include "shop/ui/plan_icons.h"
#include "shop/ui/plan_order_steps.h"
#include "shop/ui/promo_code_field.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
// Bounds previewPlanOrder only; the sheet's own requests go through previewFor, which sets no
// limit.
constexpr std::chrono::milliseconds kPreviewLimit = 8s;
const TextStyle kNameStyle{16, 600, 1.35, {}};
const TextStyle kDetailStyle{13, 400, 1.4, {}};
const TextStyle kSubtotalStyle{18, 700, 1.3, {}};
const TextStyle kAgreementStyle{12, 400, 1.5, {}};

// Null when no repository is registered: previewFor turns that into an error, previewPlanOrder
// into an empty result.
ShopRepository* shopRepository() {
    return ServiceRegistry::instance().find<ShopRepository>();
}

// The arguments come by value because a coroutine keeps its own copies of them across the wait;
// references could outlive what they point to.
QCoro::Task<OrderPreview> previewFor(qint64 planId, QString period, std::optional<QString> code) {
    ShopRepository* shop = shopRepository();
    if (!shop) throw StateError("ShopRepository is not registered");
    QCoro::Task<OrderPreview> asking = shop->previewOrder(std::move(period), planId, std::move(code));
    co_return co_await asking;
}

// The co_return is never reached, but it makes this a coroutine. The error is therefore kept in
// the task and surfaces where the task is awaited, instead of being thrown at the caller of the
// apply callback.
QCoro::Task<OrderPreview> refusedPreview() {
    throw StateError("the checkout sheet is gone");
    co_return OrderPreview();
}

// A thin line between the breakdown and the total.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The palette is looked up at each paint, so the line follows a change of theme.
        painter.fillRect(rect(), withOpacity(AppPalette::of(this).textSecondary, 0.18));
    }
};
}  // namespace

CheckoutPlanSummary::CheckoutPlanSummary(const Plan& plan, QColor accent, QString detail, qint64 amount,
                                         QWidget* parent)
    : QWidget(parent), m_accent(accent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    row->addWidget(new PlanIconTile(planIcon(plan), accent, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new PlainTextView(plan.name, kNameStyle, this);
    name->setMaxLines(4);
    name->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    texts->addWidget(name);
    m_detail = new PlainTextView(detail, kDetailStyle, this);
    m_detail->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    texts->addWidget(m_detail);
    // The stretch of 1 gives spare width to the texts, so the amount stays at the right edge.
    row->addLayout(texts, 1);
    m_amount = new AmountText(formatMoney(amount), kSubtotalStyle, 1, this);
    m_amount->setColorRole([accent](const AppPalette&) { return accent; });
    row->addWidget(m_amount, 0, Qt::AlignVCenter);
}

void CheckoutPlanSummary::setAmount(qint64 amount) {
    m_amount->setAmount(formatMoney(amount));
}

QString CheckoutPlanSummary::amountText() const {
    return m_amount->text();
}

QString CheckoutPlanSummary::detailText() const {
    return m_detail->text();
}

void CheckoutPlanSummary::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(m_accent, 0.22), 1));
    painter.setBrush(withOpacity(m_accent, 0.08));
    // The half-pixel inset centres the 1 px outline on pixels inside the widget: at a width of 300
    // it runs from 0.5 to 299.5, and no half of it is cut off at the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

PlanCheckoutSheet::PlanCheckoutSheet(Plan plan, PeriodKey period, qint64 price, QColor accent,
                                     std::optional<OrderPreview> preview, QWidget* parent)
    : QWidget(parent),
      m_plan(std::move(plan)),
      m_period(period),
      m_price(price),
      m_accent(accent),
      m_preview(std::move(preview)) {
    setObjectName(QStringLiteral("PlanCheckoutSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 4, 20, 2);
    layout->setSpacing(14);
    m_summary = new CheckoutPlanSummary(m_plan, accent, periodLabel(), subtotal(), this);
    layout->addWidget(m_summary);
    // Partner plans get no promo field, so m_promo stays null for them and users of it have to
    // check.
    if (m_plan.kind == PlanKind::pack) {
        QPointer<PlanCheckoutSheet> self(this);
        PromoCodeField::Callbacks callbacks;
        // This lambda is not a coroutine itself: it reads self during the call and hands back the
        // task of previewFor, whose frame owns what it needs. The sheet can go away afterwards
        // without the task touching it.
        callbacks.apply = [self](QString code) -> QCoro::Task<OrderPreview> {
            if (!self) return refusedPreview();
            return self->previewWithCode(std::move(code));
        };
        callbacks.applied = [self](OrderPreview answer, QString code) {
            if (!self) return;
            self->setCode(code);
            if (self->m_applyToken > self->m_shownToken) {
                self->m_shownToken = self->m_applyToken;
                self->m_preview = std::move(answer);
                self->rebuildSummary();
            }
        };
        callbacks.removed = [self] {
            if (!self) return;
            // The code has to be cleared first, because runRefresh copies m_code as it starts. An
            // answer still under way for the removed code then no longer matches in land.
            self->setCode(std::nullopt);
            fireAndForget(self->refreshPreview());
        };
        m_promo = new PromoCodeField(accent, m_code, std::move(callbacks), this);
        layout->addWidget(m_promo);
    }
    m_lines = new QWidget(this);
    m_linesLayout = new QVBoxLayout(m_lines);
    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(6);
    layout->addWidget(m_lines);
    layout->addWidget(new Divider(this));
    m_total =
        new CheckoutSummaryLine(appText(QStringLiteral("plans.checkout.total")), formatMoney(total()), true, this);
    layout->addWidget(m_total);
    QPointer<PlanCheckoutSheet> self(this);
    m_buy = new PlanBuyButton(
        planCardGradient(m_plan), total(), periodLabel(),
        [self] {
            if (self) fireAndForget(self->submit());
        },
        false, this);
    // The buy button and the agreement under it: the sheet's action row.
    m_actions = new ActionColumn(this, 14);
    m_actions->setMargins(QMargins(20, 0, 20, 4));
    m_actions->addAction(m_buy);
    layout->addWidget(m_actions);
    // Needs m_linesLayout, m_total and m_buy, so it runs after all of them are built.
    rebuildSummary();
    // Comes last because a QCoro task runs at once up to its first suspension, and that part
    // already uses the sheet's members.
    fireAndForget(start(self, m_preview.has_value()));
}

void PlanCheckoutSheet::showEvent(QShowEvent* event) {
    // The agreement's colours come from the window's theme, known once shown.
    if (!m_agreement) {
        // Built on the first show only; later shows find m_agreement set and add no second line
        // under the button.
        const AppPalette palette = AppPalette::of(this);
        TextStyle link = kAgreementStyle.withWeight(600).withColor(palette.textPrimary);
        m_agreement =
            new LegalAgreementText(QStringLiteral("plans.checkout.agree"),
                                   kAgreementStyle.withColor(palette.textSecondary), link, Qt::AlignHCenter, this);
        m_actions->addAction(m_agreement);
    }
    QWidget::showEvent(event);
}

QString PlanCheckoutSheet::periodLabel() const {
    // The lifetime period has its own wording for each plan kind; the other periods take their
    // label from the period options.
    if (m_period == PeriodKey::forever_)
        return appText(m_plan.kind == PlanKind::partner ? QStringLiteral("plans.membership.forever")
                                                        : QStringLiteral("plans.pack.forever"));
    return appText(periodOptionOf(m_period).labelKey);
}

// Falls back to the price given to the constructor until a preview is stored, as total() does.
// Without a preview both are therefore equal.
qint64 PlanCheckoutSheet::subtotal() const {
    return m_preview ? m_preview->originalAmount : m_price;
}

qint64 PlanCheckoutSheet::total() const {
    return m_preview ? m_preview->totalAmount : m_price;
}

QList<CheckoutSummaryLine*> PlanCheckoutSheet::summaryLines() const {
    // Direct children are listed in the order they were created, which puts the subtotal first and
    // the adjustments after it. m_total is a child of the sheet, not of m_lines, so it is appended
    // by hand.
    QList<CheckoutSummaryLine*> lines = m_lines->findChildren<CheckoutSummaryLine*>(Qt::FindDirectChildrenOnly);
    lines.append(m_total);
    return lines;
}

std::optional<QString> PlanCheckoutSheet::autoCouponCode() const {
    if (m_plan.kind != PlanKind::pack) return std::nullopt;
    auto* wallet = ServiceRegistry::instance().find<CouponWalletController>();
    if (!wallet) return std::nullopt;
    // The wallet is asked with the plain price, not a preview's amount, as this runs before any
    // answer with a code.
    const std::optional<Coupon> best = wallet->bestCouponFor(priceKey(m_period), m_plan.id, m_price);
    if (!best) return std::nullopt;
    return best->code;
}

QCoro::Task<> PlanCheckoutSheet::start(QPointer<PlanCheckoutSheet> sheet, bool hadPreview) {
    if (!sheet) co_return;
    // A coupon is tried even when a preview was passed in, since that one was priced without it.
    // With no coupon, a passed preview saves the request.
    if (const std::optional<QString> code = sheet->autoCouponCode()) {
        QCoro::Task<> applying = sheet->applyCode(*code);
        co_await applying;
        co_return;
    }
    if (hadPreview) co_return;
    QCoro::Task<> refreshing = sheet->refreshPreview();
    co_await refreshing;
}

QCoro::Task<> PlanCheckoutSheet::applyCode(QString code) {
    return runApply(QPointer<PlanCheckoutSheet>(this), std::move(code));
}

QCoro::Task<> PlanCheckoutSheet::runApply(QPointer<PlanCheckoutSheet> sheet, QString code) {
    // Drawn before the wait, so the answer ranks by when it was asked and not by when it arrives.
    const GenerationCounter::Token token = sheet->m_previews.next();
    const qint64 planId = sheet->m_plan.id;
    const QString period = priceKey(sheet->m_period);
    bool refused = false;
    OrderPreview preview;
    try {
        QCoro::Task<OrderPreview> asking = previewFor(planId, period, code);
        preview = co_await asking;
    } catch (...) {
        // co_await is not allowed inside a catch handler, so the failure is carried out in a flag
        // and the fallback request is made below.
        refused = true;
    }
    // The sheet may have been closed or destroyed during the wait, so this check comes before any
    // member is read.
    if (!isSheetShown(sheet)) co_return;
    if (refused) {
        // The chosen coupon is silently replaced by the price without a code.
        QCoro::Task<> refreshing = runRefresh(sheet);
        // runRefresh reads m_code afresh, so a code the user applied during the wait is kept and
        // priced.
        co_await refreshing;
        co_return;
    }
    // Has to come before setCode. If the automatic coupon asked as number 1 and the user's own
    // code is already shown as number 2, the late answer stops here instead of replacing the
    // user's code.
    if (token <= sheet->m_shownToken) co_return;
    // The service's spelling of the code wins over the one sent; the sent one serves when the
    // answer names none.
    const QString applied = preview.couponCode.value_or(code);
    // Must precede land, which refuses a preview whose code differs from m_code.
    sheet->setCode(applied);
    sheet->land(token, applied, std::move(preview));
}

QCoro::Task<> PlanCheckoutSheet::refreshPreview() {
    return runRefresh(QPointer<PlanCheckoutSheet>(this));
}

QCoro::Task<> PlanCheckoutSheet::runRefresh(QPointer<PlanCheckoutSheet> sheet) {
    if (!sheet) co_return;
    const GenerationCounter::Token token = sheet->m_previews.next();
    // A copy of the code asked with; land compares it with the code applied when the answer
    // arrives.
    const std::optional<QString> code = sheet->m_code;
    OrderPreview preview;
    try {
        QCoro::Task<OrderPreview> asking = previewFor(sheet->m_plan.id, priceKey(sheet->m_period), code);
        preview = co_await asking;
    } catch (...) {
        // The price (or the preview shown) stays.
        AppLog::debug(QStringLiteral("checkout preview failed"));
        co_return;
    }
    if (!isSheetShown(sheet)) co_return;
    sheet->land(token, code, std::move(preview));
}

QCoro::Task<OrderPreview> PlanCheckoutSheet::previewWithCode(QString code) {
    // The number is drawn as the request leaves and kept in a member, because the field's applied
    // callback receives only the answer and the code. That callback compares it with m_shownToken.
    m_applyToken = m_previews.next();
    return previewFor(m_plan.id, priceKey(m_period), std::move(code));
}

bool PlanCheckoutSheet::land(GenerationCounter::Token token, const std::optional<QString>& code, OrderPreview preview) {
    // Say refresh 4 and refresh 5 are both out with the same code. If 5 lands first, m_shownToken
    // is 5 and 4 is dropped; if 4 lands first, 5 still replaces it. The code test also drops an
    // answer that is new enough but was priced for a code since changed.
    if (token <= m_shownToken || code != m_code) return false;
    m_shownToken = token;
    m_preview = std::move(preview);
    rebuildSummary();
    return true;
}

void PlanCheckoutSheet::setCode(std::optional<QString> code) {
    m_code = std::move(code);
    if (m_promo) m_promo->syncFromSheet(m_code);
}

void PlanCheckoutSheet::setBusy(bool busy) {
    m_busy = busy;
    m_buy->setBusy(busy);
}

void PlanCheckoutSheet::rebuildSummary() {
    while (QLayoutItem* item = m_linesLayout->takeAt(0)) {
        // takeAt hands the item over, so both it and its widget must be deleted here. Deleting the
        // widget at once, not later, keeps summaryLines from finding old rows beside the new ones.
        delete item->widget();
        delete item;
    }
    m_linesLayout->addWidget(new CheckoutSummaryLine(appText(QStringLiteral("plans.checkout.subtotal")),
                                                     formatMoney(subtotal()), false, m_lines));
    if (m_preview) {
        for (const OrderAdjustment& line : m_preview->adjustments())
            m_linesLayout->addWidget(
                new CheckoutSummaryLine(adjustmentText(line), adjustmentAmountText(line.amount), false, m_lines));
    }
    // m_summary is held as a QWidget because the header declares CheckoutPlanSummary after the
    // sheet; the constructor always stores that type in it.
    static_cast<CheckoutPlanSummary*>(m_summary)->setAmount(subtotal());
    m_total->setAmount(formatMoney(total()));
    m_buy->setPrice(total(), periodLabel());
    updateGeometry();
}

QCoro::Task<> PlanCheckoutSheet::submit() {
    if (m_busy) co_return;
    // Busy before the payment check: a second tap while it asks makes no second order.
    setBusy(true);
    QCoro::Task<> running = runSubmit(QPointer<PlanCheckoutSheet>(this));
    co_await running;
}

QCoro::Task<> PlanCheckoutSheet::runSubmit(QPointer<PlanCheckoutSheet> sheet) {
    QCoro::Task<> checking = confirmPaymentWhileConnected();
    co_await checking;
    if (!isSheetShown(sheet)) co_return;
    // Plan, period and code are read after the payment check, so a code applied or removed while
    // it asked counts for the order.
    QCoro::Task<> placing = placePlanOrder(QPointer<QWidget>(static_cast<QWidget*>(sheet.data())), sheet->m_plan.id,
                                           priceKey(sheet->m_period), sheet->m_code);
    co_await placing;
    if (isSheetShown(sheet)) sheet->setBusy(false);
}

QCoro::Task<std::optional<OrderPreview>> previewPlanOrder(Plan plan, PeriodKey period) {
    ShopRepository* shop = shopRepository();
    if (!shop) co_return std::nullopt;
    try {
        // Asks without a code and needs no sheet. A missing repository, an error and a time-out
        // all end as an empty result, which the sheet's constructor accepts as no preview.
        QCoro::Task<OrderPreview> asking =
            withTimeout(shop->previewOrder(priceKey(period), plan.id, std::nullopt), kPreviewLimit);
        OrderPreview preview = co_await asking;
        co_return preview;
    } catch (...) {
        AppLog::debug(QStringLiteral("plan preview failed or took over 8 s"));
    }
    co_return std::nullopt;
}

#include "moc_plan_checkout_sheet.cpp"
