/*
 * Paints a small two-colour dot and lets a pulse drive the shadow around it. Each pulse change
 * goes through `refreshGlow`, which computes a shadow from the brand colour and the pulse's value
 * and hands it to the effect. The dot itself is painted from the palette on each repaint.
 */
#include "core/ui/paint/glow_dot.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/paint/always_on_pulse.h"

#include <QEvent>
#include <QPainter>

using namespace std::chrono_literals;

GlowDot::GlowDot(QWidget* parent)
    : QWidget(parent), m_pulse(new AlwaysOnPulse(1200ms, true, this)), m_effect(new BoxShadowEffect(this)) {
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_effect->setCircle(true);
    setGraphicsEffect(m_effect);
    connect(m_pulse, &AlwaysOnPulse::changed, this, &GlowDot::refreshGlow);
    // Gives the effect its first shadow without waiting for the pulse to change.
    refreshGlow();
}

AppAnimation* GlowDot::animation() const {
    return m_pulse->animation();
}

BoxShadow GlowDot::glowFor(const QColor& brand, double t) {
    // At t = 0.5 this gives opacity 0.6 and blur 8.
    return BoxShadow{withOpacity(brand, 0.4 + 0.4 * t), QPointF(0, 0), 6 + 4 * t, 0.5};
}

BoxShadow GlowDot::glow() const {
    return glowFor(AppPalette::of(this).brand, m_pulse->value());
}

void GlowDot::refreshGlow() {
    m_effect->setShadows({glow()});
    update();
}

void GlowDot::paintEvent(QPaintEvent*) {
    const AppPalette palette = AppPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surface);
    painter.drawEllipse(QRectF(rect()));
    painter.setBrush(palette.brand);
    // The inset of 1.5 on each side leaves a brand disc 7 wide on the surface disc of 10.
    painter.drawEllipse(QRectF(rect()).adjusted(kRim, kRim, -kRim, -kRim));
}

void GlowDot::changeEvent(QEvent* event) {
    // The effect holds a shadow built from the old brand colour, so it is replaced when the
    // palette or the parent it may come from changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) refreshGlow();
    QWidget::changeEvent(event);
}

#include "moc_glow_dot.cpp"
