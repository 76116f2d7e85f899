/*
 * Turns typed entries into clean domain suffixes and picks the settings lists that apply to a
 * connect. Text passes through normalizeDirectDomain first and validateDirectDomain second, since
 * the check accepts lower-case bare names only; cleanDirectDomains runs both over a list.
 */
#include "connection/direct_domains.h"

#include "connection/vpn_settings_controller.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// ASCII only, so an international name passes only in its xn-- form.
bool isDomainChar(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
}

bool allDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

}  // namespace

QString DirectDomainProblem::text() const {
    return params.isEmpty() ? appText(key) : appText(key, params);
}

QString normalizeDirectDomain(const QString& input) {
    static const QRegularExpression scheme(QStringLiteral("^[a-z][a-z0-9+.-]*://"));
    // Lower-casing comes first because the scheme pattern and isDomainChar know only small
    // letters. Traced: user@*.Example.com:8443/a loses the user, the path, the port and the "*."
    // in turn and ends as example.com.
    QString text = input.trimmed().toLower();
    text.remove(scheme);
    const qsizetype at = text.lastIndexOf(u'@');
    if (at >= 0) text = text.mid(at + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'/' || c == u'?' || c == u'#') {
            text.truncate(i);
            break;
        }
    }
    // Only a single colon followed by digits is a port. An IPv6 address has several colons and
    // stays whole, and "example.com:" keeps its colon; validation then refuses both.
    if (text.count(u':') == 1) {
        const qsizetype colon = text.indexOf(u':');
        if (allDigits(text.mid(colon + 1))) text.truncate(colon);
    }
    if (text.startsWith(QLatin1String("*."))) text.remove(0, 2);
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == u'.') ++start;
    qsizetype end = text.size();
    while (end > start && text.at(end - 1) == u'.') --end;
    return text.mid(start, end - start);
}

std::optional<DirectDomainProblem> validateDirectDomain(const QString& text) {
    if (text.isEmpty()) return DirectDomainProblem{QStringLiteral("vpn_settings.direct.err.empty"), {}};
    if (text.size() > kMaxDirectDomainLength)
        return DirectDomainProblem{QStringLiteral("vpn_settings.direct.err.tooLong"),
                                   {{QStringLiteral("max"), QString::number(kMaxDirectDomainLength)}}};
    // Tested before the character check, which would otherwise report the star as merely invalid.
    if (text.contains(u'*')) return DirectDomainProblem{QStringLiteral("vpn_settings.direct.err.wildcard"), {}};
    const bool plain =
        std::all_of(text.begin(), text.end(), isDomainChar) && !text.startsWith(u'-') && !text.endsWith(u'-');
    if (!plain) return DirectDomainProblem{QStringLiteral("vpn_settings.direct.err.invalid"), {}};
    const QStringList labels = text.split(u'.');
    if (labels.size() < 2) return DirectDomainProblem{QStringLiteral("vpn_settings.direct.err.bareTld"), {}};
    for (const QString& label : labels) {
        // An empty label comes from two points in a row, as in a..b; 63 is the DNS limit for one
        // label.
        if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
            return DirectDomainProblem{QStringLiteral("vpn_settings.direct.err.invalid"), {}};
    }
    // A numeric last label marks an IP address, not a domain.
    if (allDigits(labels.last())) return DirectDomainProblem{QStringLiteral("vpn_settings.direct.err.ip"), {}};
    return std::nullopt;
}

QStringList cleanDirectDomains(const QStringList& entries) {
    QStringList result;
    QSet<QString> seen;
    for (const QString& entry : entries) {
        // Counts accepted entries only, so invalid and repeated ones do not use up the limit.
        if (result.size() >= kMaxDirectDomains) break;
        const QString domain = normalizeDirectDomain(entry);
        // Compared after normalising: Example.com and *.example.com make one entry.
        if (validateDirectDomain(domain) || seen.contains(domain)) continue;
        seen.insert(domain);
        result.append(domain);
    }
    return result;
}

QStringList userDirectDomainsForConnect(const VpnSettingsController& settings, RoutingMode routingMode) {
    if (settings.region() != CoreRegion::cn || routingMode != RoutingMode::smart) return {};
    return cleanDirectDomains(settings.customDirectDomains());
}

QStringList activePerAppList(const VpnSettingsController& settings) {
    return settings.perAppMode() == PerAppMode::blacklist ? settings.perAppExcludePackages()
                                                          : settings.perAppPackages();
}
