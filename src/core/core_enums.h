/*
 * Declares the enums the client shares, each through VESK_ENUM with its type name as text; the
 * distribution table builds on AppPlatform and UpdateStrategy.
 */
#pragma once

#include "core/enum_text.h"

VESK_ENUM(AppFlavor, "AppFlavor", prod);
VESK_ENUM(AppPlatform, "AppPlatform", ios, macos, android, linux, windows);
VESK_ENUM(UpdateStrategy, "UpdateStrategy", appstore, playstore, downloadAndRun);
VESK_ENUM(DetectedRegion, "DetectedRegion", cn, global);
VESK_ENUM(LocaleMode, "LocaleMode", system, zhCN, zhTW, enUS, jaJP, koKR);
VESK_ENUM(PageState, "PageState", idle, loading, loaded, error);
VESK_ENUM(AppToastType, "AppToastType", success, error, warning, info);
