#pragma once

#include <QColor>
#include <QWidget>

#include <chrono>

class AppAnimation;

// A spinning arc that says "busy". Its arc grows and shrinks while it turns;
// `phase` (0 … 1) is the place in one cycle.
void paintProgressRing(QPainter& painter, const QRectF& box, qreal stroke, const QColor& color, double phase);

// The indeterminate circular spinner: a ring of the given stroke and colour
// that turns while it is shown.
class ProgressRing : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kCycle{1400};

    ProgressRing(qreal diameter, qreal stroke, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    // Follows the palette's brand colour while no colour is set.
    void followBrandColor();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal m_diameter;
    qreal m_stroke;
    QColor m_color;
    AppAnimation* m_turn;
};
