#pragma once

#include "core/enum_text.h"

VESK_ENUM(TrayIcon, "_TrayIcon", idle, partial, active);
