#include "core/ui/paint/app_animation.h"

#include "core/clock.h"
#include "core/ui/paint/animation_visibility.h"

#include <QPointF>
#include <QWidget>

#include <algorithm>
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
    halt();
}

QWidget* AppAnimation::host() const {
    return static_cast<QWidget*>(m_host.data());
}

double AppAnimation::value() const {
    // Without frames the clock says where it stands; so it does for a
    // repeat, whose frames may be a few apart (a paint between them shows
    // now). A tween taking frames stands where its last frame showed it, so
    // its end comes with its finish.
    if (m_running && (m_ticker == 0 || m_repeat)) return valueNow();
    return m_value;
}

void AppAnimation::setFrameInterval(std::chrono::milliseconds interval) {
    if (interval == m_frameInterval) return;
    m_frameInterval = interval;
    if (m_ticker != 0) FrameScheduler::instance().setTickerInterval(m_ticker, m_frameInterval);
}

void AppAnimation::setDuration(std::chrono::milliseconds duration) {
    m_duration = duration;
    // A tween without frames ends at its new end.
    if (m_end.isActive()) {
        m_end.cancel();
        updateTicking();
    }
}

void AppAnimation::setHostBound(bool bound) {
    if (m_hostBound == bound) return;
    m_hostBound = bound;
    updateTicking();
}

void AppAnimation::setDrawn(bool drawn) {
    if (m_drawn == drawn) return;
    m_drawn = drawn;
    updateTicking();
}

void AppAnimation::animateTo(double target) {
    const double from = value();
    halt();
    m_repeat = false;
    m_from = from;
    m_to = target;
    if (m_duration.count() <= 0 || m_from == m_to) {
        publish(target);
        emit finished();
        return;
    }
    publish(from);
    start();
}

void AppAnimation::repeat(bool reverse) {
    halt();
    m_repeat = true;
    m_reverse = reverse;
    m_from = 0;
    m_to = 1;
    publish(0);
    if (m_duration.count() > 0) start();
}

void AppAnimation::stop() {
    const double standing = value();
    halt();
    publish(standing);
}

void AppAnimation::setValue(double value) {
    halt();
    publish(value);
}

void AppAnimation::start() {
    m_startedAt = Clock::instance().monotonic();
    m_running = true;
    if (!m_hosted) {
        for (QObject* object = parent(); object; object = object->parent()) {
            if (object->isWidgetType()) {
                m_host = object;
                m_hosted = true;
                break;
            }
        }
    }
    if (m_hosted) AnimationVisibility::instance().track(this);
    updateTicking();
}

void AppAnimation::halt() {
    m_running = false;
    m_end.cancel();
    if (m_hosted) AnimationVisibility::instance().untrack(this);
    if (m_ticker == 0) return;
    FrameScheduler::instance().removeTicker(m_ticker);
    m_ticker = 0;
}

void AppAnimation::updateTicking() {
    // A repeat shows only while its host can be seen; a tween takes its frames
    // while the host's window can be seen, also for a host that is hidden
    // in it: it ends by itself, and what it drives may be more than the
    // host's picture (an effect, a layout, the step after it).
    bool seen = true;
    if (m_hosted) {
        const QWidget* widget = host();
        seen = widget && AnimationVisibility::canBeSeen(m_repeat || m_hostBound ? widget : widget->window());
    }
    if (m_running && m_drawn && seen) {
        m_end.cancel();
        if (m_ticker != 0) return;
        m_ticker = FrameScheduler::instance().addTicker([this] { tick(); }, m_frameInterval);
        // The picture catches up at once, not a frame later.
        bool ended = false;
        const double now = valueNow(&ended);
        if (!ended) publish(now);
        return;
    }
    if (m_ticker != 0) {
        FrameScheduler::instance().removeTicker(m_ticker);
        m_ticker = 0;
    }
    if (!m_running || m_repeat || m_end.isActive()) return;
    const auto left = m_startedAt + m_duration - Clock::instance().monotonic();
    m_end.startSingleShot(std::max(left, std::chrono::milliseconds(0)), [this] { finishTween(); });
}

void AppAnimation::tick() {
    bool ended = false;
    const double now = valueNow(&ended);
    if (ended) {
        finishTween();
        return;
    }
    publish(now);
}

void AppAnimation::finishTween() {
    halt();
    publish(m_to);
    emit finished();
}

double AppAnimation::valueNow(bool* ended) const {
    const double elapsed = static_cast<double>((Clock::instance().monotonic() - m_startedAt).count());
    const double span = static_cast<double>(m_duration.count());
    if (m_repeat) {
        const double cycles = elapsed / span;
        double t = cycles - std::floor(cycles);
        if (m_reverse && static_cast<long long>(std::floor(cycles)) % 2 == 1) t = 1 - t;
        return m_curve.valueForProgress(t);
    }
    const double t = std::min(1.0, elapsed / span);
    if (t >= 1) {
        if (ended) *ended = true;
        return m_to;
    }
    return m_from + (m_to - m_from) * m_curve.valueForProgress(t);
}

void AppAnimation::publish(double value) {
    if (m_value == value) return;
    m_value = value;
    emit valueChanged(value);
}

#include "moc_app_animation.cpp"
