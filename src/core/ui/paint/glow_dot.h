#pragma once

#include "core/ui/paint/box_shadow.h"

#include <QWidget>

class AlwaysOnPulse;
class AppAnimation;
class BoxShadowEffect;

// A 10 × 10 brand dot with a 1.5 rim in `surface` and a glow that breathes
// every 1.2 s (forwards and backwards): a brand shadow at opacity 0.4 + 0.4 t,
// blur 6 + 4 t, spread 0.5. The glow reaches beyond the widget's box.
class GlowDot : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSize = 10;
    static constexpr qreal kRim = 1.5;

    explicit GlowDot(QWidget* parent = nullptr);

    AppAnimation* animation() const;
    // The glow of the animation value `t` in the brand colour `brand`.
    static BoxShadow glowFor(const QColor& brand, double t);
    BoxShadow glow() const;

    QSize sizeHint() const override { return QSize(kSize, kSize); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshGlow();

    AlwaysOnPulse* m_pulse;
    BoxShadowEffect* m_effect;
};
