#pragma once

#include "core/ui/kit/app_icons.h"

// Glyphs of the Material Design icon font that the home screen draws beyond
// the kit's own set (codepoints of the font's list); the regular glyph
// stands in where a rounded one is meant.
struct HomeIcons {
    static constexpr AppIcon supportAgent{0xf0e2};
    static constexpr AppIcon notificationsActive{0xe7f7};
    static constexpr AppIcon notificationsNone{0xe7f5};
    static constexpr AppIcon tv{0xe333};
    static constexpr AppIcon confirmationNumber{0xe638};
    static constexpr AppIcon moreHoriz{0xe5d3};
    static constexpr AppIcon chevronRight{0xe5cc};
};
