/*
 * Runs a TLS and a plain server on every configured address and answers each GET, whatever its
 * path, with a paced download. listen() creates the servers through listenOn(), which ties each to
 * its address; accept() carries that address on to the request log and to m_pace. Size and pace
 * are read per request, so a changed setting applies from the next one.
 */
#include "fake_cdn_server.h"

#include "fake_raw_http.h"

#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

qint64 defaultPace(const QHostAddress& address) {
    const quint32 last = address.toIPv4Address() & 0xff;
    return qint64(2 + last % 8) * 1024 * 1024;
}

}  // namespace

FakeCdnServer::FakeCdnServer(QList<QHostAddress> addresses, IssuedCertificate certificate, QObject* parent)
    : QObject(parent), m_addresses(std::move(addresses)), m_certificate(std::move(certificate)), m_pace(defaultPace) {}

FakeCdnServer::~FakeCdnServer() = default;

bool FakeCdnServer::listen(quint16 tlsPort, quint16 plainPort) {
    // Old servers go first, so that they no longer hold ports that are to be bound again.
    m_servers.clear();
    m_tlsPort = tlsPort;
    m_plainPort = plainPort;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(m_certificate.certificate);
    tls.setPrivateKey(m_certificate.key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    for (const QHostAddress& address : std::as_const(m_addresses)) {
        auto secure = std::make_unique<QSslServer>();
        secure->setSslConfiguration(tls);
        auto plain = std::make_unique<QTcpServer>();
        // On false this pair is destroyed, while the servers of earlier addresses stay in
        // m_servers and keep listening.
        if (!listenOn(*secure, address, m_tlsPort) || !listenOn(*plain, address, m_plainPort)) return false;
        // A port of 0 is replaced by the one the first address got, so the next addresses have to
        // bind that same port.
        m_tlsPort = secure->serverPort();
        m_plainPort = plain->serverPort();
        m_servers.push_back(std::move(secure));
        m_servers.push_back(std::move(plain));
    }
    return true;
}

bool FakeCdnServer::listenOn(QTcpServer& server, const QHostAddress& address, quint16 port) {
    QTcpServer* raw = &server;
    connect(raw, &QTcpServer::pendingConnectionAvailable, this, [this, raw, address] { accept(raw, address); });
    return server.listen(address, port);
}

void FakeCdnServer::accept(QTcpServer* server, const QHostAddress& address) {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QTcpSocket> guarded(socket);
        onRequestHead(socket, [this, guarded, address](const QByteArray& head) {
            if (!guarded) return;
            // Logged before the method check, so refused requests count too.
            m_requests.append({address, head});
            if (!head.startsWith("GET ")) {
                guarded->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                guarded->disconnectFromHost();
                return;
            }
            streamPacedDownload(guarded, m_downloadBytes, m_pace(address));
        });
    }
}

#include "moc_fake_cdn_server.cpp"
