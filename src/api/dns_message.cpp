/*
 * Encodes a DNS query for IPv4 addresses and reads them back out of a reply. The id given to
 * buildDnsQuery must be kept, because isDnsReplyTo and parseDnsAnswers match replies by it.
 * Malformed host names throw, while malformed replies just yield fewer addresses or none.
 */
#include "api/dns_message.h"

#include "core/errors.h"

#include <algorithm>

namespace {
constexpr qsizetype kHeaderBytes = 12;
constexpr qsizetype kMaxLabelBytes = 63;
constexpr qsizetype kMaxNameBytes = 253;

quint16 readU16(const QByteArray& bytes, qsizetype offset) {
    // The casts to quint8 matter where char is signed: a byte 0x80 would otherwise be widened to a
    // negative number and spoil the high bits.
    return static_cast<quint16>((static_cast<quint8>(bytes[offset]) << 8) | static_cast<quint8>(bytes[offset + 1]));
}

void appendU16(QByteArray& out, quint16 value) {
    out.append(static_cast<char>(value >> 8));
    out.append(static_cast<char>(value & 0xff));
}

// The offset just after the name that starts at `offset`, never past the end.
qsizetype skipName(const QByteArray& bytes, qsizetype offset) {
    const qsizetype size = bytes.size();
    while (offset < size) {
        const quint8 length = static_cast<quint8>(bytes[offset]);
        if (length == 0) return offset + 1;
        // A compression pointer takes two bytes and ends the name. It isn't followed, since only
        // the position after the name is needed.
        if ((length & 0xc0) == 0xc0) return std::min(offset + 2, size);
        offset += length + 1;
    }
    return size;
}
}  // namespace

QByteArray buildDnsQuery(quint16 id, const QString& host) {
    QString name = host;
    if (name.endsWith(u'.')) name.chop(1);
    const QByteArray encoded = name.toUtf8();
    if (encoded.isEmpty() || encoded.size() > kMaxNameBytes)
        throw ArgumentError("DNS name has no valid length: " + host.toStdString());

    QByteArray query;
    // The 6 extra bytes are the first length byte, the closing zero, and two each for type and
    // class: "example.com" takes 11 + 6 = 17 bytes after the header.
    query.reserve(kHeaderBytes + encoded.size() + 6);
    appendU16(query, id);
    appendU16(query, 0x0100);
    appendU16(query, 1);
    appendU16(query, 0);
    appendU16(query, 0);
    appendU16(query, 0);
    for (const QByteArray& label : encoded.split('.')) {
        if (label.isEmpty() || label.size() > kMaxLabelBytes)
            throw ArgumentError("DNS name has an invalid label: " + host.toStdString());
        query.append(static_cast<char>(label.size()));
        query.append(label);
    }
    query.append('\0');
    appendU16(query, 1);
    appendU16(query, 1);
    return query;
}

bool isDnsReplyTo(const QByteArray& bytes, quint16 id) {
    return bytes.size() >= kHeaderBytes && readU16(bytes, 0) == id && (static_cast<quint8>(bytes[2]) & 0x80) != 0;
}

QStringList parseDnsAnswers(const QByteArray& bytes, quint16 id) {
    if (bytes.size() < kHeaderBytes || readU16(bytes, 0) != id) return {};
    const int questions = readU16(bytes, 4);
    const int answers = readU16(bytes, 6);
    if (answers == 0) return {};

    const qsizetype size = bytes.size();
    qsizetype offset = kHeaderBytes;
    // The 4 bytes are the type and class after each question's name.
    for (int i = 0; i < questions && offset < size; ++i) offset = skipName(bytes, offset) + 4;

    QStringList addresses;
    for (int i = 0; i < answers; ++i) {
        offset = skipName(bytes, std::min(offset, size));
        // Type, class, lifetime and data length take 2 + 2 + 4 + 2 = 10 bytes; a record cut off
        // before that ends the loop.
        if (size - offset < 10) break;
        const quint16 type = readU16(bytes, offset);
        const quint16 dataLength = readU16(bytes, offset + 8);
        const qsizetype data = offset + 10;
        if (type == 1 && dataLength == 4 && size - data >= 4) {
            addresses.append(QStringLiteral("%1.%2.%3.%4")
                                 .arg(static_cast<quint8>(bytes[data]))
                                 .arg(static_cast<quint8>(bytes[data + 1]))
                                 .arg(static_cast<quint8>(bytes[data + 2]))
                                 .arg(static_cast<quint8>(bytes[data + 3])));
        }
        // Other records, such as aliases, are stepped over by their length. A length beyond the
        // end is caught by the std::min of the next round.
        offset = data + dataLength;
    }
    return addresses;
}
