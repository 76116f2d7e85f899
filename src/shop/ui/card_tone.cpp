/*
 * Maps card tones to palette colours and traffic tones to card tones. A new enumerator needs its
 * own case in the matching switch, else it falls through to the return after it.
 */
#include "shop/ui/card_tone.h"

#include "core/ui/kit/app_palette.h"

QColor toneColour(const AppPalette& palette, CardTone tone) {
    switch (tone) {
        case CardTone::brand:
            return palette.brand;
        case CardTone::amber:
            return palette.amber;
        case CardTone::error:
            return palette.error;
        case CardTone::textPrimary:
            return palette.textPrimary;
        case CardTone::textSecondary:
            return palette.textSecondary;
    }
    // Reached only by a value outside the cases above.
    return palette.textPrimary;
}

CardTone toneOf(TrafficTone tone) {
    switch (tone) {
        case TrafficTone::brand:
            return CardTone::brand;
        case TrafficTone::amber:
            return CardTone::amber;
        case TrafficTone::error:
            return CardTone::error;
    }
    return CardTone::brand;
}
