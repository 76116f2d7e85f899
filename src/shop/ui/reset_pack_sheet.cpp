/*
 * Sells the traffic reset of a plan and keeps the shown amounts in step with the shop's order
 * previews. The constructor builds the widgets with the given reset price and then asks for a
 * preview; applying or removing a promo code asks for another. Each request takes a token from one
 * counter, and land() accepts an answer only if it is newer than the shown one and belongs to the
 * applied code. Buying marks the sheet busy, waits for the payment check and then places the
 * order. The static coroutines hold the sheet through a QPointer, as it can go away while they
 * wait.
 */
#include "shop/ui/reset_pack_sheet.h"

#include "core/ui/kit/action_column.h"

#include "core/app_format.h"
#include "core/app_log.h"
#include "core/app_translations.h"
#include "core/errors.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"
#include "shop/confirm_payment.h"
#include "shop/shop_repository.h"
#include "shop/ui/checkout_summary_line.h"
#include "shop/ui/plan_buy_button.h"
#include "shop/ui/plan_checkout_sheet.h"
#include "shop/ui/plan_order_steps.h"
#include "shop/ui/promo_code_field.h"
#include "shop/ui/renew_sheet.h"
#include "shop/ui/shop_icons.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
const TextStyle kSheetNoteStyle{12.5, 400, 1.45, {}};

// As this is a coroutine, a missing repository reaches the caller as an exception when the task is
// awaited, in the same way as a failed request.
QCoro::Task<OrderPreview> resetPreview(qint64 planId, std::optional<QString> code) {
    ShopRepository* shop = ServiceRegistry::instance().find<ShopRepository>();
    if (!shop) throw StateError("ShopRepository is not registered");
    QCoro::Task<OrderPreview> asking =
        shop->previewOrder(QString::fromLatin1(ResetPackSheet::kPeriod), planId, std::move(code));
    co_return co_await asking;
}

QCoro::Task<OrderPreview> refusedPreview() {
    throw StateError("the reset-pack sheet is gone");
    // Never reached, but the co_return makes this function a coroutine, so the error travels in
    // the task instead of being thrown at the call.
    co_return OrderPreview();
}

// A line with an icon on a tinted box: the note (information, the brand
// colour) and the expiry warning (the error colour).
class NoteStrip final : public QWidget {
public:
    NoteStrip(AppIcon icon, bool warning, QString text, QWidget* parent)
        : QWidget(parent), m_icon(icon), m_warning(warning) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(8);
        // An empty widget that reserves the icon's place in the row; paintEvent() draws the icon
        // at its geometry.
        m_iconBox = new QWidget(this);
        m_iconBox->setFixedSize(18, 18);
        row->addWidget(m_iconBox, 0, Qt::AlignTop);
        auto* label = new PlainTextView(text, kSheetNoteStyle, this);
        label->setColorRole(
            [warning](const AppPalette& palette) { return warning ? palette.error : palette.textPrimary; });
        row->addWidget(label, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Read at each paint instead of being stored, so a repaint uses the palette of that
        // moment.
        const AppPalette palette = AppPalette::of(this);
        const QColor colour = m_warning ? palette.error : palette.brand;
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(colour, 0.08));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        AppIcons::paint(painter, QRectF(m_iconBox->geometry()), m_icon, 18, colour);
    }

private:
    AppIcon m_icon;
    bool m_warning;
    QWidget* m_iconBox;
};

class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), withOpacity(AppPalette::of(this).textSecondary, 0.18));
    }
};
}  // namespace

ResetPackSheet::ResetPackSheet(Plan plan, qint64 resetPrice, CardGradient gradient, qint64 daysLeft, QWidget* parent)
    : QWidget(parent), m_plan(std::move(plan)), m_resetPrice(resetPrice), m_gradient(gradient), m_daysLeft(daysLeft) {
    setObjectName(QStringLiteral("ResetPackSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 4, 20, 2);
    layout->setSpacing(14);
    const QColor accent = gradient.to;
    m_summary = new CheckoutPlanSummary(
        m_plan, accent, appText(QStringLiteral("plans.resetPack.traffic")) + QLatin1Char(' ') + trafficText(),
        subtotal(), this);
    layout->addWidget(m_summary);
    layout->addWidget(
        new NoteStrip(AppIcons::infoOutline, false, appText(QStringLiteral("plans.resetPack.note")), this));
    if (m_daysLeft >= 1 && m_daysLeft <= kWarnDays) {
        m_warning = new NoteStrip(ShopIcons::warningAmber, true,
                                  appText(QStringLiteral("home.sub.depleted.resetPack.expiryWarn"),
                                          {{QStringLiteral("days"), QString::number(m_daysLeft)}}),
                                  this);
        layout->addWidget(m_warning);
    }
    QPointer<ResetPackSheet> self(this);
    if (m_plan.kind == PlanKind::pack) {
        PromoCodeField::Callbacks callbacks;
        // A plain function that passes on another coroutine's task. Were the lambda itself a
        // coroutine, it would reach its captures through the lambda object, which might be gone
        // after a wait.
        callbacks.apply = [self](QString code) -> QCoro::Task<OrderPreview> {
            if (!self) return refusedPreview();
            return self->previewWithCode(std::move(code));
        };
        callbacks.applied = [self](OrderPreview answer, QString code) {
            if (!self) return;
            // The code must be stored before land() is called, because land() turns away an answer
            // whose code differs from m_code.
            self->m_code = code;
            self->land(self->m_applyToken, self->m_code, std::move(answer));
        };
        callbacks.removed = [self] {
            if (!self) return;
            // Cleared first, so that start() asks without a code and a late answer for the removed
            // code no longer matches in land().
            self->m_code.reset();
            fireAndForget(self->start());
        };
        m_promo = new PromoCodeField(accent, m_code, std::move(callbacks), this);
        layout->addWidget(m_promo);
    }
    m_breakdown = new QWidget(this);
    m_breakdownLayout = new QVBoxLayout(m_breakdown);
    m_breakdownLayout->setContentsMargins(0, 0, 0, 0);
    m_breakdownLayout->setSpacing(6);
    layout->addWidget(m_breakdown);
    // No preview has arrived yet, so total() is the reset price here.
    m_buy = new PlanBuyButton(
        m_gradient, total(), appText(QStringLiteral("plans.resetPack.period")),
        [self] {
            if (self) fireAndForget(self->submit());
        },
        false, this);
    // The buy button stays in view under the sheet's body.
    m_actions = new ActionColumn(this);
    m_actions->setMargins(QMargins(20, 0, 20, 4));
    m_actions->addAction(m_buy);
    layout->addWidget(m_actions);
    // Needs m_summary, m_breakdown, m_breakdownLayout and m_buy, so it comes after all of them are
    // built. The first preview is started last, as its answer is written into the same widgets.
    rebuildSummary();
    fireAndForget(start());
}

qint64 ResetPackSheet::subtotal() const {
    return m_preview ? m_preview->originalAmount : m_resetPrice;
}

qint64 ResetPackSheet::total() const {
    return m_preview ? m_preview->totalAmount : m_resetPrice;
}

// A missing limit counts as 0, and anything below 1 reads as unlimited. A limit of 2048 gives "2
// TB" and 100 gives "100 GB".
QString ResetPackSheet::trafficText() const {
    const qint64 traffic = m_plan.transferEnable.value_or(0);
    if (traffic < 1) return appText(QStringLiteral("plans.stat.unlimited"));
    return trafficNumberText(traffic) + QLatin1Char(' ') + trafficUnitText(traffic);
}

// The rows are created with m_breakdown as their parent, so direct children are enough; the
// divider is of another type and is left out.
QList<CheckoutSummaryLine*> ResetPackSheet::summaryLines() const {
    return m_breakdown->findChildren<CheckoutSummaryLine*>(Qt::FindDirectChildrenOnly);
}

// Hands over to a static coroutine, whose frame keeps a QPointer instead of a plain this.
QCoro::Task<> ResetPackSheet::start() {
    return runStart(QPointer<ResetPackSheet>(this));
}

QCoro::Task<> ResetPackSheet::runStart(QPointer<ResetPackSheet> sheet) {
    if (!sheet) co_return;
    // Token and code are both taken before the wait: they record how new the request is and which
    // code it was made for, and land() compares them with the state at the time of the answer.
    const GenerationCounter::Token token = sheet->m_previews.next();
    const std::optional<QString> code = sheet->m_code;
    OrderPreview preview;
    try {
        QCoro::Task<OrderPreview> asking = resetPreview(sheet->m_plan.id, code);
        preview = co_await asking;
    } catch (...) {
        AppLog::debug(QStringLiteral("reset-pack preview failed"));
        // Leaves m_shownToken as it was, so an older request that is still running may yet land.
        co_return;
    }
    if (!isSheetShown(sheet)) co_return;
    sheet->land(token, code, std::move(preview));
}

// The token is kept in m_applyToken because the field's applied callback receives just the answer
// and the code, while land() needs the token too. It is taken before the request starts, which
// ranks this preview above those begun earlier.
QCoro::Task<OrderPreview> ResetPackSheet::previewWithCode(QString code) {
    m_applyToken = m_previews.next();
    return resetPreview(m_plan.id, std::move(code));
}

// Returns false and changes nothing for an answer that is out of date. Say two previews for the
// same code hold tokens 4 and 5: if 5 lands first, m_shownToken becomes 5 and the late 4 is
// refused, as 4 <= 5. If the code changed in the meantime, even a newer token is refused.
bool ResetPackSheet::land(GenerationCounter::Token token, const std::optional<QString>& code, OrderPreview preview) {
    if (token <= m_shownToken || code != m_code) return false;
    m_shownToken = token;
    m_preview = std::move(preview);
    rebuildSummary();
    return true;
}

void ResetPackSheet::setBusy(bool busy) {
    m_busy = busy;
    m_buy->setBusy(busy);
}

void ResetPackSheet::rebuildSummary() {
    // takeAt() hands the item over to the caller, so both the widget and its item are deleted
    // here. A spacing item has no widget, and deleting null does nothing. Deleting at once also
    // keeps old rows out of summaryLines().
    while (QLayoutItem* item = m_breakdownLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_breakdown->setVisible(m_preview.has_value());
    if (m_preview) {
        m_breakdownLayout->addWidget(new CheckoutSummaryLine(appText(QStringLiteral("plans.checkout.subtotal")),
                                                             formatMoney(subtotal()), false, m_breakdown));
        for (const OrderAdjustment& line : m_preview->adjustments())
            m_breakdownLayout->addWidget(
                new CheckoutSummaryLine(adjustmentText(line), adjustmentAmountText(line.amount), false, m_breakdown));
        m_breakdownLayout->addSpacing(4);
        m_breakdownLayout->addWidget(new Divider(m_breakdown));
        m_breakdownLayout->addSpacing(4);
        m_breakdownLayout->addWidget(new CheckoutSummaryLine(appText(QStringLiteral("plans.checkout.total")),
                                                             formatMoney(total()), true, m_breakdown));
    }
    // Outside the condition, because the summary and the button show an amount with or without a
    // preview.
    m_summary->setAmount(subtotal());
    m_buy->setPrice(total(), appText(QStringLiteral("plans.resetPack.period")));
    // Tells the parent layout that the size hint may have changed with the number of rows.
    updateGeometry();
}

QCoro::Task<> ResetPackSheet::submit() {
    if (m_busy) co_return;
    // Busy before the payment check: a second tap while it asks makes no second order.
    setBusy(true);
    // The work goes to a static coroutine with a QPointer, and nothing after the wait touches a
    // member, since the sheet may be gone by then.
    QCoro::Task<> running = runSubmit(QPointer<ResetPackSheet>(this));
    co_await running;
}

QCoro::Task<> ResetPackSheet::runSubmit(QPointer<ResetPackSheet> sheet) {
    QCoro::Task<> checking = confirmPaymentWhileConnected();
    co_await checking;
    // The sheet may have closed during the payment check; then no order is placed and its members
    // are not read.
    if (!isSheetShown(sheet)) co_return;
    // The plan's id and the code are read after the check, so the order carries the code applied
    // at that moment.
    QCoro::Task<> placing = placePlanOrder(QPointer<QWidget>(static_cast<QWidget*>(sheet.data())), sheet->m_plan.id,
                                           QString::fromLatin1(kPeriod), sheet->m_code);
    co_await placing;
    // Checked again, as placing the order is another wait during which the sheet can close.
    if (isSheetShown(sheet)) sheet->setBusy(false);
}

#include "moc_reset_pack_sheet.cpp"
