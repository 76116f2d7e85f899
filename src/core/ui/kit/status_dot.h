#pragma once

#include <QColor>
#include <QWidget>

class FlagDrivenPulse;

// A filled dot of diameter `size` in a square box of 2.6 × size. While
// live, a halo of the dot's colour grows from the dot's size to the whole
// box while fading from 28 % to nothing (eased out), every 1.8 s; turned
// off, the halo stops at rest (hidden) and only the dot is drawn.
class StatusDot : public QWidget {
    Q_OBJECT

public:
    static constexpr double kHaloScale = 2.6;
    static constexpr double kHaloOpacity = 0.28;

    StatusDot(QColor color, qreal size, bool live, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    // Acts only when the flag changed.
    void setLive(bool live);
    bool isLive() const;
    FlagDrivenPulse* pulse() const { return m_pulse; }
    // The halo's diameter and opacity now (opacity 0 while still).
    qreal haloDiameter() const;
    qreal haloOpacity() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double eased() const;

    QColor m_color;
    qreal m_size;
    FlagDrivenPulse* m_pulse;
};
