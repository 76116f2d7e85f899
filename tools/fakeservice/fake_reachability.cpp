/*
 * Builds canned HTTP answers and runs two small UDP servers, one for DNS and one for NTP. Both
 * servers work alike: readPending() drains the socket, counts or records each datagram, drops
 * malformed ones, and sends one packet per scripted reply kind. reply() writes the packet byte by
 * byte with the big-endian helpers and bends a field where the kind asks for it. Two extra sockets
 * exist just to send replies from the wrong port or address.
 */
#include "fake_reachability.h"

#include <QDateTime>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QUdpSocket>

#include <utility>

const char kFakeHelloPath[] = "/api/v1/app/hello";

namespace {

void appendU16(QByteArray& out, quint16 value) {
    out.append(static_cast<char>(value >> 8));
    out.append(static_cast<char>(value & 0xff));
}

void appendU32(QByteArray& out, quint32 value) {
    appendU16(out, static_cast<quint16>(value >> 16));
    appendU16(out, static_cast<quint16>(value & 0xffff));
}

void appendU64(QByteArray& out, quint64 value) {
    appendU32(out, static_cast<quint32>(value >> 32));
    appendU32(out, static_cast<quint32>(value & 0xffffffff));
}

// Writes each label behind its length byte and ends with a zero: "edge.alias.example" becomes 4
// edge 5 alias 7 example 0. DNS allows at most 63 bytes per label, and nothing here checks that.
QByteArray encodeName(const QString& name) {
    QByteArray out;
    for (const QString& label : name.split(u'.', Qt::SkipEmptyParts)) {
        const QByteArray bytes = label.toUtf8();
        out.append(static_cast<char>(bytes.size()));
        out.append(bytes);
    }
    out.append('\0');
    return out;
}

// The end of the question that follows the header, or -1.
qsizetype questionEnd(const QByteArray& query) {
    // The DNS header is 12 bytes long, and the question's name follows it.
    qsizetype offset = 12;
    while (offset < query.size()) {
        const auto length = static_cast<quint8>(query[offset]);
        // The zero byte ends the name, and two bytes each of type and class follow. For "a.b" the
        // zero is at 16, so the question ends at 21; a query shorter than that yields -1.
        if (length == 0) return offset + 1 + 4 <= query.size() ? offset + 1 + 4 : -1;
        offset += length + 1;
    }
    return -1;
}

std::unique_ptr<QUdpSocket> bindSocket(const QHostAddress& address, quint16 port) {
    auto socket = std::make_unique<QUdpSocket>();
    // Keeps an application-wide proxy from applying to this loopback traffic; it has to be set
    // before the bind.
    socket->setProxy(QNetworkProxy::NoProxy);
    // A null pointer is how a failed bind is reported, and isListening() and port() test for it.
    if (!socket->bind(address, port)) return nullptr;
    return socket;
}

// A socket on another loopback address (100 further on) with the server's
// port, so that only the sender's address tells a stray reply apart.
std::unique_ptr<QUdpSocket> bindOtherAddress(const QHostAddress& address, const std::unique_ptr<QUdpSocket>& server) {
    if (!server || address.protocol() != QAbstractSocket::IPv4Protocol) return nullptr;
    const quint32 other = address.toIPv4Address() + 100;
    const QHostAddress otherAddress(other);
    if (!otherAddress.isLoopback()) return nullptr;
    return bindSocket(otherAddress, server->localPort());
}

// The socket a reply of `kind` goes out on.
QUdpSocket* senderFor(bool otherPort, bool otherAddress, QUdpSocket* server, QUdpSocket* portSocket,
                      QUdpSocket* addressSocket) {
    // The result is null when the wanted socket could not be bound, so callers must test it.
    if (otherPort) return portSocket;
    if (otherAddress) return addressSocket;
    return server;
}

// NTP counts seconds from 1900, hence the offset from the Unix epoch. The low 32 bits are a binary
// fraction of a second: 500,000 microseconds become 0x80000000. The shifted value stays below
// 2^52, so it cannot overflow. The input must not be negative.
quint64 ntpTimestamp(qint64 epochMicros) {
    const quint64 seconds = static_cast<quint64>(epochMicros / 1'000'000) + 2'208'988'800ULL;
    const quint64 micros = static_cast<quint64>(epochMicros % 1'000'000);
    return (seconds << 32) | ((micros << 32) / 1'000'000);
}

}  // namespace

FakeAnswer fakeHelloAnswer() {
    return FakeAnswer::raw(200, R"({"hello":true})", "application/json");
}

FakeAnswer fakeDohAnswer(const QList<FakeDohRecord>& records, int status) {
    // Starting from an explicit array makes an empty record list come out as [] and not as null.
    FakeJson answers = FakeJson::array();
    for (const FakeDohRecord& record : records) {
        FakeJson entry = FakeJson::object();
        entry["name"] = "relay.example.";
        entry["type"] = record.type;
        if (record.ttl) entry["TTL"] = *record.ttl;
        entry["data"] = record.data.toStdString();
        answers.push_back(std::move(entry));
    }
    FakeJson body = FakeJson::object();
    // This is the DNS status and stays 0; the `status` parameter sets the HTTP code.
    body["Status"] = 0;
    body["Answer"] = std::move(answers);
    const std::string text = body.dump();
    return FakeAnswer::raw(status, QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                           "application/dns-json");
}

std::optional<FakeAnswer> builtInDohAnswer(const QString& path) {
    if (path == u"/dns-query" || path == u"/resolve") return fakeDohAnswer({});
    return std::nullopt;
}

// The other-address socket reuses the port m_socket was given, so m_socket must be initialised
// first. With port 0 that number is known only after the bind.
FakeDnsServer::FakeDnsServer(const QHostAddress& address, quint16 port)
    : m_address(address),
      m_socket(bindSocket(address, port)),
      m_otherSocket(bindSocket(address, 0)),
      m_otherAddressSocket(bindOtherAddress(address, m_socket)) {
    // Only the main socket is read; the other two just send.
    if (m_socket) connect(m_socket.get(), &QUdpSocket::readyRead, this, &FakeDnsServer::readPending);
}

FakeDnsServer::~FakeDnsServer() = default;

bool FakeDnsServer::isListening() const {
    return m_socket != nullptr;
}

quint16 FakeDnsServer::port() const {
    return m_socket ? m_socket->localPort() : 0;
}

void FakeDnsServer::setAddresses(QStringList ips, quint32 ttl) {
    m_ips = std::move(ips);
    m_ttl = ttl;
}

// Reads the labels straight from the stored bytes, malformed queries included. A query without a
// name gives an empty text, and a cut-off label gives what is left of it.
QStringList FakeDnsServer::queriedNames() const {
    QStringList names;
    for (const QByteArray& query : m_queries) {
        QStringList labels;
        qsizetype offset = 12;
        while (offset < query.size() && query[offset] != '\0') {
            const auto length = static_cast<quint8>(query[offset]);
            labels.append(QString::fromUtf8(query.mid(offset + 1, length)));
            offset += length + 1;
        }
        names.append(labels.join(u'.'));
    }
    return names;
}

void FakeDnsServer::readPending() {
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        const QByteArray query = datagram.data();
        // Recorded before the check below, so queryCount() includes queries that get no reply.
        m_queries.append(query);
        // reply() reads the ID and cuts out the question without checks of its own, so it relies
        // on this test.
        if (query.size() < 12 || questionEnd(query) < 0) continue;
        for (const Reply kind : std::as_const(m_replies)) {
            QUdpSocket* from = senderFor(kind == Reply::fromOtherPort, kind == Reply::fromOtherAddress, m_socket.get(),
                                         m_otherSocket.get(), m_otherAddressSocket.get());
            // A stray that cannot be sent as such is not sent at all.
            if (!from) continue;
            from->writeDatagram(reply(query, kind), datagram.senderAddress(),
                                static_cast<quint16>(datagram.senderPort()));
        }
    }
}

QByteArray FakeDnsServer::reply(const QByteArray& query, Reply kind) const {
    quint16 id = static_cast<quint16>((static_cast<quint8>(query[0]) << 8) | static_cast<quint8>(query[1]));
    // Flipping all bits guarantees a different ID: 0x1234 becomes 0xedcb.
    if (kind == Reply::wrongId) id ^= 0xffff;
    // The question is echoed byte for byte. Its type is not examined, so a query for AAAA gets A
    // records as well.
    const QByteArray question = query.mid(12, questionEnd(query) - 12);
    const bool noAnswers = kind == Reply::noAnswers;
    const bool cname = kind == Reply::cnameThenA;
    const QString alias = QStringLiteral("edge.alias.example");

    QByteArray records;
    int count = 0;
    if (cname && !noAnswers) {
        const QByteArray target = encodeName(alias);
        // The two top bits mark a compression pointer and the rest is the offset 12, where the
        // question's name starts. Type 5 (CNAME) and class 1 (IN) follow.
        appendU16(records, 0xc00c);
        appendU16(records, 5);
        appendU16(records, 1);
        appendU32(records, m_ttl);
        appendU16(records, static_cast<quint16>(target.size()));
        records.append(target);
        ++count;
    }
    if (!noAnswers) {
        for (const QString& ip : m_ips) {
            // The alias does not occur in the question, so the pointer used below would name the
            // wrong owner here.
            if (cname)
                records.append(encodeName(alias));
            else
                appendU16(records, 0xc00c);
            appendU16(records, 1);
            appendU16(records, 1);
            appendU32(records, m_ttl);
            appendU16(records, 4);
            // A text that does not parse as an address yields 0 and goes out as 0.0.0.0.
            const quint32 value = QHostAddress(ip).toIPv4Address();
            appendU32(records, value);
            ++count;
        }
    }

    QByteArray out;
    appendU16(out, id);
    // Code 3 (no such name) is also used when no addresses are set, unless a CNAME record was
    // counted.
    const quint16 rcode = noAnswers || count == 0 ? 3 : 0;
    // 0x8180 sets the answer, recursion desired and recursion available bits. 0x0100 leaves
    // recursion desired alone, as in a query, and drops the code too.
    appendU16(out, kind == Reply::notAnAnswer ? 0x0100 : static_cast<quint16>(0x8180 | rcode));
    appendU16(out, 1);
    appendU16(out, static_cast<quint16>(count));
    appendU16(out, 0);
    appendU16(out, 0);
    out.append(question);
    out.append(records);
    // One byte less than a DNS header.
    if (kind == Reply::shortReply) out.truncate(11);
    return out;
}

// Binds its sockets in the same order as the DNS server. The default clock scales milliseconds to
// the microseconds that ntpTimestamp() takes.
FakeNtpServer::FakeNtpServer(const QHostAddress& address, quint16 port)
    : m_address(address),
      m_socket(bindSocket(address, port)),
      m_otherSocket(bindSocket(address, 0)),
      m_otherAddressSocket(bindOtherAddress(address, m_socket)),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch() * 1000; }) {
    if (m_socket) connect(m_socket.get(), &QUdpSocket::readyRead, this, &FakeNtpServer::readPending);
}

FakeNtpServer::~FakeNtpServer() = default;

bool FakeNtpServer::isListening() const {
    return m_socket != nullptr;
}

quint16 FakeNtpServer::port() const {
    return m_socket ? m_socket->localPort() : 0;
}

void FakeNtpServer::readPending() {
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        const QByteArray request = datagram.data();
        // Counts requests that are ignored below as well.
        ++m_requests;
        // 48 bytes is the NTP packet without extensions. The low three bits of the first byte are
        // the mode, and 3 is a client: 0x23 passes, 0x24 does not.
        if (request.size() < 48 || (static_cast<quint8>(request[0]) & 0x07) != 3) continue;
        const Pending pending{request, datagram.senderAddress(), static_cast<quint16>(datagram.senderPort())};
        if (m_held)
            m_pending.append(pending);
        else
            answer(pending);
    }
}

void FakeNtpServer::release() {
    m_held = false;
    // Empties the member before answering, so a second release() does not send the same replies
    // again.
    const QList<Pending> pending = std::exchange(m_pending, {});
    for (const Pending& each : pending) answer(each);
}

void FakeNtpServer::answer(const Pending& pending) {
    for (const Reply kind : std::as_const(m_replies)) {
        QUdpSocket* from = senderFor(kind == Reply::fromOtherPort, kind == Reply::fromOtherAddress, m_socket.get(),
                                     m_otherSocket.get(), m_otherAddressSocket.get());
        if (!from) continue;
        from->writeDatagram(reply(pending.request, kind), pending.sender, pending.port);
    }
}

QByteArray FakeNtpServer::reply(const QByteArray& request, Reply kind) const {
    const int leap = kind == Reply::leapAlarm ? 3 : 0;
    const int mode = kind == Reply::clientMode ? 3 : 4;
    const int stratum = kind == Reply::stratumZero ? 0 : kind == Reply::stratumSixteen ? 16 : 2;
    // The clock is read per reply, not on arrival, which is why held requests carry the time of
    // their release. The skew is in milliseconds, hence the factor.
    const quint64 now = ntpTimestamp(m_clock() + m_skew.count() * 1000);
    // Bytes 40 to 47 hold the client's transmit time stamp. A client matches a reply to its
    // request by finding it returned as originate.
    QByteArray originate = request.mid(40, 8);
    if (kind == Reply::wrongOriginate) originate[7] = static_cast<char>(originate[7] ^ 0x5a);

    QByteArray out;
    // Leap indicator, version 4 and mode share one byte: a valid reply starts with 0x24, a leap
    // alarm with 0xe4.
    out.append(static_cast<char>((leap << 6) | (4 << 3) | mode));
    out.append(static_cast<char>(stratum));
    // Poll and precision are powers of two in seconds: 64 seconds here, and about a microsecond
    // below.
    out.append(static_cast<char>(6));    // poll
    out.append(static_cast<char>(-20));  // precision
    appendU32(out, 0);                   // root delay
    appendU32(out, 0);                   // root dispersion
    out.append("FAKE", 4);               // reference id
    appendU64(out, now);                 // reference time stamp
    out.append(originate);
    // Receive equals transmit in a valid reply, so the server appears to spend no time on the
    // request.
    appendU64(out, now);  // receive
    appendU64(out, kind == Reply::zeroTransmit ? 0 : now);
    return out;
}

#include "moc_fake_reachability.cpp"
