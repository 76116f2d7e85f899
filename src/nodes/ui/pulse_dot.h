#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <chrono>

class AlwaysOnPulse;
class AppAnimation;
class QPainter;

// The pulse picture for the animation value t (0 … 1) centred at `centre`:
// a halo 7 → 14 across fading from 0.55 to 0 as t eases out on (0, 0, 0.58, 1),
// behind a dot 7 across that breathes from 0.85 to 1.0 of its size and back.
void paintPulseDot(QPainter& painter, const QPointF& centre, double t, const QColor& color);

// The small pulsing status dot in an 18.2 × 18.2 box, driven by its own
// 1.4 s animation that repeats from the start while the dot is shown.
class PulsingDot : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kBox = 18.2;
    static constexpr std::chrono::milliseconds kCycle{1400};

    explicit PulsingDot(QColor color, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    // The running animation; nullptr while the dot is not shown.
    AppAnimation* animation() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_color;
    AlwaysOnPulse* m_pulse = nullptr;
};

// The same dot, driven by an animation its owner supplies.
class AnimatedPulseDot : public QWidget {
    Q_OBJECT

public:
    AnimatedPulseDot(QColor color, AppAnimation* animation, QWidget* parent = nullptr);

    void setColor(const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    QPointer<AppAnimation> m_animation;
};
