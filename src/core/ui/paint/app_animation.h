#pragma once

#include "core/frame_scheduler.h"

#include <QEasingCurve>
#include <QObject>
#include <QPointer>

#include <chrono>

class QWidget;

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
//
// It takes frames only while they show: while its owner does not draw its
// value (setDrawn), while the window of its host widget (the nearest widget
// among its parents) cannot be seen (AnimationVisibility: hidden, minimised,
// covered), and for a repeat while the host itself cannot be seen, it runs
// on without frames. Its value stays a function of the clock (value() works
// it out), a repeat keeps its phase, and a tween still ends, and says so,
// when its time is up.
class AppAnimation : public QObject {
    Q_OBJECT
    Q_PROPERTY(double value READ value NOTIFY valueChanged)

public:
    explicit AppAnimation(std::chrono::milliseconds duration, QEasingCurve curve = QEasingCurve(QEasingCurve::Linear),
                          QObject* parent = nullptr);
    ~AppAnimation() override;

    // A repeat, or an animation that runs without frames: the value at this
    // moment of the clock. A tween taking frames: the value its last frame
    // showed. Stopped: where it stopped.
    double value() const;
    // A repeat, or a tween on its way, whether or not it takes frames now.
    bool isAnimating() const { return m_running; }
    // Takes frames now: it runs, is drawn and can be seen.
    bool isTicking() const { return m_ticker != 0; }
    std::chrono::milliseconds duration() const { return m_duration; }
    void setDuration(std::chrono::milliseconds duration);
    void setCurve(const QEasingCurve& curve) { m_curve = curve; }

    // Frames at least this far apart (every frame unless told otherwise). A
    // new interval counts from now, so an animation whose picture rests for
    // a while can sleep until it moves again. Whole frames keep every ticker
    // on the one frame clock.
    //
    // The interval of the slow indicators (pulses, breathing, glows, rings
    // that grow around a dot or the connect button, the bell's swing): in
    // six frames (about ten a second) their pictures move by a pixel or two
    // and their opacity and blur change by a few hundredths, so more frames
    // would show little new, while each frame repaints every widget under
    // them.
    static constexpr std::chrono::milliseconds kPulseFrameInterval = 6 * FrameScheduler::kFrameInterval;
    void setFrameInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds frameInterval() const { return m_frameInterval; }

    // Whether the owner draws the value now (it does unless told otherwise).
    void setDrawn(bool drawn);
    bool isDrawn() const { return m_drawn; }
    // The widget whose picture the value drives; null for an animation of
    // no widget, which takes frames whenever it runs.
    QWidget* host() const;
    // Takes frames only while its host itself can be seen, as a repeat
    // does: for a tween that is one leg of an endless cycle (a marquee).
    void setHostBound(bool bound);

    // From the current value to `target` over the whole duration on the curve.
    void animateTo(double target);
    // Repeats 0 → 1 (then back to 0 with `reverse`) without end, starting at 0.
    void repeat(bool reverse = false);
    // Stops where the value stands.
    void stop();
    // Stops and jumps to `value`.
    void setValue(double value);

    // Takes or gives up frames as the host's visibility and the drawn flag
    // say (AnimationVisibility calls it when they may have changed).
    void updateTicking();

signals:
    void valueChanged(double value);
    // A tween reached its target.
    void finished();

private:
    void start();
    void halt();
    void tick();
    void finishTween();
    // The value at this moment of the clock; `ended` tells a tween past its end.
    double valueNow(bool* ended = nullptr) const;
    void publish(double value);

    std::chrono::milliseconds m_duration;
    std::chrono::milliseconds m_frameInterval = FrameScheduler::kFrameInterval;
    QEasingCurve m_curve;
    double m_value = 0;
    double m_from = 0;
    double m_to = 0;
    bool m_running = false;
    bool m_repeat = false;
    bool m_reverse = false;
    bool m_drawn = true;
    bool m_hostBound = false;
    bool m_hosted = false;
    // The host widget, held as an object so this header needs no widget.
    QPointer<QObject> m_host;
    std::chrono::milliseconds m_startedAt{0};
    FrameScheduler::TickerId m_ticker = 0;
    // A tween without frames ends on this timer.
    ScopedTimer m_end;
};
