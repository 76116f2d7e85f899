#pragma once

#include "core/ui/kit/app_icons.h"

// The upgrade sheet's icons beside the kit's.
struct UpgradeIcons {
    static constexpr AppIcon systemUpdate{0xe62a};
    static constexpr AppIcon chevronRight{0xe5cc};
};
