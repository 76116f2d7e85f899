#pragma once

#include <QColor>
#include <QWidget>

class AppAnimation;

// A dot of diameter `size` in a square box of 2.6 × size. When pulsing, a
// ring around it grows from the dot's size to the whole box while fading
// from 28 % to 0, every 1.8 s (eased out, forwards only). Created without
// pulsing it never starts its animation and draws only the dot.
class ExpandingRingDot : public QWidget {
    Q_OBJECT

public:
    ExpandingRingDot(QColor color, bool pulsing, qreal size, QWidget* parent = nullptr);

    AppAnimation* animation() const { return m_animation; }
    bool isPulsing() const { return m_pulsing; }
    // The ring's diameter and opacity now (opacity 0 without pulsing).
    qreal ringDiameter() const;
    qreal ringOpacity() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double eased() const;

    QColor m_color;
    bool m_pulsing;
    qreal m_size;
    AppAnimation* m_animation;
};
