/*
 * Keeps an order's remaining seconds up to date and draws them either as a small row or as a wide
 * banner. The base class owns the time: a beat, from the shared tick or its own timer, runs
 * tick(), which recomputes from the deadline and calls secondsLeftChanged() when the number
 * differs. The subclasses add only text, colour, size and painting, and take a missing countdown
 * text as the sign of expiry. The shared tick must be acquired and released in pairs, which hold()
 * looks after.
 */
#include "shop/ui/expiry_countdown.h"

#include "core/app_translations.h"
#include "core/shared_tick.h"
#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/tabular_figures.h"
#include "core/ui/kit/text_style.h"
#include "shop/order_texts.h"
#include "shop/ui/shop_icons.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
const TextStyle kRowStyle{12, 500, 1.3, {}};
const TextStyle kBannerTitleStyle{14, 600, 1.35, {}};
const TextStyle kBannerCountdownStyle{16, 700, 1.3, {}};
constexpr qreal kRowPaddingX = 8;
constexpr qreal kRowIcon = 14;
constexpr qreal kRowGap = 4;
constexpr qreal kBannerPaddingX = 14;
constexpr qreal kBannerIcon = 20;
constexpr qreal kBannerGap = 10;

QColor countdownColor(const AppPalette& palette, bool expired) {
    return expired ? palette.textSecondary : palette.amber;
}

void paintTintedBox(QPainter& painter, const QRectF& box, const QColor& color, double fill, double border,
                    qreal radius) {
    painter.setPen(QPen(withOpacity(color, border), 1));
    painter.setBrush(withOpacity(color, fill));
    // Half a pixel of inset keeps the 1 px border fully inside the box.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// Centres the line by its ascent and descent. In a 24 px box with ascent 11 and descent 3 the
// baseline is 12 + 4 = 16, so the line spans 5 to 19 with 5 px free on both sides.
qreal baselineIn(const QRectF& box, const QFontMetricsF& metrics) {
    return box.center().y() + (metrics.ascent() - metrics.descent()) / 2;
}
}  // namespace

ExpiryCountdown::ExpiryCountdown(qint64 deadline, SharedTick* shared, QWidget* parent)
    : QWidget(parent), m_deadline(deadline), m_secondsLeft(orderSecondsLeft(deadline)), m_shared(shared) {
    // Connecting does not yet acquire the shared tick; that waits for showEvent(), so rows that
    // were never shown do not hold it. The private timer, by contrast, starts here and runs while
    // hidden too, with tick() ignoring its beats.
    if (m_shared) {
        connect(m_shared, &SharedTick::ticked, this, [this] { tick(); });
    } else {
        m_timer.startPeriodic(kTick, [this] { tick(); });
    }
}

ExpiryCountdown::~ExpiryCountdown() {
    // A countdown destroyed while visible still has to give back its hold. By the time the QWidget
    // destructor hides the widget, this class's hideEvent() can no longer be reached.
    hold(false);
}

void ExpiryCountdown::hold(bool holding) {
    // Repeated calls with the same value do nothing, so each acquire has at most one release.
    // m_shared is a QPointer and turns null when the tick object is destroyed first, in which case
    // there is nothing left to release.
    if (holding == m_holding || !m_shared) return;
    m_holding = holding;
    if (holding) {
        m_shared->acquire();
    } else {
        m_shared->release();
    }
}

void ExpiryCountdown::setDeadline(qint64 deadline) {
    if (deadline == m_deadline) return;
    m_deadline = deadline;
    // The value is recomputed even while hidden, and the hook runs without comparing seconds,
    // unlike in tick().
    m_secondsLeft = orderSecondsLeft(deadline);
    secondsLeftChanged();
}

std::optional<QString> ExpiryCountdown::countdownText() const {
    return formatCountdown(m_secondsLeft);
}

void ExpiryCountdown::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    hold(true);
    // Beats were ignored while hidden, so the number may be stale; this brings it up to date
    // without waiting for the next beat.
    tick();
}

void ExpiryCountdown::hideEvent(QHideEvent* event) {
    hold(false);
    QWidget::hideEvent(event);
}

void ExpiryCountdown::tick() {
    if (!isVisible()) return;
    const qint64 left = orderSecondsLeft(m_deadline);
    // A beat that lands in the same second as the last one costs no repaint.
    if (left == m_secondsLeft) return;
    m_secondsLeft = left;
    secondsLeftChanged();
}

void ExpiryCountdown::secondsLeftChanged() {
    update();
}

QString OrderRowCountdown::text() const {
    const std::optional<QString> left = countdownText();
    // No countdown text means the time is over, the same test isExpired() uses, so text, icon and
    // colour switch together.
    if (!left) return appText(QStringLiteral("orders.expires.expired"));
    return appText(QStringLiteral("orders.expires.in"), {{QStringLiteral("time"), *left}});
}

QColor OrderRowCountdown::color() const {
    return countdownColor(AppPalette::of(this), isExpired());
}

QSize OrderRowCountdown::sizeHint() const {
    const qreal textWidth = tabularTextWidth(QFontMetricsF(kRowStyle.font()), text());
    // The width is 2 × 8 + 14 + 4 = 34 px plus the text, rounded up so that the last digit keeps
    // its full width.
    return QSize(static_cast<int>(std::ceil(2 * kRowPaddingX + kRowIcon + kRowGap + textWidth)),
                 static_cast<int>(kHeight));
}

void OrderRowCountdown::secondsLeftChanged() {
    // The text's length changes at the hour and when it expires.
    updateGeometry();
    update();
}

void OrderRowCountdown::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = color();
    const QRectF box(0, 0, width(), height());
    paintTintedBox(painter, box, colour, 0.10, 0.25, 8);
    const QRectF icon(kRowPaddingX, box.center().y() - kRowIcon / 2, kRowIcon, kRowIcon);
    AppIcons::paint(painter, icon, isExpired() ? ShopIcons::warningAmber : ShopIcons::schedule, kRowIcon, colour);
    painter.setFont(kRowStyle.font());
    painter.setPen(colour);
    const QFontMetricsF metrics(painter.font());
    drawTabularText(painter, QPointF(icon.right() + kRowGap, baselineIn(box, metrics)), text());
}

void OrderRowCountdown::changeEvent(QEvent* event) {
    // A translation can change the text's length just as a tick can, so the same hook serves for a
    // new layout and repaint.
    if (event->type() == QEvent::LanguageChange) secondsLeftChanged();
    ExpiryCountdown::changeEvent(event);
}

QString OrderExpiryBanner::title() const {
    return appText(isExpired() ? QStringLiteral("orders.expires.banner.expired")
                               : QStringLiteral("orders.expires.banner.title"));
}

QColor OrderExpiryBanner::color() const {
    return countdownColor(AppPalette::of(this), isExpired());
}

QSize OrderExpiryBanner::sizeHint() const {
    const qreal titleWidth = QFontMetricsF(kBannerTitleStyle.font()).horizontalAdvance(title());
    const std::optional<QString> left = countdownText();
    // The gap belongs to the countdown: once expired both vanish and the hint shrinks to the icon
    // and title.
    const qreal countdown =
        left ? kBannerGap + tabularTextWidth(QFontMetricsF(kBannerCountdownStyle.font()), *left) : 0;
    return QSize(static_cast<int>(std::ceil(2 * kBannerPaddingX + kBannerIcon + kBannerGap + titleWidth + countdown)),
                 kHeight);
}

QSize OrderExpiryBanner::minimumSizeHint() const {
    // At 2 × 14 + 20 = 48 px just the icon fits. This lets a narrow page squeeze the banner, with
    // the title giving way first.
    return QSize(static_cast<int>(2 * kBannerPaddingX + kBannerIcon), kHeight);
}

void OrderExpiryBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = color();
    const QRectF box(0, 0, width(), height());
    paintTintedBox(painter, box, colour, 0.08, 0.28, 14);
    const QRectF icon(kBannerPaddingX, box.center().y() - kBannerIcon / 2, kBannerIcon, kBannerIcon);
    // The opacity is asked for at each paint, so a subclass can vary it by overriding
    // iconOpacity() and requesting repaints.
    AppIcons::paint(painter, icon, isExpired() ? ShopIcons::warningAmber : ShopIcons::schedule, kBannerIcon,
                    withOpacity(colour, iconOpacity()));

    // Space is handed out from the right, so the countdown keeps its full width and the title
    // takes the rest. In a 300 px banner with a 60 px countdown, right starts at 286, the time is
    // drawn from 226 and right drops to 216; the title begins at 44 and gets 172 px.
    qreal right = box.right() - kBannerPaddingX;
    if (const std::optional<QString> left = countdownText()) {
        painter.setFont(kBannerCountdownStyle.font());
        const QFontMetricsF metrics(painter.font());
        const qreal width = tabularTextWidth(metrics, *left);
        painter.setPen(colour);
        drawTabularText(painter, QPointF(right - width, baselineIn(box, metrics)), *left);
        right -= width + kBannerGap;
    }
    const qreal titleLeft = icon.right() + kBannerGap;
    PlainTextLayout layout(title(), kBannerTitleStyle.withColor(colour));
    layout.setMaxLines(1);
    // The width is held at 0 or more, since a countdown in a narrow banner can push right past the
    // title's start.
    const QSizeF size = layout.layout(std::max<qreal>(0, right - titleLeft));
    layout.paint(painter, QPointF(titleLeft, box.center().y() - size.height() / 2));
}

void OrderExpiryBanner::changeEvent(QEvent* event) {
    // The title and countdown are looked up at paint time, so there is no stored text to renew
    // here, only the size hint and the picture.
    if (event->type() == QEvent::LanguageChange) {
        updateGeometry();
        update();
    }
    ExpiryCountdown::changeEvent(event);
}

#include "moc_expiry_countdown.cpp"
