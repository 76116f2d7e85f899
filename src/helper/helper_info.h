#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The helper's information property list, embedded in the executable at
// build time: its identity and the release it belongs to.
class HelperInfo {
public:
    // The property list this build carries (Info.plist).
    static const QByteArray& embedded();
    // The text value of `key` in the top-level dictionary of `plist`; none
    // when the list cannot be read, has no such key or the value is no text.
    static std::optional<QString> stringValue(const QByteArray& plist, const QString& key);
};
