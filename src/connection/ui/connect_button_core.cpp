/*
 * Draws the status icon and cross-fades to the next one when the status changes. setConfig() keeps
 * the old icon as the outgoing one and restarts the switch animation; paintEvent() then draws both
 * icons with opposite presence until the animation finishes and the outgoing one is dropped. The
 * spin and breathing animations belong to the caller: this widget only reads their values and
 * repaints when they change, and a missing one counts as 0.
 */
#include "connection/ui/connect_button_core.h"

#include "core/ui/paint/app_animation.h"

#include <QPainter>

#include <cmath>

using namespace std::chrono_literals;

ConnectButtonCore::ConnectButtonCore(QWidget* parent)
    : QWidget(parent), m_switch(new AppAnimation(260ms, QEasingCurve(QEasingCurve::Linear), this)) {
    // Presses pass through the icon to the widget it lies on, which does the hit testing.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_switch->setValue(1);
    connect(m_switch, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_switch, &AppAnimation::finished, this, [this] {
        m_outgoing.reset();
        update();
    });
}

void ConnectButtonCore::follow(AppAnimation* animation) {
    // setConfig() calls this on every rebuild, mostly with the same animation; the unique
    // connection keeps repeated calls from stacking up one repaint request per rebuild.
    if (animation)
        connect(animation, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update), Qt::UniqueConnection);
}

void ConnectButtonCore::setConfig(Config config) {
    // The first configuration has no icon to replace, so it appears without a switch.
    const bool statusChanged = m_configured && config.status != m_config.status;
    if (statusChanged) {
        // The old icon has to be saved before m_config is overwritten below. A status change in
        // the middle of a switch replaces the outgoing icon with the one that was still arriving.
        m_outgoing = Shown{m_config.status, m_config.icon, m_config.color};
        m_switch->setValue(0);
        m_switch->animateTo(1);
    }
    // Old animations are let go before the new ones are followed; the other way round, an
    // animation that moved from one role to the other would lose its new connection.
    if (m_config.spin != config.spin && m_config.spin) disconnect(m_config.spin, nullptr, this, nullptr);
    if (m_config.breathing != config.breathing && m_config.breathing)
        disconnect(m_config.breathing, nullptr, this, nullptr);
    m_config = std::move(config);
    m_configured = true;
    follow(m_config.spin);
    follow(m_config.breathing);
    const int side = static_cast<int>(std::ceil(m_config.iconSize));
    setFixedSize(side, side);
    update();
}

ConnectButtonCore::Pose ConnectButtonCore::poseFor(VpnStatus status, double spin, double breathing) {
    static const QEasingCurve breath = easeInOutCurve();
    switch (status) {
        case VpnStatus::disconnected:
            return {0.75 + 0.25 * breath.valueForProgress(breathing), 0};
        case VpnStatus::connecting:
            return {1, spin * 360};
        case VpnStatus::disconnecting:
            // Halfway through a spin (0.5) this gives an opacity of 0.725 and a turn of −90°.
            return {0.55 + 0.35 * (1 - spin), -spin * 180};
        case VpnStatus::connected:
        case VpnStatus::error:
        default:
            return {1, 0};
    }
}

double ConnectButtonCore::spinValue() const {
    return m_config.spin ? m_config.spin->value() : 0;
}

double ConnectButtonCore::breathingValue() const {
    return m_config.breathing ? m_config.breathing->value() : 0;
}

ConnectButtonCore::Pose ConnectButtonCore::pose() const {
    return poseFor(m_config.status, spinValue(), breathingValue());
}

double ConnectButtonCore::switchProgress() const {
    return m_switch->value();
}

bool ConnectButtonCore::isSwitching() const {
    return m_outgoing.has_value();
}

QSize ConnectButtonCore::sizeHint() const {
    const int side = static_cast<int>(std::ceil(m_config.iconSize));
    return QSize(side, side);
}

// Presence sets both scale and opacity: at 0.25 the icon is a quarter of its size and has a
// quarter of its pose's opacity. The pose comes from the icon's own status, so an outgoing spinner
// keeps turning while it shrinks. Moving the origin to the box's centre makes scale and rotation
// act about the middle.
void ConnectButtonCore::paintIcon(QPainter& painter, const Shown& icon, double presence) const {
    if (presence <= 0) return;
    const Pose p = poseFor(icon.status, spinValue(), breathingValue());
    const QRectF box(0, 0, m_config.iconSize, m_config.iconSize);
    painter.save();
    painter.setOpacity(p.opacity * presence);
    painter.translate(box.center());
    painter.scale(presence, presence);
    painter.rotate(p.rotation);
    painter.translate(-box.center());
    AppIcons::paint(painter, box, icon.icon, m_config.iconSize, icon.color);
    painter.restore();
}

void ConnectButtonCore::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double t = m_switch->value();
    if (m_outgoing) paintIcon(painter, *m_outgoing, 1 - t);
    paintIcon(painter, Shown{m_config.status, m_config.icon, m_config.color}, m_outgoing ? t : 1);
}

#include "moc_connect_button_core.cpp"
