#pragma once

#include <QColor>
#include <QGradientStops>
#include <QLinearGradient>
#include <QRectF>

class QWidget;

// The colour a fraction `t` of the way from `a` to `b`, every channel
// (alpha too) moved in floating point.
QColor mixColors(const QColor& a, const QColor& b, double t);

// The colours every screen takes, in a light and a dark variant. Widgets
// read the palette of their window with of(); they never hard-code one.
struct AppPalette {
    QColor brand;
    QColor accent;
    QColor purple;
    QColor amber;
    QColor error;
    QColor success;
    QColor background;
    QColor surface;
    QColor surfaceVariant;
    QColor brandTint;
    QColor textPrimary;
    QColor textSecondary;
    // accent → brand → purple at 0, 0.48 and 1; the same in both variants.
    QGradientStops brandGradientStops;

    static const AppPalette& light();
    static const AppPalette& dark();
    static QGradientStops defaultBrandGradientStops();

    // The palette of the widget's theme; the light one when it carries none.
    static AppPalette of(const QWidget* widget);

    // Each colour moved channel by channel (alpha too) from this palette
    // (t = 0) to `other` (t = 1); the gradient stays the built-in one.
    AppPalette lerp(const AppPalette& other, double t) const;

    // The brand gradient over `box`, from its top-left to its bottom-right
    // corner, clamped at both ends.
    QLinearGradient brandGradient(const QRectF& box) const;

    bool operator==(const AppPalette& other) const = default;
};

// `color` with its alpha multiplied by `opacity` (0 … 1).
QColor withOpacity(const QColor& color, double opacity);
// `top` at its own alpha composited over the opaque `bottom`, as one opaque colour.
QColor alphaBlend(const QColor& top, const QColor& bottom);
// The relative luminance of an opaque colour (alpha ignored), 0 … 1.
double relativeLuminance(const QColor& color);
// The contrast ratio of two opaque colours, 1 … 21 (text wants 4.5 or more).
double contrastRatio(const QColor& a, const QColor& b);
