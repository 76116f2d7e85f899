#pragma once

#include "core/ui/kit/app_icons.h"

// Glyphs of the Material Design icon font that the shop's screens and the
// home subscription cards draw beyond the kit's own set (codepoints of the
// font's list).
struct ShopIcons {
    static constexpr AppIcon autorenew{0xe863};
    static constexpr AppIcon cardGiftcard{0xe8f6};
    static constexpr AppIcon chevronRight{0xe5cc};
    static constexpr AppIcon dataUsage{0xe1af};
    static constexpr AppIcon event{0xe878};
    static constexpr AppIcon localOffer{0xe54e};
    static constexpr AppIcon schedule{0xe8b5};
    static constexpr AppIcon accountBalanceWallet{0xe850};
    static constexpr AppIcon receiptLong{0xef6e};
    static constexpr AppIcon restartAlt{0xf053};
    static constexpr AppIcon subscriptions{0xe064};
    static constexpr AppIcon warningAmber{0xf083};
    static constexpr AppIcon skipNext{0xe044};
    static constexpr AppIcon shoppingCart{0xe8cc};
    static constexpr AppIcon payments{0xef63};
    static constexpr AppIcon cancel{0xe5c9};
    static constexpr AppIcon contentCopy{0xe14d};
    static constexpr AppIcon trendingUp{0xe8e5};
    static constexpr AppIcon redeem{0xe8b1};
};
