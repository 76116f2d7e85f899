#pragma once

#include "core/ui/kit/app_icons.h"

// The glyphs of the notice screens (Material Design icon font codepoints).
struct NoticeIcons {
    static constexpr AppIcon campaign{0xef49};
    static constexpr AppIcon doneAll{0xe877};
    static constexpr AppIcon chevronLeft{0xe5cb};
    static constexpr AppIcon chevronRight{0xe5cc};
};
