/*
 * Turns a plan's content text into feature items and, for the JSON form, a tagline, a footnote and
 * a highlight flag. parse trims the text and chooses the reader: structured for a JSON object,
 * plain for other text, including text that starts with a brace but does not decode to an object.
 */
#include "shop/plan_features.h"

#include "core/app_format.h"
#include "core/wire_json.h"

#include <QRegularExpression>

namespace {
QString stringOrEmpty(const WireJson& object, const char* key) {
    const WireJson& value = jsonMember(object, key);
    return value.is_string() ? value.get<QString>() : QString();
}

// Strict about the type: a 1 or the string "true" under the key leaves the flag off.
bool isTrue(const WireJson& object, const char* key) {
    const WireJson& value = jsonMember(object, key);
    return value.is_boolean() && value.get<bool>();
}

PlanFeatures structured(const WireJson& object) {
    PlanFeatures features;
    const WireJson& list = jsonMember(object, "features");
    if (list.is_array()) {
        for (const WireJson& element : list) {
            if (element.is_object()) {
                features.items.append(
                    {stringOrEmpty(element, "icon"), stringOrEmpty(element, "text"), isTrue(element, "highlight")});
            } else if (element.is_string()) {
                // A bare string is an item without icon or highlight. Elements that are neither
                // object nor string are skipped.
                features.items.append({QString(), element.get<QString>(), false});
            }
        }
    }
    features.tagline = nonEmptyTextOrNull(jsonMember(object, "tagline"));
    features.footnote = nonEmptyTextOrNull(jsonMember(object, "footnote"));
    features.highlight = isTrue(object, "highlight");
    return features;
}

PlanFeatures plain(const QString& text) {
    // A run of separators splits once, so a CRLF pair or blank lines between phrases add no empty
    // parts.
    static const QRegularExpression separators(QStringLiteral("[\\r\\n;\\x{FF1B}]+"));
    // Anchored at the start, so signs inside the phrase survive: "- 5-device limit" becomes
    // "5-device limit".
    static const QRegularExpression bullets(QStringLiteral("^[\\s\\-\\x{2022}\\x{00B7}*]+"));
    PlanFeatures features;
    for (QString part : text.split(separators)) {
        part = part.remove(bullets).trimmed();
        if (!part.isEmpty()) features.items.append({QString(), part, false});
    }
    return features;
}
}  // namespace

PlanFeatures PlanFeatures::parse(const std::optional<QString>& content) {
    if (!content) return {};
    const QString trimmed = content->trimmed();
    if (trimmed.isEmpty()) return {};
    if (trimmed.startsWith(u'{')) {
        const std::optional<WireJson> decoded = tryParseWire(trimmed.toUtf8());
        if (decoded && decoded->is_object()) return structured(*decoded);
    }
    return plain(trimmed);
}
