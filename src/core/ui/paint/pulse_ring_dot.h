#pragma once

#include <QColor>
#include <QWidget>

class AppAnimation;

// A status dot with a ring that grows and fades around it: 18 × 18, an 8 × 8
// dot in the colour, a copy of it scaled 1.0 → 2.2 while fading 0.6 → 0,
// every 1.5 s (eased out, forwards only). Owns its animation.
class PulseRingDot : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBox = 18;
    static constexpr qreal kDot = 8;

    explicit PulseRingDot(QColor color, QWidget* parent = nullptr);

    AppAnimation* animation() const { return m_animation; }
    // The pulsing copy's scale and opacity now.
    qreal ringScale() const;
    qreal ringOpacity() const;

    QSize sizeHint() const override { return QSize(kBox, kBox); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    AppAnimation* m_animation;
};
