/*
 * Holds two child widgets, shows one of them at its bottom edge and animates the change between
 * them. setClosed() takes a picture of the outgoing child, swaps the two and starts the animation,
 * whose value drives step(): bar height, opacity of the incoming child, repaint of the fading
 * picture. Outside a switch the fixed height follows the shown child's preferred height.
 */
#include "support/ui/ticket_bottom_bar.h"

#include "core/ui/kit/preferred_height.h"
#include "core/ui/paint/app_animation.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>

#include <cmath>

TicketBottomBar::TicketBottomBar(QWidget* composer, QWidget* closedBar, QWidget* parent)
    : QWidget(parent),
      m_composer(composer),
      m_closedBar(closedBar),
      m_switch(new AppAnimation(kSwitchDuration, QEasingCurve(QEasingCurve::Linear), this)) {
    setObjectName(QStringLiteral("TicketBottomBar"));
    m_composer->setParent(this);
    m_closedBar->setParent(this);
    m_closedBar->hide();
    // The value at rest, set before the connection so that it can't run step() during
    // construction.
    m_switch->setValue(1);
    connect(m_switch, &AppAnimation::valueChanged, this, [this](double t) { step(t); });
    setFixedHeight(targetHeight());
}

QWidget* TicketBottomBar::current() const {
    return m_closed ? m_closedBar : m_composer;
}

bool TicketBottomBar::isSwitching() const {
    return m_switch->isAnimating();
}

int TicketBottomBar::targetHeight() const {
    const int width = this->width() > 0 ? this->width() : 360;
    QWidget* shown = current();
    return preferredHeightAt(shown, width);
}

QSize TicketBottomBar::sizeHint() const {
    return QSize(360, targetHeight());
}

void TicketBottomBar::setClosed(bool closed, bool animated) {
    if (closed == m_closed) return;
    QWidget* outgoing = current();
    // Height and picture are taken while the old child is still current. A child that isn't
    // visible leaves a null picture, which paintEvent skips.
    m_fromHeight = height();
    m_outgoing = animated && outgoing->isVisible() ? outgoing->grab() : QPixmap();
    outgoing->hide();
    m_closed = closed;
    QWidget* incoming = current();
    incoming->show();
    if (!animated || !isVisible()) {
        m_switch->setValue(1);
        step(1);
        return;
    }
    // The child owns the effect, and setting one deletes its predecessor, so a switch reversed
    // halfway starts with a fresh fade.
    auto* fade = new QGraphicsOpacityEffect(incoming);
    fade->setOpacity(0);
    incoming->setGraphicsEffect(fade);
    m_switch->setValue(0);
    m_switch->animateTo(1);
}

void TicketBottomBar::step(double t) {
    m_progress = t;
    static const QEasingCurve curve = easeOutCubicCurve();
    const int target = targetHeight();
    // Measured anew at each step, so the target may change on the way. From 60 to 120, a curve
    // value of 0.5 gives 90; the last step takes the target itself.
    const int height =
        t >= 1 ? target
               : static_cast<int>(std::lround(m_fromHeight + (target - m_fromHeight) * curve.valueForProgress(t)));
    setFixedHeight(height);
    QWidget* incoming = current();
    if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(incoming->graphicsEffect())) {
        if (t >= 1)
            incoming->setGraphicsEffect(nullptr);
        else
            fade->setOpacity(t);
    }
    if (t >= 1) m_outgoing = QPixmap();
    place();
    update();
}

void TicketBottomBar::childChanged() {
    // During a switch step() owns the height; setting it here would make the bar jump to its end.
    if (!isSwitching()) setFixedHeight(targetHeight());
    place();
}

bool TicketBottomBar::event(QEvent* event) {
    // A child's updateGeometry (the composer grew a line) arrives here.
    if (event->type() == QEvent::LayoutRequest) childChanged();
    return QWidget::event(event);
}

void TicketBottomBar::resizeEvent(QResizeEvent*) {
    place();
}

void TicketBottomBar::place() {
    // The shown child sits at the bar's bottom at its own height.
    QWidget* shown = current();
    // While the bar is still shorter than the child, y is negative and the child's top is cut off:
    // bar 80, child 120, y −40.
    const int own = targetHeight();
    shown->setGeometry(0, height() - own, width(), own);
}

void TicketBottomBar::paintEvent(QPaintEvent*) {
    if (m_outgoing.isNull() || m_progress >= 1) return;
    QPainter painter(this);
    painter.setOpacity(1 - m_progress);
    // The picture's height counts device pixels: 240 at a ratio of 2 is 120 in widget coordinates.
    const qreal ratio = m_outgoing.devicePixelRatio();
    painter.drawPixmap(QPointF(0, height() - m_outgoing.height() / ratio), m_outgoing);
}

#include "moc_ticket_bottom_bar.cpp"
