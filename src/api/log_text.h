#pragma once

#include <QString>
#include <QStringList>

// A list as the reachability log lines write it: "[a, b]".
inline QString listText(const QStringList& items) {
    return u'[' + items.join(QStringLiteral(", ")) + u']';
}
