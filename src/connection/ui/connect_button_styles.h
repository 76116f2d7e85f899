#pragma once

#include "connection/connection_enums.h"
#include "connection/ui/connect_button_style.h"

#include <QColor>
#include <QString>

struct AppPalette;

// The fixed green of a running connection (the face, its rings and the
// status line); not the palette's success colour.
QColor connectedGreen();
// `color` moved towards white by the fraction `amount` (alpha kept).
QColor lightened(const QColor& color, double amount);

// The translation key of the connect button's face label.
QString connectButtonLabelKey(VpnStatus status, bool cancellable);
// The connect button's look in one status (its label translated now).
ConnectButtonStyle connectButtonStyleFor(VpnStatus status, bool cancellable, const AppPalette& palette);

// The status line under the button: its translation key ("connect.preflight"
// while the connect action's preflight runs) and its colour.
QString connectStatusLabel(VpnStatus status, bool busy);
QColor connectStatusColor(VpnStatus status, const AppPalette& palette);
