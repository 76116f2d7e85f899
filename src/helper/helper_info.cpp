/*
 * Holds the embedded property list and looks up a single text value in it with a forward-only XML
 * reader.
 */
#include "helper_info.h"

#include <QXmlStreamReader>

extern const char kHelperInfoPlist[];

const QByteArray& HelperInfo::embedded() {
    // Copied once, up to the first zero byte.
    static const QByteArray plist(kHelperInfoPlist);
    return plist;
}

std::optional<QString> HelperInfo::stringValue(const QByteArray& plist, const QString& key) {
    QXmlStreamReader reader(plist);
    if (!reader.readNextStartElement() || reader.name() != u"plist") return std::nullopt;
    if (!reader.readNextStartElement() || reader.name() != u"dict") return std::nullopt;
    // The dictionary alternates <key> elements and their values.
    while (reader.readNextStartElement()) {
        if (reader.name() != u"key") return std::nullopt;
        const QString name = reader.readElementText();
        if (!reader.readNextStartElement()) return std::nullopt;
        if (name != key) {
            // Skips the value with everything nested in it, so keys of inner dictionaries never
            // match.
            reader.skipCurrentElement();
            continue;
        }
        if (reader.name() != u"string") return std::nullopt;
        const QString value = reader.readElementText();
        // Text cut off by broken XML is refused instead of returned in part.
        if (reader.hasError()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}
