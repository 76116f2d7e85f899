/*
 * Compile-time constants that give readable names to icon codepoints, so that a widget passes an
 * AppIcon to a button or a paint call without spelling out the number. The settings page frame
 * takes its back arrow from here, and the navigation and choice rows take their chevrons.
 */
#pragma once

#include "core/ui/kit/app_icons.h"

// The glyphs of the VPN settings screens, by the names of the icon font's
// codepoint list.
struct SettingsIcons {
    static constexpr AppIcon add{0xe145};
    static constexpr AppIcon apps{0xe5c3};
    static constexpr AppIcon arrowBack{0xe5c4};
    static constexpr AppIcon block{0xe14b};
    static constexpr AppIcon build{0xe869};
    // Must stay a glyph that points right: SettingsNavRow mirrors it itself in right-to-left
    // layouts.
    static constexpr AppIcon chevronRight{0xe5cc};
    static constexpr AppIcon cleaningServices{0xf0ff};
    static constexpr AppIcon clearAll{0xe0b8};
    static constexpr AppIcon deleteOutline{0xe92e};
    static constexpr AppIcon doneAll{0xe877};
    static constexpr AppIcon filterList{0xe152};
    static constexpr AppIcon hub{0xe9f4};
    static constexpr AppIcon lan{0xeb2f};
    static constexpr AppIcon playlistAdd{0xe03b};
    static constexpr AppIcon playlistRemove{0xeb80};
    static constexpr AppIcon route{0xeacd};
    static constexpr AppIcon restartAlt{0xf053};
    static constexpr AppIcon search{0xe8b6};
    static constexpr AppIcon settingsBackupRestore{0xe8ba};
    static constexpr AppIcon settingsEthernet{0xe8be};
    static constexpr AppIcon tipsAndUpdates{0xe79a};
    static constexpr AppIcon tune{0xe429};
    static constexpr AppIcon unfoldMore{0xe5d7};
    static constexpr AppIcon warningAmber{0xf083};
    static constexpr AppIcon widgets{0xe1bd};
};
