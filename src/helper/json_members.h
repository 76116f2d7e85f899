#pragma once

#include <QJsonObject>
#include <QStringList>

// True when the object has exactly these members: messages with anything
// more or less are refused.
inline bool hasExactlyMembers(const QJsonObject& message, const QStringList& keys) {
    if (message.size() != keys.size()) return false;
    for (const QString& key : keys) {
        if (!message.contains(key)) return false;
    }
    return true;
}
