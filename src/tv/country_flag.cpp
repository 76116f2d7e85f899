/*
 * Turns a node's country code into a flag emoji, or a globe.
 */
#include "tv/country_flag.h"

#include "nodes/server_node.h"

QString countryFlagEmoji(const ServerNode& node) {
    const QString code = nodeCountryCode(node);
    if (code.size() != 2 || code == u"XX") return QStringLiteral("\U0001F310");
    QString flag;
    for (const QChar letter : code) {
        if (letter < u'A' || letter > u'Z') return QStringLiteral("\U0001F310");
        // For "DE", D is 3 past A, giving U+1F1E9, and E gives U+1F1EA.
        const char32_t indicator = 0x1F1E6 + (letter.unicode() - u'A');
        flag += QString::fromUcs4(&indicator, 1);
    }
    return flag;
}
