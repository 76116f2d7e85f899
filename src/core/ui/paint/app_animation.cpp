#include "core/ui/paint/app_animation.h"

#include "core/clock.h"

#include <QPointF>

#include <cmath>

QEasingCurve cubicCurve(qreal x1, qreal y1, qreal x2, qreal y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

QEasingCurve easeOutCubicCurve() {
    return cubicCurve(0.215, 0.61, 0.355, 1.0);
}

QEasingCurve easeOutCurve() {
    return cubicCurve(0.0, 0.0, 0.58, 1.0);
}

QEasingCurve easeInOutCurve() {
    return cubicCurve(0.42, 0.0, 0.58, 1.0);
}

AppAnimation::AppAnimation(std::chrono::milliseconds duration, QEasingCurve curve, QObject* parent)
    : QObject(parent), m_duration(duration), m_curve(std::move(curve)) {}

AppAnimation::~AppAnimation() {
    stop();
}

void AppAnimation::animateTo(double target) {
    m_repeat = false;
    m_from = m_value;
    m_to = target;
    if (m_duration.count() <= 0 || m_from == m_to) {
        stop();
        publish(target);
        emit finished();
        return;
    }
    start();
}

void AppAnimation::repeat(bool reverse) {
    m_repeat = true;
    m_reverse = reverse;
    m_from = 0;
    m_to = 1;
    publish(0);
    if (m_duration.count() > 0) start();
}

void AppAnimation::stop() {
    if (m_ticker == 0) return;
    FrameScheduler::instance().removeTicker(m_ticker);
    m_ticker = 0;
}

void AppAnimation::setValue(double value) {
    stop();
    publish(value);
}

void AppAnimation::start() {
    m_startedAt = Clock::instance().monotonic();
    if (m_ticker == 0) m_ticker = FrameScheduler::instance().addTicker([this] { tick(); });
}

void AppAnimation::tick() {
    const double elapsed = static_cast<double>((Clock::instance().monotonic() - m_startedAt).count());
    const double span = static_cast<double>(m_duration.count());
    if (m_repeat) {
        const double cycles = elapsed / span;
        double t = cycles - std::floor(cycles);
        if (m_reverse && static_cast<long long>(std::floor(cycles)) % 2 == 1) t = 1 - t;
        publish(m_curve.valueForProgress(t));
        return;
    }
    const double t = std::min(1.0, elapsed / span);
    if (t >= 1) {
        stop();
        publish(m_to);
        emit finished();
        return;
    }
    publish(m_from + (m_to - m_from) * m_curve.valueForProgress(t));
}

void AppAnimation::publish(double value) {
    if (m_value == value) return;
    m_value = value;
    emit valueChanged(value);
}

#include "moc_app_animation.cpp"
