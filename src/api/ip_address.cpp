/*
 * Turns IPv6 text into a 128-bit number and back into one fixed spelling, and tests IPv4 text by
 * its octets. canonicalIp() chains the IPv6 steps: parse, write out all eight groups, then
 * compress. Parsing erases differences of case, leading zeros and "::" placement, so equal
 * addresses end as equal text. The IPv4 tests share one strict parser and never touch the IPv6
 * path.
 */
#include "api/ip_address.h"

#include <QStringList>

#include <array>

namespace {
constexpr int kGroups = 8;

// Four hex digits at most keep the value within 16 bits, so the final cast loses nothing.
std::optional<quint16> parseGroup(const QString& group) {
    if (group.isEmpty() || group.size() > 4) return std::nullopt;
    bool ok = false;
    const uint value = group.toUInt(&ok, 16);
    // toUInt accepts a sign or "0x"; a group is hex digits only.
    for (QChar c : group)
        if (!(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F')) return std::nullopt;
    if (!ok) return std::nullopt;
    return static_cast<quint16>(value);
}

// The four octets of an IPv4 literal, none for anything else.
std::optional<std::array<int, 4>> ipv4Octets(const QString& text) {
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4) return std::nullopt;
    std::array<int, 4> octets{};
    for (int i = 0; i < 4; ++i) {
        const QString& part = parts[i];
        // split() keeps empty parts, so "1.2..4" also has four parts and has to be refused here.
        if (part.isEmpty()) return std::nullopt;
        for (QChar c : part)
            if (c < u'0' || c > u'9') return std::nullopt;
        bool ok = false;
        // The conversion fails on a number too large for int, so a long run of digits is refused
        // rather than wrapped.
        const int value = part.toInt(&ok);
        if (!ok || value > 255) return std::nullopt;
        octets[i] = value;
    }
    return octets;
}
}  // namespace

// "[2001:DB8:0::1]" becomes "2001:db8::1". Text with a zone suffix or a dotted IPv4 tail does not
// parse and comes back as it was.
QString canonicalIp(const QString& text) {
    if (!text.contains(u':')) return text;
    const std::optional<Ipv6Value> value = parseIpv6(text);
    if (!value) return text;
    return compressIpv6(formatIpv6Groups(*value));
}

std::optional<Ipv6Value> parseIpv6(const QString& text) {
    QString address = text;
    if (address.startsWith(u'[') && address.endsWith(u']')) address = address.mid(1, address.size() - 2);

    QStringList groups;
    if (!address.contains(QStringLiteral("::"))) {
        groups = address.split(u':');
    } else {
        const QStringList pieces = address.split(QStringLiteral("::"));
        if (pieces.size() > 2) return std::nullopt;
        // An empty side must count as no groups; splitting it would yield one empty group, which
        // parseGroup() refuses. "::" alone thus becomes eight zeros.
        const QStringList left = pieces[0].isEmpty() ? QStringList() : pieces[0].split(u':');
        const QStringList right = pieces[1].isEmpty() ? QStringList() : pieces[1].split(u':');
        // "1::2" has one group on each side, so six zeros go between them.
        const qsizetype missing = kGroups - left.size() - right.size();
        if (missing < 0) return std::nullopt;
        groups = left;
        for (qsizetype i = 0; i < missing; ++i) groups.append(QStringLiteral("0"));
        groups += right;
    }
    if (groups.size() != kGroups) return std::nullopt;

    Ipv6Value value = 0;
    for (const QString& group : groups) {
        const std::optional<quint16> number = parseGroup(group);
        if (!number) return std::nullopt;
        // Each step moves the earlier groups up by 16 bits, so after eight the first group is the
        // most significant.
        value = (value << 16) | *number;
    }
    return value;
}

QString formatIpv6Groups(Ipv6Value value) {
    QStringList groups;
    for (int i = kGroups - 1; i >= 0; --i) {
        const auto group = static_cast<quint16>(value >> (16 * i));
        groups.append(QStringLiteral("%1").arg(group, 4, 16, QChar(u'0')));
    }
    return groups.join(u':');
}

// Expects all eight groups written out, as formatIpv6Groups() gives them; it does not change the
// case of the digits.
QString compressIpv6(const QString& text) {
    QStringList groups = text.split(u':');
    for (QString& group : groups) {
        // Stops before the last character, so "0000" becomes "0", the form the search for runs
        // looks for.
        qsizetype zeros = 0;
        while (zeros < group.size() - 1 && group[zeros] == u'0') ++zeros;
        group.remove(0, zeros);
    }

    qsizetype bestStart = -1;
    qsizetype bestLength = 0;
    for (qsizetype i = 0; i < groups.size();) {
        if (groups[i] != u"0") {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < groups.size() && groups[end] == u"0") ++end;
        // Strictly greater keeps the first of equal runs: 2001:db8:0:0:1:0:0:1 becomes
        // 2001:db8::1:0:0:1.
        if (end - i > bestLength) {
            bestStart = i;
            bestLength = end - i;
        }
        i = end;
    }
    // A single zero group stays "0".
    if (bestLength < 2) return groups.join(u':');
    // A run at either end leaves that side empty, which gives "::1", "1::" or, for all zeros,
    // "::".
    return groups.mid(0, bestStart).join(u':') + QStringLiteral("::") + groups.mid(bestStart + bestLength).join(u':');
}

bool isIpv4Literal(const QString& text) {
    return ipv4Octets(text).has_value();
}

bool isPublicIpv4(const QString& text) {
    const std::optional<std::array<int, 4>> octets = ipv4Octets(text);
    if (!octets) return false;
    const auto [a, b, c, d] = *octets;
    Q_UNUSED(c);
    Q_UNUSED(d);
    if (a == 0 || a == 10 || a == 127) return false;
    if (a == 100 && b >= 64 && b <= 127) return false;
    if (a == 169 && b == 254) return false;
    if (a == 172 && b >= 16 && b <= 31) return false;
    if (a == 192 && b == 168) return false;
    if (a == 198 && (b == 18 || b == 19)) return false;
    return a < 224;
}
