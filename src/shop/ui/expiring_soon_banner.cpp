/*
 * Shows the time left until a moment as a tappable strip that hides itself when nothing is left.
 * Each tick recomputes the time from the clock instead of counting down, so a late tick causes no
 * drift. restartExpiryCountdown() picks the timer's pace, while refresh() derives the text and the
 * visibility; a new end time goes through both. Painting uses the cached m_text, so it is
 * refresh() that makes a change visible.
 */
#include "shop/ui/expiring_soon_banner.h"

#include "core/app_translations.h"
#include "core/clock.h"
#include "core/saturating_math.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/tabular_figures.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/box_shadow.h"
#include "shop/format_countdown_clock.h"
#include "shop/ui/shop_icons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal kSoonPaddingX = 16;
constexpr qreal kSoonIcon = 16;
constexpr qreal kSoonGap = 8;
constexpr qreal kCardRadius = 16;

QFont bannerFont() {
    return TextStyle{12, 600, 1.3, {}}.font();
}
}  // namespace

ExpiringSoonBanner::ExpiringSoonBanner(qint64 expiresAt, std::function<void()> onTap, QWidget* parent)
    : TappableWidget(parent), m_expiresAt(expiresAt) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setOnTap(std::move(onTap));
    restartExpiryCountdown();
    refresh();
}

void ExpiringSoonBanner::setExpiresAt(qint64 expiresAt) {
    if (expiresAt == m_expiresAt) return;
    m_expiresAt = expiresAt;
    restartExpiryCountdown();
    refresh();
}

qint64 ExpiringSoonBanner::secondsLeft() const {
    // The subtraction saturates, so an extreme end time cannot overflow and flip the sign.
    return saturatingSub(m_expiresAt, Clock::instance().epochSeconds());
}

QString ExpiringSoonBanner::textFor(qint64 secondsLeft) {
    if (secondsLeft < 1) return {};
    // Exactly 86 400 s already counts as the last day and gets the clock form, matching the test
    // in restartExpiryCountdown().
    if (secondsLeft > kDaySeconds) {
        // A started day counts in full: 86 401 s gives 1 + 1 = 2 days, while 172 800 s divides
        // evenly and stays 2.
        const qint64 days = secondsLeft / kDaySeconds + (secondsLeft % kDaySeconds != 0 ? 1 : 0);
        return appText(QStringLiteral("home.sub.expiring.days"), {{QStringLiteral("days"), QString::number(days)}});
    }
    return appText(QStringLiteral("home.sub.expiring.countdown"),
                   {{QStringLiteral("time"), formatCountdownClock(secondsLeft)}});
}

QString ExpiringSoonBanner::text() const {
    return m_text;
}

std::optional<std::chrono::seconds> ExpiringSoonBanner::tickPeriod() const {
    return m_timer.isActive() ? m_period : std::nullopt;
}

void ExpiringSoonBanner::restartExpiryCountdown() {
    // The old timer and period go first, so an early return for a past end time leaves neither
    // behind and tickPeriod() reports none.
    m_timer.cancel();
    m_period.reset();
    const qint64 left = secondsLeft();
    if (left <= 0) return;
    m_period = left <= kDaySeconds ? kFastTick : kSlowTick;
    m_timer.startPeriodic(*m_period, [this] { tick(); });
}

void ExpiringSoonBanner::tick() {
    refresh();
    // The last day counts down by the second.
    if (m_period == kSlowTick && secondsLeft() <= kDaySeconds) restartExpiryCountdown();
}

void ExpiringSoonBanner::refresh() {
    const QString text = textFor(secondsLeft());
    const bool shown = !text.isEmpty();
    if (text != m_text) {
        m_text = text;
        update();
    }
    // isHidden() is the widget's own flag, so a hidden parent does not disturb the comparison. A
    // banner without a parent is never shown from here, since showing it would open a window of
    // its own; it may only be hidden.
    if (shown != !isHidden() && parentWidget()) setVisible(shown);
    if (!parentWidget() && !shown) hide();
}

QSize ExpiringSoonBanner::sizeHint() const {
    const qreal text = tabularTextWidth(QFontMetricsF(bannerFont()), m_text);
    // The fixed parts add up to 2 × 16 + 2 × 16 + 2 × 8 = 80 px, with the text between the two
    // icons.
    return QSize(static_cast<int>(2 * kSoonPaddingX + kSoonIcon + kSoonGap + text + kSoonGap + kSoonIcon), kHeight);
}

QPainterPath ExpiringSoonBanner::tapShape() const {
    // The strip closes the card: its lower corners are the card's.
    return roundedBoxPath(QRectF(rect()), CornerRadii{0, 0, kCardRadius, kCardRadius});
}

void ExpiringSoonBanner::paintEvent(QPaintEvent*) {
    if (m_text.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    const QColor colour = palette.error;
    painter.fillPath(tapShape(), withOpacity(colour, 0.10));
    paintInk(painter, colour);
    const qreal middle = height() / 2.0;
    AppIcons::paint(painter, QRectF(kSoonPaddingX, middle - kSoonIcon / 2, kSoonIcon, kSoonIcon), ShopIcons::schedule,
                    kSoonIcon, colour);
    const qreal chevronLeft = width() - kSoonPaddingX - kSoonIcon;
    AppIcons::paint(painter, QRectF(chevronLeft, middle - kSoonIcon / 2, kSoonIcon, kSoonIcon), ShopIcons::chevronRight,
                    kSoonIcon, colour);
    const qreal left = kSoonPaddingX + kSoonIcon + kSoonGap;
    // The text may use the space up to 8 px before the chevron. The clip below cuts a longer one
    // there, and in a very narrow strip the room is 0 rather than negative.
    const qreal room = std::max<qreal>(0, chevronLeft - kSoonGap - left);
    painter.setFont(bannerFont());
    painter.setPen(colour);
    painter.setClipRect(QRectF(left, 0, room, height()));
    const QFontMetricsF metrics(painter.font());
    drawTabularText(painter, QPointF(left, height() / 2.0 + (metrics.ascent() - metrics.descent()) / 2), m_text);
}

#include "moc_expiring_soon_banner.cpp"
