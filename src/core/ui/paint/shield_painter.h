#pragma once

#include <QLinearGradient>
#include <QPainterPath>
#include <QSizeF>

class QPainter;

// The shield emblem of the onboarding start page: a gradient border with a
// blurred glow that shows only outside the shield, over a faint brand fill.
class ShieldPainter {
public:
    static constexpr double kGlowSigma = 5;
    // How far beyond the canvas the glow may reach.
    static constexpr qreal kGlowReach = 20;

    // `glow` 0 … 1, usually an eased repeating animation.
    ShieldPainter(bool dark, double glow) : m_dark(dark), m_glow(glow) {}

    static QPainterPath outline(const QSizeF& size);
    // #D88759, #C43945, #693682 at 0, 0.5 and 1, top-left to bottom-right.
    static QLinearGradient gradient(const QSizeF& size);
    qreal glowWidth() const { return 3 * m_glow + 2; }
    qreal borderWidth() const { return 0.5 * m_glow + 2; }
    // The brand fill's opacity: 4 % when dark, 2 % when light.
    double fillOpacity() const { return m_dark ? 0.04 : 0.02; }

    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const ShieldPainter& old) const { return old.m_glow != m_glow || old.m_dark != m_dark; }

private:
    bool m_dark;
    double m_glow;
};
