#pragma once

#include "core/enum_text.h"

// `register` is a keyword; the value still reads "register".
VESK_ENUM(AuthMode, "AuthMode", login, register_, quickRegister, forget);
VESK_ENUM(DeviceAction, "_DeviceAction", rename, kick, logoutCurrent);
