#pragma once

#include <QString>

#include "core/app_translations.h"

// The client's text for a translation key, as the screens under test show it.
inline QString text(const char* key) {
    return appText(QString::fromLatin1(key));
}
