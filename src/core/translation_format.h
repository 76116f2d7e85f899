#pragma once

#include "core/app_translations.h"

#include <QString>
#include <QStringView>

// How a table's text becomes the text shown: its count forms chosen, then
// its placeholders filled in.
//
// A count form is "{name, plural, one {…} other {…}}": `name` is the
// parameter it chooses by and each branch is named by a plural category.
// The branch of the category of the parameter's value in the language of
// the text is kept (branches may hold placeholders and forms of their own);
// "other" when the parameter is not given, nothing when the form lacks the
// branch. Any other brace, and a form that is not well made, stays as
// written, and an inserted value is never read as a form.

// The plural categories a count form may name; a language uses some.
enum class PluralCategory { one, other };

// The category of a count in the language of a locale tag ("en_US"):
// English has "one" for a whole 1 written without a fraction ("1", "-1";
// not "1.0") and "other" for every other value; Chinese, Japanese, Korean
// and the languages without a rule here have "other" only.
PluralCategory pluralCategory(QStringView localeTag, QStringView count);

// `text` of the table of `localeTag` with its count forms chosen and its
// placeholders filled in (AppTranslations::substitute).
QString formatTranslation(const QString& text, const TranslationParams& params, QStringView localeTag);
