#pragma once

#include "core/enum_text.h"

VESK_ENUM(TrayIcon, "_TrayIcon", idle, partial, active);

// The asset of a tray image state ("assets/icons/tray/tray_idle.png").
inline QString trayIconAsset(TrayIcon icon) {
    return QStringLiteral("assets/icons/tray/tray_") + enumValueName(icon) + QStringLiteral(".png");
}

// The idle and partial images are template images, drawn in the tray's own
// colour; the active one is in full colour.
inline bool trayIconIsTemplate(TrayIcon icon) {
    return icon != TrayIcon::active;
}
