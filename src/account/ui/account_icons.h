/*
 * Gives glyph code points readable names as compile-time constants, so that the screens write
 * AccountIcons::devices instead of a number. No object is needed: the members are static, and each
 * value is passed on as an AppIcon, for example to AppIcons::paint or to a notice box. The code
 * points lie in Unicode's private use area, so they mean something only together with the icon
 * font; with another font the same numbers may show other glyphs or none.
 */
#pragma once

#include "core/ui/kit/app_icons.h"

// The glyphs of the sign-in, device and profile screens, by the names of the icon
// font's codepoint list.
struct AccountIcons {
    static constexpr AppIcon android{0xe859};
    static constexpr AppIcon arrowBack{0xe5c4};
    static constexpr AppIcon bolt{0xea0b};
    static constexpr AppIcon cardGiftcard{0xe8f6};
    static constexpr AppIcon chevronRight{0xe5cc};
    static constexpr AppIcon contentCopy{0xe14d};
    // Same code point as contentCopy, so both names draw one glyph; a change to one does not carry
    // over to the other.
    static constexpr AppIcon copyAll{0xe14d};
    static constexpr AppIcon desktopWindows{0xe30c};
    static constexpr AppIcon devices{0xe1b1};
    static constexpr AppIcon laptopMac{0xe31e};
    static constexpr AppIcon mailOutline{0xe0e1};
    static constexpr AppIcon lockOutline{0xe899};
    // The bare word "public" is a C++ keyword and cannot name a member.
    static constexpr AppIcon publicGlobe{0xe80b};
    static constexpr AppIcon radioChecked{0xe837};
    static constexpr AppIcon radioUnchecked{0xe836};
    static constexpr AppIcon shield{0xe9e0};
    static constexpr AppIcon terminal{0xeb8e};
    static constexpr AppIcon verified{0xef76};
    static constexpr AppIcon verifiedUser{0xe8e8};
    static constexpr AppIcon visibility{0xe8f4};
    static constexpr AppIcon visibilityOff{0xe8f5};
    static constexpr AppIcon warningAmber{0xf083};
    // Device rows' menu.
    static constexpr AppIcon moreVert{0xe5d4};
    static constexpr AppIcon edit{0xe3c9};
    static constexpr AppIcon logout{0xe9ba};
    static constexpr AppIcon deleteOutline{0xe92e};
    // Profile.
    static constexpr AppIcon savings{0xe2eb};
    static constexpr AppIcon handshake{0xebcb};
    static constexpr AppIcon add{0xe145};
    static constexpr AppIcon tune{0xe429};
    static constexpr AppIcon language{0xe894};
    static constexpr AppIcon powerSettingsNew{0xe8ac};
    static constexpr AppIcon headsetMic{0xe311};
    static constexpr AppIcon description{0xe873};
    static constexpr AppIcon privacyTip{0xf0dc};
    static constexpr AppIcon groupAdd{0xe7f0};
    static constexpr AppIcon receiptLong{0xef6e};
    static constexpr AppIcon localOffer{0xe54e};
    static constexpr AppIcon history{0xe889};
    static constexpr AppIcon supportAgent{0xf0e2};
    static constexpr AppIcon dataUsage{0xe1af};
    static constexpr AppIcon manageAccounts{0xf02e};
    static constexpr AppIcon password{0xf042};
    static constexpr AppIcon markChatUnread{0xf189};
    static constexpr AppIcon workspacePremium{0xe7af};
    // Account settings, password and two-factor pages.
    static constexpr AppIcon lockReset{0xeade};
    static constexpr AppIcon autorenew{0xe863};
    static constexpr AppIcon alarm{0xe855};
    static constexpr AppIcon speed{0xe9e4};
    static constexpr AppIcon linkOff{0xe16f};
    // The bare word "delete" is a C++ keyword too, hence the longer name.
    static constexpr AppIcon deleteIcon{0xe872};
    static constexpr AppIcon deleteForever{0xe92b};
    static constexpr AppIcon warning{0xe002};
    static constexpr AppIcon info{0xe88e};
};
