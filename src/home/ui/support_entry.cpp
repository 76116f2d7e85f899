/*
 * Draws an entry button whose icon changes colour and gains a glowing dot while a ticket reply is
 * unread. rebuild is the one place that writes m_unread after construction; it runs at the end of
 * the constructor and on each ticket change. The painting methods only read that flag, and the
 * pulse asks for a repaint when its value changes.
 */
#include "home/ui/support_entry.h"

#include "core/async.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/paint/always_on_pulse.h"
#include "core/ui/paint/app_animation.h"
#include "home/ui/home_icons.h"
#include "support/tickets_service_interface.h"
#include "support/ui/support_hint.h"

#include <QPainter>

using namespace std::chrono_literals;

SupportEntry::SupportEntry(QWidget* parent)
    : HomeEntryButton(
          HomeIcons::supportAgent, QStringLiteral("home.entries.support"), [] { fireAndForget(showSupportHint()); },
          QString::fromLatin1(kTargetKey), parent),
      m_pulse(new AlwaysOnPulse(1200ms, true, this)) {
    connect(m_pulse, &AlwaysOnPulse::changed, this, qOverload<>(&QWidget::update));
    if (auto* tickets = ServiceRegistry::instance().find<TicketsServiceInterface>())
        tickets->subscribeTicketChanges(this, [this] { rebuild(); });
    rebuild();
}

void SupportEntry::rebuild() {
    const auto* tickets = ServiceRegistry::instance().find<TicketsServiceInterface>();
    // Without a registered tickets service this is false, so the entry shows no dot.
    m_unread = tickets && tickets->hasUnreadReplies();
    // The glow runs on from the entry's start; it takes frames only while the dot shows.
    m_pulse->animation()->setDrawn(m_unread);
    update();
}

double SupportEntry::pulse() const {
    return m_pulse->value();
}

BoxShadow SupportEntry::dotGlow() const {
    return entryAlertGlow(AppPalette::of(this).error, pulse());
}

QColor SupportEntry::iconColour(const AppPalette& palette) const {
    return m_unread ? palette.brand : palette.textPrimary;
}

void SupportEntry::paintIcon(QPainter& painter, const AppPalette& palette) {
    HomeEntryButton::paintIcon(painter, palette);
    if (!m_unread) return;
    const QRectF icon = iconBox();
    // The dot overhangs the icon by 1 at the right and top: an icon from x 10 to 34 gets a dot
    // from 26 to 35.
    const QRectF dot(icon.right() - kDot + 1, icon.top() - 1, kDot, kDot);
    paintCircleShadow(painter, dot, dotGlow());
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.error);
    painter.drawEllipse(dot);
}

#include "moc_support_entry.cpp"
