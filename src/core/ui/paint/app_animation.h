#pragma once

#include "core/frame_scheduler.h"

#include <QEasingCurve>
#include <QObject>

#include <chrono>

// Cubic curves of the kit, through their control points.
QEasingCurve cubicCurve(qreal x1, qreal y1, qreal x2, qreal y2);
// Entrances and selections: (0.215, 0.61, 0.355, 1.0).
QEasingCurve easeOutCubicCurve();
// Fades: (0, 0, 0.58, 1).
QEasingCurve easeOutCurve();
// Breathing and expansion: (0.42, 0, 0.58, 1).
QEasingCurve easeInOutCurve();

// One animated value, stepped on the frame scheduler and timed by the
// monotonic clock, so fake time drives it in tests like the timers it
// shares a clock with. A tween runs from the current value to a target;
// a repeat runs 0 → 1 forever (or 0 → 1 → 0 with reverse).
class AppAnimation : public QObject {
    Q_OBJECT
    Q_PROPERTY(double value READ value NOTIFY valueChanged)

public:
    explicit AppAnimation(std::chrono::milliseconds duration, QEasingCurve curve = QEasingCurve(QEasingCurve::Linear),
                          QObject* parent = nullptr);
    ~AppAnimation() override;

    double value() const { return m_value; }
    bool isAnimating() const { return m_ticker != 0; }
    std::chrono::milliseconds duration() const { return m_duration; }
    void setDuration(std::chrono::milliseconds duration) { m_duration = duration; }
    void setCurve(const QEasingCurve& curve) { m_curve = curve; }

    // From the current value to `target` over the whole duration on the curve.
    void animateTo(double target);
    // Repeats 0 → 1 (then back to 0 with `reverse`) without end, starting at 0.
    void repeat(bool reverse = false);
    // Stops where the value stands.
    void stop();
    // Stops and jumps to `value`.
    void setValue(double value);

signals:
    void valueChanged(double value);
    // A tween reached its target.
    void finished();

private:
    void start();
    void tick();
    void publish(double value);

    std::chrono::milliseconds m_duration;
    QEasingCurve m_curve;
    double m_value = 0;
    double m_from = 0;
    double m_to = 0;
    bool m_repeat = false;
    bool m_reverse = false;
    std::chrono::milliseconds m_startedAt{0};
    FrameScheduler::TickerId m_ticker = 0;
};
