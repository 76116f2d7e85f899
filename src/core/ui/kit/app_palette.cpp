/*
 * Holds the two built-in colour sets and the arithmetic done on colours. light() and dark() hand
 * out shared constants, of() picks the set for a widget through its theme, and lerp() builds an
 * in-between set channel by channel. The free functions change opacity, flatten a translucent
 * colour onto a background and measure contrast, which rests on relativeLuminance().
 */
#include "core/ui/kit/app_palette.h"

#include "core/ui/kit/app_theme.h"

#include <algorithm>
#include <cmath>

namespace {
// QColor's QRgb constructor ignores the alpha byte, so six-digit values work here and the alpha
// has to be set separately.
QColor rgba(QRgb rgb, int alpha = 0xFF) {
    QColor color(rgb);
    color.setAlpha(alpha);
    return color;
}

// From 10 to 20 at t = 0.37 gives 13.7 and so 13. The ends are exact, and the clamp keeps a t
// outside 0 … 1 from producing an invalid channel.
int lerpChannel(int a, int b, double t) {
    // Truncated toward zero, then clamped.
    return std::clamp(static_cast<int>(a + (b - a) * t), 0, 255);
}

QColor lerpColor(const QColor& a, const QColor& b, double t) {
    return QColor(lerpChannel(a.red(), b.red(), t), lerpChannel(a.green(), b.green(), t),
                  lerpChannel(a.blue(), b.blue(), t), lerpChannel(a.alpha(), b.alpha(), t));
}
}  // namespace

// Unlike lerpColor() this doesn't cut channels to whole 8-bit steps, and it doesn't clamp t.
QColor mixColors(const QColor& a, const QColor& b, double t) {
    auto channel = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
    QColor result;
    result.setRgbF(channel(a.redF(), b.redF()), channel(a.greenF(), b.greenF()), channel(a.blueF(), b.blueF()),
                   channel(a.alphaF(), b.alphaF()));
    return result;
}

QGradientStops AppPalette::defaultBrandGradientStops() {
    return {{0.0, QColor(0xD8, 0x87, 0x59)}, {0.48, QColor(0xC4, 0x39, 0x45)}, {1.0, QColor(0x69, 0x36, 0x82)}};
}

const AppPalette& AppPalette::light() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const AppPalette palette{
        .brand = rgba(0xC43945),
        .accent = rgba(0xD88759),
        .purple = rgba(0x693682),
        .amber = rgba(0xE0A34B),
        .error = rgba(0xD9475A),
        .success = rgba(0x4CA873),
        .background = rgba(0xFBF7F2),
        .surface = rgba(0xFFFFFF),
        .surfaceVariant = rgba(0xF4EEE6),
        .brandTint = rgba(0xC43945, 0x1F),
        .textPrimary = rgba(0x1B1414),
        .textSecondary = rgba(0x6B5F5F),
        .brandGradientStops = defaultBrandGradientStops(),
    };
    return palette;
}

const AppPalette& AppPalette::dark() {
    static const AppPalette palette{
        .brand = rgba(0xC43945),
        .accent = rgba(0xD88759),
        .purple = rgba(0x693682),
        .amber = rgba(0xE0A34B),
        .error = rgba(0xD9475A),
        .success = rgba(0x4CA873),
        .background = rgba(0x07080B),
        .surface = rgba(0x121320),
        .surfaceVariant = rgba(0x1A1B27),
        .brandTint = rgba(0xC43945, 0x21),
        .textPrimary = rgba(0xF5F1EE),
        // The primary text's own hue at 62 %, not a separate grey.
        .textSecondary = rgba(0xF5F1EE, 0x9E),
        .brandGradientStops = defaultBrandGradientStops(),
    };
    return palette;
}

AppPalette AppPalette::of(const QWidget* widget) {
    // Returned by value: the caller has a snapshot that doesn't follow a later theme change, so
    // paint code asks again each time.
    return AppTheme::of(widget).palette.value_or(light());
}

AppPalette AppPalette::lerp(const AppPalette& other, double t) const {
    return AppPalette{
        .brand = lerpColor(brand, other.brand, t),
        .accent = lerpColor(accent, other.accent, t),
        .purple = lerpColor(purple, other.purple, t),
        .amber = lerpColor(amber, other.amber, t),
        .error = lerpColor(error, other.error, t),
        .success = lerpColor(success, other.success, t),
        .background = lerpColor(background, other.background, t),
        .surface = lerpColor(surface, other.surface, t),
        .surfaceVariant = lerpColor(surfaceVariant, other.surfaceVariant, t),
        .brandTint = lerpColor(brandTint, other.brandTint, t),
        .textPrimary = lerpColor(textPrimary, other.textPrimary, t),
        .textSecondary = lerpColor(textSecondary, other.textSecondary, t),
        .brandGradientStops = defaultBrandGradientStops(),
    };
}

QLinearGradient AppPalette::brandGradient(const QRectF& box) const {
    // The gradient is fixed to the coordinates of `box`, so it has to be made again when the box
    // moves or changes size.
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setStops(brandGradientStops);
    gradient.setSpread(QGradient::PadSpread);
    return gradient;
}

QColor withOpacity(const QColor& color, double opacity) {
    QColor result = color;
    result.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return result;
}

QColor alphaBlend(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    // A top channel of 100 at alpha 0.2 over 200 gives 20 + 160 = 180; the added 0.5 turns the
    // truncating cast into rounding. The alpha of `bottom` is not read.
    auto channel = [a](int t, int b) { return std::clamp(static_cast<int>(t * a + b * (1 - a) + 0.5), 0, 255); };
    return QColor(channel(top.red(), bottom.red()), channel(top.green(), bottom.green()),
                  channel(top.blue(), bottom.blue()));
}

double relativeLuminance(const QColor& color) {
    // Undoes the sRGB transfer curve, which is a straight line near black and a power curve above
    // it; the weights below apply to linear light only and add up to 1, so white gives 1.
    auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The lighter colour goes on top, so the order of the arguments doesn't matter. White against
    // black gives 1.05 / 0.05 = 21, and the 0.05 keeps the divisor above zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
