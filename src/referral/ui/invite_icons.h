#pragma once

#include "core/ui/kit/app_icons.h"

// The glyphs of the invite elements (Material Icons codepoints).
struct InviteIcons {
    static constexpr AppIcon wallet{0xe850};
    static constexpr AppIcon qrCode{0xef6b};
    static constexpr AppIcon copy{0xe14d};
    static constexpr AppIcon share{0xe80d};
    static constexpr AppIcon payments{0xef63};
    static constexpr AppIcon timeline{0xe922};
    static constexpr AppIcon giftCard{0xe8f6};
};
