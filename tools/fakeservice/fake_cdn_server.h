#pragma once

#include "test_certificates.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

// CDN addresses of the fake service's providers, on loopback: every address
// listens on a TLS port (with a certificate of the test CA for the providers'
// speed-test host names; it also stands in for port 443 of the TCP ping) and
// on a plain port. A GET is answered with a paced download whose pace
// depends on the address, so an optimisation finds real differences.
class FakeCdnServer : public QObject {
    Q_OBJECT
public:
    FakeCdnServer(QList<QHostAddress> addresses, IssuedCertificate certificate, QObject* parent = nullptr);
    ~FakeCdnServer() override;

    // Listens on every address (0 picks the ports at the first address);
    // false when one of them cannot.
    bool listen(quint16 tlsPort = 0, quint16 plainPort = 0);
    quint16 tlsPort() const { return m_tlsPort; }
    quint16 plainPort() const { return m_plainPort; }

    void setDownloadBytes(qint64 bytes) { m_downloadBytes = bytes; }
    // Bytes per second for an address; by default 2 to 9 MiB/s by its last byte.
    void setPace(std::function<qint64(const QHostAddress&)> pace) { m_pace = std::move(pace); }

    // The request heads received, with the address each came to.
    struct Request {
        QHostAddress address;
        QByteArray head;
    };
    const QList<Request>& requests() const { return m_requests; }

private:
    bool listenOn(QTcpServer& server, const QHostAddress& address, quint16 port);
    void accept(QTcpServer* server, const QHostAddress& address);

    QList<QHostAddress> m_addresses;
    IssuedCertificate m_certificate;
    quint16 m_tlsPort = 0;
    quint16 m_plainPort = 0;
    qint64 m_downloadBytes = 20 * 1024 * 1024;
    std::function<qint64(const QHostAddress&)> m_pace;
    std::vector<std::unique_ptr<QTcpServer>> m_servers;
    QList<Request> m_requests;
};
