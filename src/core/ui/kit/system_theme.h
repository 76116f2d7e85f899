#pragma once

#include "core/theme_mode.h"
#include "core/ui/kit/app_theme.h"

// The brightness the system's own palette has (Qt 6.4 names no colour scheme).
AppBrightness systemBrightness();
// The built-in theme for a theme mode; `system` follows systemBrightness().
AppTheme appThemeFor(ThemeMode mode);
