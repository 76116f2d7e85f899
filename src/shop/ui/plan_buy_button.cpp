/*
 * Paints a buy button whose content is the buy label, a divider and the price with its period, or
 * a spinner while busy. A changed price keeps the old text and runs a fade, during which both
 * texts are painted with opposite opacities. Whether it takes taps depends on the action and the
 * busy flag together, and the drawn opacity follows from that. The spinner runs only while the
 * button is both busy and visible, so busy changes, showing and hiding all adjust it.
 */
#include "shop/ui/plan_buy_button.h"

#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/neighbour_services.h"
#include "core/ui/kit/amount_text.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/idle_spinner.h"
#include "core/ui/paint/progress_ring.h"

#include <QEvent>
#include <QPainter>

namespace {
const TextStyle kBuyStyle{15, 700, 1.3, {}};
const TextStyle kButtonPriceStyle{14, 600, 1.3, {}};
constexpr qreal kDividerGap = 10;
constexpr qreal kPadding = 16;
}  // namespace

PlanBuyButton::PlanBuyButton(CardGradient gradient, qint64 price, QString periodLabel, std::function<void()> onPressed,
                             bool busy, QWidget* parent)
    : TappableWidget(parent),
      m_gradient(std::move(gradient)),
      m_price(price),
      m_periodLabel(std::move(periodLabel)),
      m_busy(busy),
      m_fade(new AppAnimation(kPriceFade, easeOutCurve(), this)),
      m_spinner(new IdleSpinner(ProgressRing::kCycle, this)) {
    // Starts as fully faded in, so the first price appears at full strength and not out of
    // nothing.
    m_fade->setValue(1);
    connect(m_fade, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_spinner, &AnimationPattern::changed, this, qOverload<>(&QWidget::update));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    setOnTap(std::move(onPressed));
}

void PlanBuyButton::setGradient(CardGradient gradient) {
    m_gradient = std::move(gradient);
    update();
}

void PlanBuyButton::setPrice(qint64 price, QString periodLabel) {
    // Owners may pass the same values again on a refresh; leaving here keeps a running fade from
    // starting over.
    if (price == m_price && periodLabel == m_periodLabel) return;
    // Must be read before the members change, because priceText() composes the text from them.
    const QString before = priceText();
    const bool priceChanged = price != m_price;
    m_price = price;
    m_periodLabel = std::move(periodLabel);
    // Only a new amount fades. A new period label with the same price replaces the old one without
    // an animation.
    if (priceChanged) {
        m_previousPrice = before;
        // Back to 0 first, also in the middle of an earlier fade, so that each new price runs
        // through the whole range.
        m_fade->setValue(0);
        m_fade->animateTo(1);
    }
    update();
}

void PlanBuyButton::setAction(std::function<void()> onPressed) {
    setOnTap(std::move(onPressed));
    // Gaining or losing the action can change drawnOpacity(), so the button is repainted.
    update();
}

void PlanBuyButton::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    // isTapEnabled() depends on the busy flag, so the base class has to look at it again after the
    // flag changes.
    refreshTapState();
    updateSpinner();
}

bool PlanBuyButton::isTapEnabled() const {
    return hasTapAction() && !m_busy;
}

QString PlanBuyButton::priceText() const {
    return AmountText::compose(formatMoney(m_price), NeighbourServices::currencySymbol()) + QStringLiteral(" · ") +
           m_periodLabel;
}

QString PlanBuyButton::labelText() const {
    return appText(QStringLiteral("plans.buy")) + u' ' + priceText();
}

double PlanBuyButton::priceFade() const {
    return m_fade->value();
}

QSize PlanBuyButton::sizeHint() const {
    return QSize(320, kHeight);
}

QPainterPath PlanBuyButton::tapShape() const {
    QPainterPath path;
    // Matches the rounded rectangle that paintEvent() fills.
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return path;
}

void PlanBuyButton::paintContent(QPainter& painter, const QString& price, qreal opacity) const {
    if (opacity <= 0) return;
    const qreal available = std::max<qreal>(1, width() - 2 * kPadding);
    PlainTextLayout buy(appText(QStringLiteral("plans.buy")), kBuyStyle.withColor(Qt::white));
    buy.setMaxLines(1);
    PlainTextLayout amount(price, kButtonPriceStyle.withColor(Qt::white));
    amount.setMaxLines(1);
    // The buy label takes at most half of the inner width: of 320 - 32 = 288 that is 144. The
    // price then gets the rest without the divider and its two gaps, so with a label 60 wide at
    // most 288 - 60 - 21 = 207.
    const qreal buyWidth = std::min(buy.naturalWidth() + 1, available / 2);
    const qreal amountWidth = std::min(amount.naturalWidth() + 1, available - buyWidth - 2 * kDividerGap - 1);
    const QSizeF buySize = buy.layout(buyWidth);
    const QSizeF amountSize = amount.layout(std::max<qreal>(1, amountWidth));
    // Uses the widths actually laid out, so the row is centred as a whole. Texts of 60 and 100
    // make a row of 181, which starts at 69.5 in a button 320 wide.
    const qreal row = buySize.width() + 2 * kDividerGap + 1 + amountSize.width();
    qreal x = (width() - row) / 2;
    painter.save();
    // Multiplied with the opacity already set, so a disabled button stays dimmed during a fade:
    // 0.7 * 0.5 gives 0.35.
    painter.setOpacity(painter.opacity() * opacity);
    buy.paint(painter, QPointF(x, (height() - buySize.height()) / 2));
    x += buySize.width() + kDividerGap;
    painter.fillRect(QRectF(x, (height() - 18) / 2.0, 1, 18), QColor(255, 255, 255, 89));
    x += 1 + kDividerGap;
    amount.paint(painter, QPointF(x, (height() - amountSize.height()) / 2));
    painter.restore();
}

void PlanBuyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so background, ink, spinner and texts are all dimmed alike.
    painter.setOpacity(drawnOpacity());
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_gradient.to);
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    paintInk(painter, Qt::white);
    if (m_busy) {
        QRectF spinner(0, 0, kSpinnerSize, kSpinnerSize);
        spinner.moveCenter(QRectF(rect()).center());
        paintProgressRing(painter, spinner, 2, Qt::white, m_spinner->value());
        // The spinner replaces the texts, so neither price is painted while busy.
        return;
    }
    const double fade = m_fade->value();
    // At a fade of 0.25 the old price is drawn at 0.75 and the new one at 0.25. Before the first
    // price change there is no old text, and at 1 the old one is skipped.
    if (fade < 1 && !m_previousPrice.isEmpty()) paintContent(painter, m_previousPrice, 1 - fade);
    paintContent(painter, priceText(), fade);
}

void PlanBuyButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) update();
    TappableWidget::changeEvent(event);
}

void PlanBuyButton::showEvent(QShowEvent* event) {
    // The button may have become busy while hidden, when the spinner was not allowed to start.
    updateSpinner();
    TappableWidget::showEvent(event);
}

void PlanBuyButton::hideEvent(QHideEvent* event) {
    // Stops the spinner even if the button is still busy; showEvent() starts it again in that
    // case.
    m_spinner->setWorking(false);
    TappableWidget::hideEvent(event);
}

void PlanBuyButton::updateSpinner() {
    // It turns only while busy and shown.
    m_spinner->setWorking(m_busy && isVisible());
    // Also needed when the spinner stops, since the texts have to come back in its place.
    update();
}

#include "moc_plan_buy_button.cpp"
