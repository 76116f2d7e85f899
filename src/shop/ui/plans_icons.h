/*
 * Gives names to icon codepoints as compile-time constants, so that drawing code can pass an
 * AppIcon without repeating raw numbers. The struct holds no state and needs no instance. The
 * values lie in Unicode's private use area, so they mean something only together with the icon
 * font they were taken from.
 */
#pragma once

#include "core/ui/kit/app_icons.h"

// Glyphs of the Material Design icon font that the plans tab, its cards and
// the redeem dialogs draw (codepoints of the font's list; the regular glyph
// stands in where a rounded one is meant).
struct PlansIcons {
    // Entries are sorted by name and not by value. Being static constexpr, they are implicitly
    // inline, so a new one needs no definition in a source file.
    static constexpr AppIcon accountBalanceWallet{0xe850};
    static constexpr AppIcon allInclusive{0xeb3d};
    static constexpr AppIcon autoAwesome{0xe65f};
    static constexpr AppIcon autorenew{0xe863};
    static constexpr AppIcon barChart{0xe26b};
    static constexpr AppIcon bolt{0xea0b};
    static constexpr AppIcon cardGiftcard{0xe8f6};
    static constexpr AppIcon checkCircleOutline{0xe92d};
    static constexpr AppIcon confirmationNumber{0xe638};
    static constexpr AppIcon dataUsage{0xe1af};
    static constexpr AppIcon devices{0xe1b1};
    static constexpr AppIcon devicesOther{0xe337};
    static constexpr AppIcon diamond{0xead5};
    static constexpr AppIcon emojiEvents{0xea23};
    static constexpr AppIcon eventBusy{0xe615};
    static constexpr AppIcon fingerprint{0xe90d};
    static constexpr AppIcon flashOn{0xe3e7};
    static constexpr AppIcon headsetMic{0xe311};
    static constexpr AppIcon hub{0xe9f4};
    static constexpr AppIcon info{0xe88e};
    static constexpr AppIcon localFireDepartment{0xef55};
    static constexpr AppIcon localOffer{0xe54e};
    static constexpr AppIcon localShipping{0xe558};
    static constexpr AppIcon militaryTech{0xea3f};
    static constexpr AppIcon percent{0xeb58};
    static constexpr AppIcon rocketLaunch{0xeb9b};
    static constexpr AppIcon router{0xe328};
    static constexpr AppIcon savings{0xe2eb};
    static constexpr AppIcon schedule{0xe8b5};
    static constexpr AppIcon speed{0xe9e4};
    // Differs from the next entry by one letter in the name but draws another codepoint, so check
    // which of the two is meant.
    static constexpr AppIcon star{0xe838};
    static constexpr AppIcon stars{0xe8d0};
    static constexpr AppIcon storage{0xe1db};
    static constexpr AppIcon supportAgent{0xf0e2};
    static constexpr AppIcon tune{0xe429};
    static constexpr AppIcon verifiedUser{0xe8e8};
    static constexpr AppIcon vpnLock{0xe62f};
    static constexpr AppIcon waterDrop{0xe798};
};
