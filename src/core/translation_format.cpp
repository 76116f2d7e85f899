/*
 * Turns a table's text into the shown text in two passes: count forms are resolved first, then
 * AppTranslations::substitute fills the placeholders. No form is looked for after the second pass,
 * which is what keeps inserted values from being read as forms. The parser works on views into the
 * source text, and a brace that opens no well-made form is copied through, so it reaches the
 * second pass unchanged.
 */
#include "core/translation_format.h"

#include <QList>

#include <optional>
#include <utility>

namespace {

bool isWordChar(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

qsizetype skipSpaces(QStringView text, qsizetype i) {
    while (i < text.size() && text[i].isSpace()) ++i;
    return i;
}

// The word (letters, digits, "_") that starts at `i`; empty when none does.
QStringView wordAt(QStringView text, qsizetype i) {
    qsizetype end = i;
    while (end < text.size() && isWordChar(text[end])) ++end;
    return text.mid(i, end - i);
}

// The brace that closes the one at `open`, or -1.
qsizetype closingBrace(QStringView text, qsizetype open) {
    // `open` must be the index of a "{". For "{a {b} c}" the depth runs 1, 2, 1, 0 and the last
    // brace is returned.
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        if (text[i] == u'{') {
            ++depth;
        } else if (text[i] == u'}' && --depth == 0) {
            return i;
        }
    }
    return -1;
}

// A count form read from the brace at `open`.
struct CountForm {
    // The names and branches are views into the text given to countFormAt, so a form must not
    // outlive that text.
    QStringView name;
    QList<std::pair<QStringView, QStringView>> branches;
    // Just past the form's closing brace.
    qsizetype end = 0;
};

// Gives up at the first thing that does not fit, and the caller then treats the brace as plain
// text. Category names are not checked here: an unknown one is kept and simply never chosen.
std::optional<CountForm> countFormAt(QStringView text, qsizetype open) {
    CountForm form;
    qsizetype i = skipSpaces(text, open + 1);
    form.name = wordAt(text, i);
    if (form.name.isEmpty()) return std::nullopt;
    i = skipSpaces(text, i + form.name.size());
    if (i >= text.size() || text[i] != u',') return std::nullopt;
    i = skipSpaces(text, i + 1);
    const QStringView kind = wordAt(text, i);
    if (kind != u"plural") return std::nullopt;
    i = skipSpaces(text, i + kind.size());
    if (i >= text.size() || text[i] != u',') return std::nullopt;
    ++i;
    for (;;) {
        i = skipSpaces(text, i);
        if (i >= text.size()) return std::nullopt;
        if (text[i] == u'}') {
            // A form needs at least one branch, so "{n, plural, }" is rejected.
            if (form.branches.isEmpty()) return std::nullopt;
            form.end = i + 1;
            return form;
        }
        const QStringView category = wordAt(text, i);
        if (category.isEmpty()) return std::nullopt;
        i = skipSpaces(text, i + category.size());
        if (i >= text.size() || text[i] != u'{') return std::nullopt;
        // Counting nested braces keeps a branch that holds placeholders or further forms in one
        // piece.
        const qsizetype close = closingBrace(text, i);
        if (close < 0) return std::nullopt;
        form.branches.append({category, text.mid(i + 1, close - i - 1)});
        i = close + 1;
    }
}

QString resolveCountForms(QStringView text, const TranslationParams& params, QStringView localeTag) {
    if (!text.contains(u'{')) return text.toString();
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(u'{', i);
        if (open < 0) {
            result += text.mid(i);
            break;
        }
        result += text.mid(i, open - i);
        const std::optional<CountForm> form = countFormAt(text, open);
        if (!form) {
            // Only the brace is copied and the scan goes on right behind it, so a form inside
            // other braces, as in "{x {n, plural, other {y}}}", is still found.
            result += u'{';
            i = open + 1;
            continue;
        }
        const auto count = params.constFind(form->name.toString());
        const bool one = count != params.cend() && pluralCategory(localeTag, *count) == PluralCategory::one;
        const QStringView wanted = one ? QStringView(u"one") : QStringView(u"other");
        for (const auto& [category, branch] : form->branches) {
            if (category != wanted) continue;
            // The first branch of the wanted category wins, and its own forms are resolved with
            // the same parameters.
            result += resolveCountForms(branch, params, localeTag);
            break;
        }
        i = form->end;
    }
    return result;
}

}  // namespace

PluralCategory pluralCategory(QStringView localeTag, QStringView count) {
    const qsizetype separator = localeTag.indexOf(u'_');
    const QStringView language = separator < 0 ? localeTag : localeTag.left(separator);
    if (language != u"en") return PluralCategory::other;
    QStringView digits = count.trimmed();
    // One leading sign is dropped, the typographic minus included. The rest is compared as text,
    // so "+1" is `one` while "01" and "1.0" are `other`.
    if (digits.startsWith(u'-') || digits.startsWith(u'+') || digits.startsWith(u'\u2212')) digits = digits.mid(1);
    return digits == u"1" ? PluralCategory::one : PluralCategory::other;
}

QString formatTranslation(const QString& text, const TranslationParams& params, QStringView localeTag) {
    // Most texts hold no form: they are passed on as they are, not copied.
    if (!text.contains(u'{')) return AppTranslations::substitute(text, params);
    return AppTranslations::substitute(resolveCountForms(text, params, localeTag), params);
}
