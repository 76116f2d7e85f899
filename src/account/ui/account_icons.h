#pragma once

#include "core/ui/kit/app_icons.h"

// The glyphs of the sign-in and device screens, by the names of the icon
// font's codepoint list.
struct AccountIcons {
    static constexpr AppIcon android{0xe859};
    static constexpr AppIcon arrowBack{0xe5c4};
    static constexpr AppIcon bolt{0xea0b};
    static constexpr AppIcon cardGiftcard{0xe8f6};
    static constexpr AppIcon chevronRight{0xe5cc};
    static constexpr AppIcon contentCopy{0xe14d};
    static constexpr AppIcon copyAll{0xe14d};
    static constexpr AppIcon desktopWindows{0xe30c};
    static constexpr AppIcon devices{0xe1b1};
    static constexpr AppIcon laptopMac{0xe31e};
    static constexpr AppIcon mailOutline{0xe0e1};
    static constexpr AppIcon lockOutline{0xe899};
    static constexpr AppIcon publicGlobe{0xe80b};
    static constexpr AppIcon radioChecked{0xe837};
    static constexpr AppIcon radioUnchecked{0xe836};
    static constexpr AppIcon shield{0xe9e0};
    static constexpr AppIcon terminal{0xeb8e};
    static constexpr AppIcon verified{0xef76};
    static constexpr AppIcon verifiedUser{0xe8e8};
    static constexpr AppIcon visibility{0xe8f4};
    static constexpr AppIcon visibilityOff{0xe8f5};
    static constexpr AppIcon warningAmber{0xf083};
};
