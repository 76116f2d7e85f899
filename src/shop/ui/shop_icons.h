#pragma once

#include "core/ui/kit/app_icons.h"

// The glyphs of the shop's screens, by the names of the icon font's
// codepoint list.
struct ShopIcons {
    static constexpr AppIcon cardGiftcard{0xe8f6};
    static constexpr AppIcon localOffer{0xe54e};
};
