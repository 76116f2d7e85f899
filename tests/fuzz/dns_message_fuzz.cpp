// The plain DNS reply reader: a datagram from any server on UDP port 53.
// Invariants: no read past the datagram (it is libFuzzer's exact buffer);
// every address is a dotted quad of an A record the reply counts; a query
// the writer makes for a host carries that host, and a reply written for it
// reads back the addresses it holds.

#include "api/dns_message.h"
#include "fuzz_support.h"

#include <QRegularExpression>

namespace {

quint16 readU16(const QByteArray& bytes, qsizetype at) {
    return quint16((quint8(bytes[at]) << 8) | quint8(bytes[at + 1]));
}

void appendU16(QByteArray& out, quint16 value) {
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

void checkReader(const QByteArray& datagram, quint16 id) {
    const QStringList addresses = parseDnsAnswers(datagram, id);
    if (datagram.size() < 12 || readU16(datagram, 0) != id) {
        FUZZ_CHECK(addresses.isEmpty(), "a datagram of another id gave addresses");
        return;
    }
    // Each A record takes at least a one-byte name, ten bytes of fixed fields and four of data.
    FUZZ_CHECK(addresses.size() <= readU16(datagram, 6), "more addresses than answers");
    FUZZ_CHECK(addresses.size() * 15 <= datagram.size() - 12, "more addresses than the datagram can hold");
    static const QRegularExpression dottedQuad(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    for (const QString& address : addresses) {
        const QRegularExpressionMatch match = dottedQuad.match(address);
        FUZZ_CHECK(match.hasMatch(), "an address is no dotted quad");
        for (int part = 1; part <= 4; ++part) FUZZ_CHECK(match.captured(part).toInt() <= 255, "a part above 255");
    }
}

// The query for a host written from the input, then a reply to it holding
// addresses from the input, read back.
void checkWriter(const QByteArray& input, quint16 id) {
    const QString host = QString::fromUtf8(input.mid(2, 80));
    QByteArray query;
    if (!readsOrFailsCleanly("buildDnsQuery", [&] { query = buildDnsQuery(id, host); })) return;

    FUZZ_CHECK(query.size() >= 12 + 2 + 4, "query shorter than a header and a question");
    FUZZ_CHECK(readU16(query, 0) == id && readU16(query, 2) == 0x0100 && readU16(query, 4) == 1 &&
                   readU16(query, 6) == 0 && readU16(query, 8) == 0 && readU16(query, 10) == 0,
               "query header");
    QByteArrayList labels;
    qsizetype at = 12;
    while (at < query.size() && query[at] != 0) {
        const int length = quint8(query[at]);
        FUZZ_CHECK(length >= 1 && length <= 63 && at + 1 + length < query.size(), "query label");
        labels.append(query.mid(at + 1, length));
        at += 1 + length;
    }
    FUZZ_CHECK(at + 5 == query.size(), "question does not end the query");
    FUZZ_CHECK(readU16(query, at + 1) == 1 && readU16(query, at + 3) == 1, "question type and class");
    QByteArray expected = host.toUtf8();
    if (expected.endsWith('.')) expected.chop(1);
    FUZZ_CHECK(labels.join('.') == expected, "query name differs from the host");
    FUZZ_CHECK(!isDnsReplyTo(query, id) && parseDnsAnswers(query, id).isEmpty(), "a query read as a reply");

    // A reply: the answer bit, the records under a pointer to the question's name.
    QByteArray reply = query;
    reply[2] = char(0x81);
    const int count = input.size() % 5;
    reply[6] = 0;
    reply[7] = char(count);
    QStringList written;
    for (int i = 0; i < count; ++i) {
        const QByteArray data = input.mid(i * 4, 4).leftJustified(4, '\x7f');
        reply.append(char(0xc0));
        reply.append(char(0x0c));
        appendU16(reply, 1);
        appendU16(reply, 1);
        reply.append(QByteArray(4, '\0'));
        appendU16(reply, 4);
        reply.append(data);
        written.append(QStringLiteral("%1.%2.%3.%4")
                           .arg(quint8(data[0]))
                           .arg(quint8(data[1]))
                           .arg(quint8(data[2]))
                           .arg(quint8(data[3])));
    }
    FUZZ_CHECK(isDnsReplyTo(reply, id), "a written reply is not read as one");
    FUZZ_CHECK(parseDnsAnswers(reply, id) == written, "written addresses do not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray datagram = fuzzBytes(data, size);
    const quint16 id = size >= 2 ? readU16(datagram, 0) : 0;
    readsOrFailsCleanly("parseDnsAnswers", [&] {
        checkReader(datagram, id);
        checkReader(datagram, quint16(id ^ 0x0101));
        isDnsReplyTo(datagram, id);
    });
    checkWriter(datagram, id);
    return 0;
}
