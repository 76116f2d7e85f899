#include "connection/ui/connect_button_view.h"
#include "core/ui/kit/intro_targets.h"

#include "connection/ui/connect_button_disc.h"
#include "connection/ui/connect_button_styles.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/paint/app_animation.h"

#include <QEvent>
#include <QGridLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

class ConnectButtonView::RingLayer : public QWidget {
public:
    explicit RingLayer(ConnectButtonView* view) : QWidget(view), m_view(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int margin = m_view->overflow();
        painter.translate(margin, margin);
        ConnectButtonPainter(m_view->painterInputs()).paint(painter, m_view->m_config.size);
    }

private:
    ConnectButtonView* m_view;
};

ConnectButtonView::ConnectButtonView(QWidget* parent, bool tourTarget)
    : QWidget(parent),
      m_rings(new RingLayer(this)),
      m_faceHolder(new QWidget(this)),
      m_disc(new ConnectButtonDisc(m_faceHolder)) {
    if (tourTarget) IntroTargets::mark(this, QString::fromLatin1(kConnectButtonKey));
    // The face changes its size in a motion of its own; the layout keeps it centred.
    auto* centre = new QGridLayout(m_faceHolder);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(m_disc, 0, 0, Qt::AlignCenter);
}

// The six animations go first, then the layers; the face holds them only
// through QPointer.
ConnectButtonView::~ConnectButtonView() {
    for (QPointer<AppAnimation>* slot : {&m_press, &m_burst, &m_breathing, &m_ring, &m_spin, &m_shake})
        delete slot->data();
}

AppAnimation* ConnectButtonView::make(QPointer<AppAnimation>& slot, std::chrono::milliseconds duration) {
    if (!slot) slot = new AppAnimation(duration, QEasingCurve(QEasingCurve::Linear), this);
    return slot;
}

AppAnimation* ConnectButtonView::press() {
    if (!m_press)
        connect(make(m_press, kPressDuration), &AppAnimation::valueChanged, this, &ConnectButtonView::applyMotion);
    return m_press;
}

AppAnimation* ConnectButtonView::burst() {
    if (!m_burst) {
        AppAnimation* burst = make(m_burst, kBurstDuration);
        connect(burst, &AppAnimation::valueChanged, this, &ConnectButtonView::applyMotion);
        connect(burst, &AppAnimation::valueChanged, this, &ConnectButtonView::updateRings);
        // The swell ends when the burst stops, not only at its last value.
        connect(burst, &AppAnimation::finished, this, &ConnectButtonView::applyMotion);
    }
    return m_burst;
}

AppAnimation* ConnectButtonView::breathing() {
    if (!m_breathing) {
        AppAnimation* breathing = make(m_breathing, kBreathingDuration);
        connect(breathing, &AppAnimation::valueChanged, this, &ConnectButtonView::updateRings);
        breathing->setFrameInterval(AppAnimation::kPulseFrameInterval);
        breathing->repeat(true);
    }
    return m_breathing;
}

AppAnimation* ConnectButtonView::ring() {
    if (!m_ring) {
        AppAnimation* ring = make(m_ring, kRingDuration);
        connect(ring, &AppAnimation::valueChanged, this, &ConnectButtonView::updateRings);
        ring->setFrameInterval(AppAnimation::kPulseFrameInterval);
        ring->repeat();
    }
    return m_ring;
}

AppAnimation* ConnectButtonView::spin() {
    if (!m_spin) {
        AppAnimation* spin = make(m_spin, kSpinDuration);
        connect(spin, &AppAnimation::valueChanged, this, &ConnectButtonView::updateRings);
        spin->repeat();
    }
    return m_spin;
}

AppAnimation* ConnectButtonView::shake() {
    if (!m_shake)
        connect(make(m_shake, kShakeDuration), &AppAnimation::valueChanged, this, &ConnectButtonView::applyMotion);
    return m_shake;
}

void ConnectButtonView::setConfig(Config config) {
    // The square stays where it is; a new size changes the margin around it.
    const QPoint placed = box().topLeft();
    const std::optional<VpnStatus> previous = m_shownStatus;
    m_config = std::move(config);
    m_shownStatus = m_config.status;
    // The repeating animations run from the first build on; each takes
    // frames only while the status draws it (breathing while disconnected,
    // the turn while connecting or disconnecting, the ripples while
    // connected), so the picture of the others costs nothing.
    const VpnStatus status = m_config.status;
    breathing()->setDrawn(status == VpnStatus::disconnected);
    ring()->setDrawn(status == VpnStatus::connected);
    spin()->setDrawn(status == VpnStatus::connecting || status == VpnStatus::disconnecting);
    if (previous && *previous != m_config.status) {
        if (m_config.status == VpnStatus::connected) {
            burst()->setValue(0);
            burst()->animateTo(1);
        } else if (m_config.status == VpnStatus::error) {
            shake()->setValue(0);
            shake()->animateTo(1);
        }
    }
    const int side = static_cast<int>(std::ceil(m_config.size)) + 2 * overflow();
    setFixedSize(side, side);
    m_rings->resize(side, side);
    m_faceHolder->resize(side, side);
    placeAt(placed);
    rebuildFace();
    applyMotion();
    m_rings->update();
    m_ringsShown = ringsBounds();
}

QRect ConnectButtonView::ringsBounds() const {
    const int margin = overflow();
    return ConnectButtonPainter(painterInputs()).bounds(m_config.size).toAlignedRect().translated(margin, margin);
}

void ConnectButtonView::updateRings() {
    // A frame repaints the box of the picture it replaces and of its own,
    // no more: the rings' margin holds the burst, which the other frames
    // leave alone. It is one rectangle, the face's middle included: under a
    // clip of one rectangle the raster engine copies the pictures of the
    // glow, the rings and the face line by line, while under a clip of
    // several (the box less the face) it blends them span by span and hands
    // large batches of spans to its thread pool, whose wake-ups cost more
    // than painting the face's cached picture again.
    const QRect now = ringsBounds();
    m_rings->update((m_ringsShown | now) & m_rings->rect());
    m_ringsShown = now;
}

void ConnectButtonView::rebuildFace() {
    m_style = connectButtonStyleFor(m_config.status, m_config.cancellable, AppPalette::of(this));
    ConnectButtonDisc::Config face;
    face.size = kFaceRatio * m_config.size;
    face.style = m_style;
    face.status = m_config.status;
    face.connectedLabel = m_config.connectedTime;
    face.compact = m_config.compact;
    face.onPressDown = [this] { press()->animateTo(1); };
    face.onPressCancel = [this] { press()->animateTo(0); };
    face.onTap = [this] {
        press()->animateTo(0);
        // A copy: the action may rebuild this button.
        const std::function<void()> action = m_config.onTap;
        if (action) action();
    };
    face.spin = spin();
    face.breathing = breathing();
    m_disc->setConfig(std::move(face));
}

qreal ConnectButtonView::burstScaleFor(double value, bool running) {
    if (!running) return 1;
    const double eased = easeOutCurve().valueForProgress(value);
    return 1 + 0.06 * eased * (1 - value);
}

qreal ConnectButtonView::shakeOffsetFor(double value) {
    if (value <= 0 || value >= 1) return 0;
    return std::sin(std::numbers::pi * value * 6) * (1 - value) * 8;
}

qreal ConnectButtonView::faceScale() const {
    const double pressed = m_press ? m_press->value() : 0;
    const bool bursting = m_burst && m_burst->isAnimating();
    return (1 - 0.04 * pressed) * burstScaleFor(m_burst ? m_burst->value() : 0, bursting);
}

qreal ConnectButtonView::shakeOffset() const {
    return shakeOffsetFor(m_shake ? m_shake->value() : 0);
}

void ConnectButtonView::applyMotion() {
    m_disc->setFaceScale(faceScale());
    const int dx = static_cast<int>(std::lround(shakeOffset()));
    m_rings->move(dx, 0);
    m_faceHolder->move(dx, 0);
}

ConnectButtonPainter::Inputs ConnectButtonView::painterInputs() const {
    ConnectButtonPainter::Inputs inputs;
    inputs.status = m_config.status;
    inputs.primaryColour = m_style.ringColour;
    inputs.idleColour = m_style.glowColour;
    inputs.coreFraction = kFaceRatio;
    inputs.rotation = m_spin ? m_spin->value() : 0;
    inputs.ripple = m_ring ? m_ring->value() : 0;
    inputs.breath = easeInOutCurve().valueForProgress(m_breathing ? m_breathing->value() : 0);
    inputs.burst = m_burst ? m_burst->value() : 0;
    return inputs;
}

int ConnectButtonView::overflowFor(qreal size) {
    // What reaches beyond the button's square: the face's element, which
    // holds its shadows and its swell, and the burst ring, which grows to
    // 0.61 of the side from the centre (plus its stroke).
    const qreal face = kFaceRatio * size;
    const int disc = static_cast<int>(std::ceil(face)) + 2 * ConnectButtonDisc::paintMarginFor(face);
    const int rings = static_cast<int>(std::ceil(0.11 * size + 6));
    return std::max(rings, static_cast<int>(std::ceil((disc - size) / 2.0)) + 1);
}

int ConnectButtonView::overflow() const {
    return overflowFor(m_config.size);
}

void ConnectButtonView::placeAt(QPoint topLeft) {
    move(topLeft - QPoint(overflow(), overflow()));
}

QRect ConnectButtonView::box() const {
    const int side = static_cast<int>(std::ceil(m_config.size));
    return QRect(pos() + QPoint(overflow(), overflow()), QSize(side, side));
}

void ConnectButtonView::changeEvent(QEvent* event) {
    // The face's label is translated when its style is made.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::PaletteChange)
        rebuildFace();
    QWidget::changeEvent(event);
}

#include "moc_connect_button_view.cpp"
