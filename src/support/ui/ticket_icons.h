/*
 * Keeps the glyph numbers in one place as compile-time constants, so the ticket widgets pick an
 * icon by name when they paint or build buttons.
 */
#pragma once

#include "core/ui/kit/app_icons.h"

// The glyphs of the ticket screens (Material Icons codepoints).
struct TicketIcons {
    static constexpr AppIcon supportAgent{0xf0e2};
    static constexpr AppIcon add{0xe145};
    static constexpr AppIcon markUnreadChatAlt{0xeb9d};
    static constexpr AppIcon schedule{0xe8b5};
    static constexpr AppIcon arrowForwardIos{0xe5e1};
    static constexpr AppIcon send{0xe163};
    static constexpr AppIcon infoOutline{0xe88f};
    static constexpr AppIcon done{0xe876};
};
