#pragma once

#include "core/ui/kit/app_icons.h"

// Glyphs of the Material Design icon font that the nodes screens draw
// beyond the kit's own set (codepoints of the font's list).
struct NodesIcons {
    static constexpr AppIcon sort{0xe164};
    static constexpr AppIcon share{0xe80d};
    static constexpr AppIcon emojiEvents{0xea23};
    static constexpr AppIcon tune{0xe429};
    static constexpr AppIcon cloudOff{0xe2c1};
    static constexpr AppIcon bolt{0xea0b};
    static constexpr AppIcon speed{0xe9e4};
    static constexpr AppIcon rocketLaunch{0xeb9b};
    static constexpr AppIcon cellTower{0xebba};
    static constexpr AppIcon chevronRight{0xe5cc};
    static constexpr AppIcon publicOff{0xf1ca};
    static constexpr AppIcon checkBox{0xe834};
    static constexpr AppIcon checkBoxOutlineBlank{0xe835};
    static constexpr AppIcon sentimentDissatisfied{0xe811};
    static constexpr AppIcon warningAmber{0xf083};
    static constexpr AppIcon contentCopy{0xe14d};
    static constexpr AppIcon cancel{0xe5c9};
    static constexpr AppIcon autorenew{0xe863};
};
