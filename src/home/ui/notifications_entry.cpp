#include "home/ui/notifications_entry.h"

#include "core/frame_scheduler.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/always_on_pulse.h"
#include "core/ui/paint/app_animation.h"
#include "home/open_named_route.h"
#include "home/ui/home_icons.h"
#include "referral/notices_service_interface.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>

#include <cmath>
#include <numbers>

using namespace std::chrono_literals;

namespace {
constexpr double kSwingPart = 0.35;
constexpr double kSwingAmplitude = 0.35;
constexpr qreal kBadgePaddingX = 4;
// A swing's three turns take 1.4 s: at half the pulses' interval each turn
// takes about ten frames, and every other one is a pulse's frame too.
constexpr std::chrono::milliseconds kSwingFrameInterval = AppAnimation::kPulseFrameInterval / 2;

TextStyle badgeStyle() {
    return TextStyle{10, 700, 1.2, Qt::white};
}
}  // namespace

NotificationsEntry::NotificationsEntry(QWidget* parent)
    : HomeEntryButton(
          HomeIcons::notificationsNone, QStringLiteral("home.entries.notifications"),
          [] { openNamedRoute(QStringLiteral("/notifications")); }, QString::fromLatin1(kTargetKey), parent),
      m_pulse(new AlwaysOnPulse(1200ms, true, this)),
      m_shake(new AppAnimation(kShake, QEasingCurve(QEasingCurve::Linear), this)) {
    connect(m_pulse, &AlwaysOnPulse::changed, this, qOverload<>(&QWidget::update));
    connect(m_shake, &AppAnimation::valueChanged, this, &NotificationsEntry::followSwing);
    if (auto* notices = ServiceRegistry::instance().find<NoticesServiceInterface>())
        notices->subscribePopupNoticeChanges(this, [this] { rebuild(); });
    rebuild();
}

QString NotificationsEntry::badgeTextFor(int count) {
    if (count <= 0) return {};
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

QString NotificationsEntry::badgeText() const {
    return badgeTextFor(m_count);
}

double NotificationsEntry::swingAngle(double v) {
    if (v > kSwingPart) return 0;
    const double a = v / kSwingPart;
    return (1 - a) * kSwingAmplitude * std::sin(6 * std::numbers::pi * a);
}

double NotificationsEntry::angle() const {
    return swingAngle(m_shake->value());
}

bool NotificationsEntry::isShaking() const {
    return m_shake->isAnimating();
}

void NotificationsEntry::rebuild() {
    const auto* notices = ServiceRegistry::instance().find<NoticesServiceInterface>();
    m_count = notices ? std::max(0, notices->popupNoticeCount()) : 0;
    setIcon(m_count > 0 ? HomeIcons::notificationsActive : HomeIcons::notificationsNone);
    // The badge's glow runs on from the entry's start; it takes frames only while the badge shows.
    m_pulse->animation()->setDrawn(m_count > 0);
    update();
    // The shake follows the count once the frame is drawn.
    FrameScheduler::instance().addPostFrameCallback([self = QPointer<NotificationsEntry>(this)] {
        if (self) self->followShake();
    });
}

void NotificationsEntry::followSwing() {
    // Between its swings the bell rests: the shake sleeps until its next
    // cycle begins instead of taking frames that show the same bell.
    const double v = m_shake->value();
    std::chrono::milliseconds interval = kSwingFrameInterval;
    if (m_shake->isAnimating() && v > kSwingPart) {
        // In whole frames, so the frame clock keeps its beat.
        const qint64 frames = static_cast<qint64>(
            std::ceil((1 - v) * double(m_shake->duration().count()) / double(FrameScheduler::kFrameInterval.count())));
        interval = FrameScheduler::kFrameInterval * std::max<qint64>(1, frames);
    }
    m_shake->setFrameInterval(interval);
    const double shown = angle();
    if (shown == m_shownAngle) return;
    m_shownAngle = shown;
    update();
}

void NotificationsEntry::followShake() {
    if (m_count > 0) {
        if (m_shake->isAnimating()) return;
        m_shake->setValue(0);
        m_shake->setDuration(kShakePeriod);
        m_shake->repeat();
        return;
    }
    m_shake->setValue(0);
}

QColor NotificationsEntry::iconColour(const AppPalette& palette) const {
    return m_count > 0 ? palette.brand : palette.textPrimary;
}

void NotificationsEntry::paintIcon(QPainter& painter, const AppPalette& palette) {
    const QRectF icon = iconBox();
    painter.save();
    // About the bell's top centre.
    const QPointF pivot(icon.center().x(), icon.top() + 2);
    painter.translate(pivot);
    painter.rotate(angle() * 180 / std::numbers::pi);
    painter.translate(-pivot);
    HomeEntryButton::paintIcon(painter, palette);
    painter.restore();
    if (m_count <= 0) return;

    const QString text = badgeText();
    const TextStyle style = badgeStyle();
    const qreal width = std::max(kBadgeMin, std::ceil(cachedAdvance(style.font(), text)) + 2 * kBadgePaddingX);
    // At the bell's top-right corner, kept inside the entry.
    const qreal left = std::min(icon.center().x() + 2, this->width() - width - 2);
    const QRectF badge(left, icon.top() - 3, width, kBadgeMin);
    const qreal radius = kBadgeMin / 2;
    paintBoxShadow(painter, badge, CornerRadii::all(radius), entryAlertGlow(palette.error, m_pulse->value()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.error);
    painter.drawRoundedRect(badge, radius, radius);
    painter.setFont(style.font());
    painter.setPen(style.color);
    drawCachedText(painter, badge, Qt::AlignCenter, text);
}

#include "moc_notifications_entry.cpp"
