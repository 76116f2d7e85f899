#pragma once

#include "core/enum_text.h"

// Which of the two palettes the window uses: the one the system is set to,
// or always the light or the dark one.
VESK_ENUM(ThemeMode, "ThemeMode", system, light, dark);
