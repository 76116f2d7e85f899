/*
 * Maps the connection status to what the connect button and the status line below it show:
 * translation keys, colours, icon and border. Everything here is computed from the arguments
 * alone, with no state kept between calls. The button's style is built in steps that depend on
 * each other: the status first picks the gradient, and only then is an ink chosen that reads on
 * it. The status line has its own key and colour functions, so its wording can differ from the
 * button's for the same status.
 */
#include "connection/ui/connect_button_styles.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"

#include <algorithm>

namespace {
// The filled faces draw their icon and label in white, or in this dark ink
// where white would not read on them (the green face, the red error face,
// the light disconnecting face of the dark theme).
const QColor kDarkInk(0x0B, 0x08, 0x08);
constexpr double kMinContrast = 4.5;

// White when it meets 4.5 : 1 on the whole face, from its top colour to
// its bottom one (taken over the page, as a translucent face shows),
// else whichever of white and the dark ink contrasts more.
QColor inkFor(const ConnectButtonStyle& style, const QColor& page) {
    const QColor top = alphaBlend(style.gradientStart, page);
    const QColor bottom = alphaBlend(style.gradientEnd, page);
    // An ink counts by its weaker end: one with 7 : 1 at the top and 4 : 1 at the bottom scores 4
    // and misses the limit of 4.5.
    auto worst = [&](const QColor& ink) { return std::min(contrastRatio(ink, top), contrastRatio(ink, bottom)); };
    const QColor white(Qt::white);
    if (worst(white) >= kMinContrast) return white;
    // Neither ink has to reach the limit here; a tie goes to white.
    return worst(kDarkInk) > worst(white) ? kDarkInk : white;
}
}  // namespace

QColor connectedGreen() {
    return QColor(0x3D, 0xBE, 0x7B);
}

QColor lightened(const QColor& color, double amount) {
    // Each channel goes the fraction `amount` of its way to 1: at 0.10 the connected green's red
    // channel rises from 61 to about 80 of 255. An amount of 0 changes nothing, 1 gives white.
    auto toWhite = [amount](float channel) { return channel + (1.0f - channel) * static_cast<float>(amount); };
    QColor result;
    result.setRgbF(toWhite(color.redF()), toWhite(color.greenF()), toWhite(color.blueF()), color.alphaF());
    return result;
}

QString connectButtonLabelKey(VpnStatus status, bool cancellable) {
    switch (status) {
        case VpnStatus::disconnected:
            return QStringLiteral("connect.status.idle");
        case VpnStatus::connecting:
            return cancellable ? QStringLiteral("connect.button.cancel") : QStringLiteral("connect.button.connecting");
        case VpnStatus::connected:
            return QStringLiteral("connect.button.connected");
        case VpnStatus::disconnecting:
            return QStringLiteral("connect.button.disconnecting");
        case VpnStatus::error:
            return QStringLiteral("connect.button.retry");
    }
    // Reached only by a value outside the enumerators, which then reads as idle.
    return QStringLiteral("connect.status.idle");
}

ConnectButtonStyle connectButtonStyleFor(VpnStatus status, bool cancellable, const AppPalette& palette) {
    ConnectButtonStyle style;
    style.label = appText(connectButtonLabelKey(status, cancellable));
    // No border unless a case sets one; only the disconnected face does.
    style.haloWidth = 0;
    style.borderColour = Qt::transparent;
    // The filled faces share one scheme: the plain base colour at the bottom, its lightened form
    // at the top, and one colour for both rings and glow.
    auto filled = [&style](const QColor& base, double lift, const QColor& ring) {
        style.gradientStart = lightened(base, lift);
        style.gradientEnd = base;
        style.ringColour = ring;
        style.glowColour = ring;
    };
    switch (status) {
        case VpnStatus::disconnected:
            style.gradientStart = palette.surface;
            style.gradientEnd = palette.surfaceVariant;
            style.ringColour = palette.textSecondary;
            style.glowColour = palette.brand;
            style.iconColour = palette.textPrimary;
            style.icon = AppIcons::powerSettingsNew;
            style.haloWidth = 1.2;
            style.borderColour = palette.brandTint;
            break;
        case VpnStatus::connecting:
            filled(palette.brand, 0.08, palette.brand);
            style.icon = AppIcons::sync;
            break;
        case VpnStatus::connected:
            filled(connectedGreen(), 0.10, connectedGreen());
            style.icon = AppIcons::shield;
            break;
        case VpnStatus::disconnecting:
            filled(palette.textSecondary, 0.05, palette.textSecondary);
            style.icon = AppIcons::syncDisabled;
            break;
        case VpnStatus::error:
            filled(palette.error, 0.08, palette.error);
            style.icon = AppIcons::refresh;
            break;
    }
    // Must follow the switch, because the ink is measured against the gradient set there. The
    // disconnected face keeps the palette's text colour.
    if (status != VpnStatus::disconnected) style.iconColour = inkFor(style, palette.background);
    return style;
}

QString connectStatusLabel(VpnStatus status, bool busy) {
    // The preflight wins over every status, so the line's text may change while its colour, which
    // ignores `busy`, stays.
    if (busy) return QStringLiteral("connect.preflight");
    switch (status) {
        case VpnStatus::disconnected:
            return QStringLiteral("connect.status.disconnected");
        case VpnStatus::connecting:
            return QStringLiteral("connect.status.connecting");
        case VpnStatus::connected:
            return QStringLiteral("connect.status.connected");
        case VpnStatus::disconnecting:
            return QStringLiteral("connect.status.disconnecting");
        case VpnStatus::error:
            return QStringLiteral("connect.status.error");
    }
    return QStringLiteral("connect.status.disconnected");
}

QColor connectStatusColor(VpnStatus status, const AppPalette& palette) {
    switch (status) {
        case VpnStatus::connected:
            return connectedGreen();
        case VpnStatus::connecting:
            return palette.brand;
        case VpnStatus::error:
            return palette.error;
        case VpnStatus::disconnected:
        case VpnStatus::disconnecting:
            break;
    }
    return palette.textSecondary;
}
