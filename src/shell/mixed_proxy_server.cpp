#include "shell/mixed_proxy_server.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <optional>

namespace {

// A request head (or a SOCKS greeting) larger than this ends the connection.
constexpr qsizetype kMaxHead = 64 * 1024;

constexpr char kSocksVersion = 0x05;
// Reply codes as SOCKS5 numbers them; they go out as the second byte of socksReply().
enum SocksReply : char {
    succeeded = 0x00,
    generalFailure = 0x01,
    notAllowed = 0x02,
    hostUnreachable = 0x04,
    connectionRefused = 0x05,
    commandNotSupported = 0x07,
    addressTypeNotSupported = 0x08,
};

struct Destination {
    QString host;
    quint16 port = 0;
};

std::optional<quint16> portOf(QStringView text) {
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // Empty or non-numeric text fails through ok. Zero and anything above 65535 are refused before
    // the cast, which would otherwise wrap 65536 to 0.
    if (!ok || port < 1 || port > 65535) return std::nullopt;
    return quint16(port);
}

// "host:port" or "[v6 address]:port", as a CONNECT target names it.
std::optional<Destination> parseAuthority(const QString& authority) {
    qsizetype colon = -1;
    QString host;
    if (authority.startsWith(u'[')) {
        // For "[::1]:443" the bracket closes at 4, the host is the three characters from 1, "::1",
        // and the colon at 5 puts the port text at 6.
        const qsizetype close = authority.indexOf(u']');
        if (close < 0 || close + 1 >= authority.size() || authority[close + 1] != u':') return std::nullopt;
        host = authority.mid(1, close - 1);
        colon = close + 1;
    } else {
        colon = authority.lastIndexOf(u':');
        // Refuses both a missing colon (-1) and an empty host, as in ":443" (0).
        if (colon <= 0) return std::nullopt;
        host = authority.left(colon);
    }
    const std::optional<quint16> port = portOf(QStringView(authority).mid(colon + 1));
    if (host.isEmpty() || !port) return std::nullopt;
    return Destination{host, *port};
}

QByteArray httpStatus(const char* status) {
    // The zero length and the close tell the client that nothing follows.
    return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// A reply with the bound address 0.0.0.0:0, which clients do not use.
QByteArray socksReply(char code) {
    // Version, code, a reserved zero, address type 1 (IPv4), four address bytes and two port bytes
    // make ten. Success is 05 00 00 01 followed by six zeros.
    QByteArray reply(10, '\0');
    reply[0] = kSocksVersion;
    reply[1] = code;
    reply[3] = 0x01;
    return reply;
}

QByteArray twoBytes(char first, char second) {
    QByteArray bytes(2, '\0');
    bytes[0] = first;
    bytes[1] = second;
    return bytes;
}

// The words the proxy core uses for a failed bind.
QString bindReason(const QTcpServer& server) {
    switch (server.serverError()) {
        case QAbstractSocket::AddressInUseError:
            return QStringLiteral("address already in use");
        case QAbstractSocket::SocketAccessError:
            return QStringLiteral("permission denied");
        default:
            return server.errorString();
    }
}

// One client of the mixed port: the handshake of its protocol, the dial,
// then bytes both ways until either side closes.
class ProxySession : public QObject {
public:
    ProxySession(QTcpSocket* client, MixedProxyServer::DestinationRule allowed, QObject* parent)
        : QObject(parent), m_client(client), m_allowed(std::move(allowed)) {
        // The session takes the socket over from the server, so both are destroyed together.
        m_client->setParent(this);
        connect(m_client, &QTcpSocket::readyRead, this, &ProxySession::onClientData);
        connect(m_client, &QTcpSocket::disconnected, this, &ProxySession::onClientGone);
        // Bytes that arrived before readyRead was connected would otherwise wait until the client
        // sends more.
        onClientData();
    }

private:
    // Moves forward only: opening, then socksRequest or httpHead, then dialing and relaying.
    // closing can follow from any stage and is final.
    enum class Stage { opening, socksRequest, httpHead, dialing, relaying, closing };

    void onClientData() {
        if (m_stage == Stage::closing) {
            m_client->readAll();
            return;
        }
        // Appended before the stage is looked at, so bytes sent early, during the handshake or the
        // dial, are kept and go upstream once the relay starts.
        m_buffer += m_client->readAll();
        if (m_stage == Stage::relaying) {
            forwardBuffer();
            return;
        }
        // Until the relay runs nothing is passed on: a client that keeps
        // sending past a head's size ends, also while the dial is under way.
        if (m_buffer.size() > kMaxHead) {
            endWith({});
            return;
        }
        if (m_stage == Stage::dialing) return;
        // No HTTP method starts with the byte 5, so one byte is enough. With an empty buffer the
        // choice waits for the next call.
        if (m_stage == Stage::opening && !m_buffer.isEmpty())
            m_stage = m_buffer[0] == kSocksVersion ? Stage::socksRequest : Stage::httpHead;
        if (m_stage == Stage::socksRequest) {
            readSocks();
        } else if (m_stage == Stage::httpHead) {
            readHttpHead();
        }
    }

    // SOCKS5: the greeting, then one CONNECT request.
    void readSocks() {
        // Runs again from the top for each new chunk. The greeting is consumed once and remembered
        // in m_socksGreeted; the request stays in the buffer until it is complete.
        if (!m_socksGreeted) {
            if (m_buffer.size() < 2) return;
            // The cast matters where char is signed: a count above 127 would turn negative. For
            // the greeting 05 01 00 the count is 1, and three bytes are removed.
            const int methods = quint8(m_buffer[1]);
            if (m_buffer.size() < 2 + methods) return;
            const bool noAuth = m_buffer.mid(2, methods).contains(char(0x00));
            m_buffer.remove(0, 2 + methods);
            if (!noAuth) {
                // Only "no authentication" is offered; 0xFF tells the client that none of its
                // methods is acceptable.
                endWith(twoBytes(kSocksVersion, char(0xFF)));
                return;
            }
            m_socksGreeted = true;
            m_client->write(twoBytes(kSocksVersion, 0x00));
        }
        // Four fixed bytes plus the first address byte, which holds the length when the address is
        // a name. Every valid request is longer than this.
        if (m_buffer.size() < 5) return;
        if (m_buffer[0] != kSocksVersion) {
            endWith(socksReply(generalFailure));
            return;
        }
        const char command = m_buffer[1];
        const char type = m_buffer[3];
        // Offset just past the address, where the two port bytes start. An IPv4 request has it at
        // 8 and needs 10 bytes in all.
        qsizetype addressEnd = 0;
        QString host;
        if (type == 0x01) {
            addressEnd = 4 + 4;
            if (m_buffer.size() < addressEnd + 2) return;
            const auto* bytes = reinterpret_cast<const quint8*>(m_buffer.constData() + 4);
            host = QHostAddress(quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 |
                                quint32(bytes[3]))
                       .toString();
        } else if (type == 0x03) {
            // "example.com" has length 11, so the address ends at 16 and the request is complete
            // at 18 bytes.
            const int length = quint8(m_buffer[4]);
            addressEnd = 5 + length;
            if (m_buffer.size() < addressEnd + 2) return;
            host = QString::fromUtf8(m_buffer.mid(5, length));
        } else if (type == 0x04) {
            addressEnd = 4 + 16;
            if (m_buffer.size() < addressEnd + 2) return;
            Q_IPV6ADDR address;
            for (int i = 0; i < 16; ++i) address[i] = quint8(m_buffer[4 + i]);
            host = QHostAddress(address).toString();
        } else {
            endWith(socksReply(addressTypeNotSupported));
            return;
        }
        // The port is sent high byte first: 01 BB gives 256 + 187 = 443.
        const quint16 port = quint16(quint8(m_buffer[addressEnd]) << 8 | quint8(m_buffer[addressEnd + 1]));
        m_buffer.remove(0, addressEnd + 2);
        // 1 is CONNECT. It is checked only after the whole request has been read and removed.
        if (command != 0x01) {
            endWith(socksReply(commandNotSupported));
            return;
        }
        if (host.isEmpty() || port == 0 || !m_allowed(host)) {
            endWith(socksReply(notAllowed));
            return;
        }
        // The success reply is handed to dial() and is sent only once the destination has accepted
        // the connection.
        dial(Destination{host, port}, socksReply(succeeded), {});
    }

    // HTTP: CONNECT opens a tunnel; any other method with an absolute http
    // URL is forwarded in origin form, one request per connection.
    void readHttpHead() {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QByteArray head = m_buffer.left(end);
        // What follows the head, such as a request body or early tunnel bytes, stays in the buffer
        // for forwardBuffer().
        m_buffer.remove(0, end + 4);
        QList<QByteArray> lines = head.split('\n');
        // Splitting at the line feed leaves a carriage return on the lines, which trimming
        // removes.
        for (QByteArray& line : lines) line = line.trimmed();
        const QList<QByteArray> request = lines.takeFirst().split(' ');
        if (request.size() != 3 || !request[2].startsWith("HTTP/")) {
            endWith(httpStatus("400 Bad Request"));
            return;
        }
        const QByteArray& method = request[0];
        if (method == "CONNECT") {
            const std::optional<Destination> target = parseAuthority(QString::fromLatin1(request[1]));
            if (!target) {
                endWith(httpStatus("400 Bad Request"));
                return;
            }
            if (!m_allowed(target->host)) {
                endWith(httpStatus("403 Forbidden"));
                return;
            }
            dial(*target, QByteArray("HTTP/1.1 200 Connection established\r\n\r\n"), {});
            return;
        }
        const QUrl url(QString::fromLatin1(request[1]), QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != u"http" || url.host().isEmpty()) {
            endWith(httpStatus("400 Bad Request"));
            return;
        }
        // A URL without a port means 80.
        const Destination target{url.host(), quint16(url.port(80))};
        if (!m_allowed(target.host)) {
            endWith(httpStatus("403 Forbidden"));
            return;
        }
        QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
        if (path.isEmpty()) path = "/";
        if (url.hasQuery()) path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
        QByteArray forwarded = method + ' ' + path + ' ' + request[2] + "\r\n";
        for (const QByteArray& line : std::as_const(lines)) {
            // These headers concern the client's connection to the proxy, not the destination, so
            // they are not passed on.
            const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
            if (name == "proxy-connection" || name == "proxy-authorization" || name == "connection" ||
                name == "keep-alive")
                continue;
            forwarded += line + "\r\n";
        }
        // After this head the relay no longer parses anything, so a second request would reach the
        // same upstream. Asking it to close ends the session after one response.
        forwarded += "Connection: close\r\n\r\n";
        dial(target, {}, forwarded);
    }

    // Connects to the destination; then answers the client, sends the
    // upstream its first bytes and relays what both sides send.
    void dial(const Destination& target, QByteArray toClient, QByteArray toUpstream) {
        m_stage = Stage::dialing;
        m_upstream = new QTcpSocket(this);
        // Dials directly whatever proxy the application has set; one pointing at this port would
        // loop back here.
        m_upstream->setProxy(QNetworkProxy::NoProxy);
        connect(m_upstream, &QTcpSocket::connected, this,
                [this, toClient = std::move(toClient), toUpstream = std::move(toUpstream)] {
                    if (m_stage != Stage::dialing) return;
                    m_stage = Stage::relaying;
                    if (!toClient.isEmpty()) m_client->write(toClient);
                    // The rewritten head must go out before forwardBuffer() sends the body bytes
                    // that came with it.
                    if (!toUpstream.isEmpty()) m_upstream->write(toUpstream);
                    forwardBuffer();
                });
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] {
            if (m_stage == Stage::relaying) m_client->write(m_upstream->readAll());
        });
        connect(m_upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // Once the relay runs, a failure is handled by the disconnected handler; a proxy error
            // reply would then land in the middle of relayed data.
            if (m_stage != Stage::dialing) return;
            if (m_socksGreeted)
                endWith(
                    socksReply(error == QAbstractSocket::ConnectionRefusedError ? connectionRefused : hostUnreachable));
            else
                endWith(httpStatus("502 Bad Gateway"));
        });
        connect(m_upstream, &QTcpSocket::disconnected, this, [this] {
            if (m_stage != Stage::relaying) return;
            // Passes on what the upstream sent just before closing, which would otherwise be lost.
            m_client->write(m_upstream->readAll());
            endWith({});
        });
        m_upstream->connectToHost(target.host, target.port);
    }

    void forwardBuffer() {
        if (m_buffer.isEmpty() || !m_upstream) return;
        m_upstream->write(m_buffer);
        m_buffer.clear();
    }

    void onClientGone() {
        if (m_upstream && m_upstream->state() != QAbstractSocket::UnconnectedState) {
            // Set first, because disconnecting the upstream can emit disconnected at once, and
            // that handler must no longer write to the client.
            m_stage = Stage::closing;
            m_upstream->disconnectFromHost();
        }
        deleteLater();
    }

    // Sends the last bytes and closes the client once they are out.
    void endWith(const QByteArray& last) {
        // Set first for the same reason: the upstream's disconnected handler would call endWith()
        // again.
        m_stage = Stage::closing;
        if (!last.isEmpty()) m_client->write(last);
        if (m_upstream) m_upstream->disconnectFromHost();
        m_client->disconnectFromHost();
        // A client that is already closed emits no further disconnected, so onClientGone() would
        // not delete the session. Otherwise the pending bytes go out first and that handler does
        // it.
        if (m_client->state() == QAbstractSocket::UnconnectedState) deleteLater();
    }

    QTcpSocket* m_client;
    QTcpSocket* m_upstream = nullptr;
    MixedProxyServer::DestinationRule m_allowed;
    QByteArray m_buffer;
    Stage m_stage = Stage::opening;
    bool m_socksGreeted = false;
};

}  // namespace

MixedProxyServer::MixedProxyServer(DestinationRule allowed, QObject* parent)
    : QObject(parent), m_allowed(std::move(allowed)) {}

MixedProxyServer::~MixedProxyServer() = default;

bool MixedProxyServer::listen(quint16 port) {
    // The previous listener goes first, so its port can be bound again; after a failure nothing is
    // listening.
    close();
    auto* server = new QTcpServer(this);
    server->setProxy(QNetworkProxy::NoProxy);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        m_bindError = "listen tcp 127.0.0.1:" + QString::number(port) + ": bind: " + bindReason(*server);
        delete server;
        return false;
    }
    m_bindError.clear();
    connect(server, &QTcpServer::newConnection, this, &MixedProxyServer::accept);
    m_server = server;
    return true;
}

bool MixedProxyServer::isListening() const {
    return m_server && m_server->isListening();
}

void MixedProxyServer::accept() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* client = m_server->nextPendingConnection()) {
        // The sessions are children of the server: closing it ends them all.
        new ProxySession(client, m_allowed, m_server);
    }
}

void MixedProxyServer::close() {
    if (!m_server) return;
    m_server->close();
    // Deferred because this may be called from within a signal of one of its sessions. The port is
    // released by close() above, while the sessions last until the event loop deletes the server.
    m_server->deleteLater();
    m_server = nullptr;
}

#include "moc_mixed_proxy_server.cpp"
