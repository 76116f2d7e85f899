#pragma once

#include "shop/subscription_facts.h"

#include <QColor>

struct AppPalette;

// The palette role a part of a subscription card is drawn in; resolved at
// paint time, so a card follows the window's theme.
enum class CardTone { brand, amber, error, textPrimary, textSecondary };

QColor toneColour(const AppPalette& palette, CardTone tone);
CardTone toneOf(TrafficTone tone);
