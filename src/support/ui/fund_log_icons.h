/*
 * Gives names to the AppIcon constants used by the money log rows and the empty states of the
 * logs; being constexpr, they can fill the type tables in fund_log_rows.cpp at compile time.
 */
#pragma once

#include "core/ui/kit/app_icons.h"

// The icons of the log and server status screens.
struct FundLogIcons {
    static constexpr AppIcon wallet{0xe850};
    static constexpr AppIcon handshake{0xebcb};
    static constexpr AppIcon chart{0xe26b};
    // swapArrows, undo, adminShield and receipt each serve both the balance and the commission
    // table, so a change shows in both logs.
    static constexpr AppIcon swapArrows{0xea18};
    static constexpr AppIcon giftCard{0xe8f6};
    static constexpr AppIcon shoppingBag{0xf1cc};
    static constexpr AppIcon undo{0xe166};
    static constexpr AppIcon renew{0xe863};
    static constexpr AppIcon adminShield{0xef3d};
    static constexpr AppIcon moveDown{0xeb61};
    static constexpr AppIcon receipt{0xe8b0};
    static constexpr AppIcon payments{0xef63};
    static constexpr AppIcon bank{0xe84f};
    static constexpr AppIcon tune{0xe429};
    static constexpr AppIcon arrowUp{0xe5d8};
    static constexpr AppIcon arrowDown{0xe5db};
    static constexpr AppIcon expandMore{0xe5cf};
    static constexpr AppIcon heartMonitor{0xeaa2};
    static constexpr AppIcon chevronRight{0xe5cc};
    static constexpr AppIcon globe{0xe80b};
};
