/*
 * Counts down to a coupon's end and draws the time left. A periodic timer drives the tick, which
 * works out the remaining seconds from the clock instead of subtracting one, so late ticks cannot
 * add up to drift. Text, size and painting all use that stored value, and the tick also decides
 * when to report expiry.
 */
#include "shop/ui/coupon_countdown.h"

#include "core/clock.h"
#include "core/saturating_math.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/tabular_figures.h"
#include "core/ui/kit/text_style.h"
#include "shop/format_coupon_countdown.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
const TextStyle kStyle{12, 600, 1.3, {}};
}  // namespace

CouponCountdown::CouponCountdown(Coupon coupon, std::function<void()> onExpired, QWidget* parent)
    : QWidget(parent), m_coupon(std::move(coupon)), m_onExpired(std::move(onExpired)) {
    m_remaining = timeLeft();
    m_timer.startPeriodic(kTick, [this] { tick(); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CouponCountdown::setCoupon(Coupon coupon) {
    const bool otherCode = coupon.code != m_coupon.code;
    m_coupon = std::move(coupon);
    // With the same code a changed end time is picked up by the next tick, and an expiry already
    // reported is not reported again.
    if (!otherCode) return;
    m_fired = false;
    tick();
}

QString CouponCountdown::text() const {
    return formatCouponCountdown(m_remaining);
}

qint64 CouponCountdown::timeLeft() const {
    if (!m_coupon.endedAt) return kNoEndSeconds;
    // An end in the past becomes 0: with an end of 1000, a clock at 940 gives 60 and one at 1005
    // gives 0.
    return std::max<qint64>(0, saturatingSub(*m_coupon.endedAt, Clock::instance().epochSeconds()));
}

void CouponCountdown::tick() {
    const qint64 remaining = timeLeft();
    if (remaining != m_remaining) {
        m_remaining = remaining;
        updateGeometry();
        update();
    }
    if (m_remaining == 0 && !m_fired) {
        // Set before the call, because the callback may hand over another coupon through
        // setCoupon(), which clears the flag; setting it afterwards would undo that.
        m_fired = true;
        if (m_onExpired) m_onExpired();
    }
}

QSize CouponCountdown::sizeHint() const {
    const QFontMetricsF metrics(kStyle.font());
    return QSize(static_cast<int>(std::ceil(tabularTextWidth(metrics, text()))),
                 static_cast<int>(std::ceil(kStyle.lineHeight())));
}

void CouponCountdown::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(kStyle.font());
    painter.setPen(AppPalette::of(this).error);
    const QFontMetricsF metrics(kStyle.font());
    // Centres the line and adds the ascent to reach the baseline: height 16, font height 14 and
    // ascent 11 give 1 + 11 = 12.
    drawTabularText(painter, QPointF(0, (height() - metrics.height()) / 2 + metrics.ascent()), text());
}

void CouponCountdown::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

#include "moc_coupon_countdown.cpp"
