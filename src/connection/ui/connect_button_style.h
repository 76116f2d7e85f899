#pragma once

#include "core/ui/kit/app_icons.h"

#include <QColor>
#include <QString>

// How the connect button looks in one status (the home screen's connect
// button chooses one per status): the face's vertical gradient, the ring and
// glow colours of the rings around it, the icon and its colour, the label
// (translated when the style is made), and an optional halo border.
struct ConnectButtonStyle {
    QColor gradientStart;
    QColor gradientEnd;
    QColor ringColour;
    // Only the ring painter uses it.
    QColor glowColour;
    QColor iconColour;
    AppIcon icon;
    QString label;
    // 0: no border.
    qreal haloWidth = 0;
    QColor borderColour;

    bool operator==(const ConnectButtonStyle& other) const = default;
};
