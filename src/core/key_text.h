#pragma once

#include "core/app_translations.h"

// The translated text of a key written out in the code, for the files that
// look up their own literal keys.
inline QString text(const char* key) {
    return appText(QString::fromLatin1(key));
}

inline QString text(const char* key, const TranslationParams& params) {
    return appText(QString::fromLatin1(key), params);
}
