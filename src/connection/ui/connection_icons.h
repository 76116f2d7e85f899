#pragma once

#include "core/ui/kit/app_icons.h"

// Glyphs of the Material Design icon font that the connection's home
// elements draw beyond the kit's own set (codepoints of the font's list).
struct ConnectionIcons {
    static constexpr AppIcon autoAwesome{0xe65f};
    static constexpr AppIcon vpnLock{0xe62f};
    static constexpr AppIcon bolt{0xea0b};
    static constexpr AppIcon settingsEthernet{0xe8be};
    static constexpr AppIcon arrowDropDown{0xe5c5};
    static constexpr AppIcon lan{0xeb2f};
    static constexpr AppIcon contentCopy{0xe14d};
    static constexpr AppIcon warningAmber{0xf083};
};
