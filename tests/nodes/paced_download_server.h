#pragma once

#include "nodes/nodes_test_support.h"
#include "test_certificates.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <memory>
#include <optional>
#include <stdexcept>

// A loopback download server that the test paces by hand: it keeps every
// request it receives and sends what the test tells it, when the test tells
// it, to the newest connection. With a certificate it speaks TLS.
class PacedDownloadServer {
public:
    explicit PacedDownloadServer(const QString& address = QStringLiteral("127.0.0.1"),
                                 std::optional<IssuedCertificate> tls = std::nullopt) {
        if (tls) {
            auto server = std::make_unique<QSslServer>();
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(tls->certificate);
            config.setPrivateKey(tls->key);
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(config);
            m_server = std::move(server);
        } else {
            m_server = std::make_unique<QTcpServer>();
        }
        QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, [this] { accept(); });
        if (!m_server->listen(QHostAddress(address), 0)) throw std::runtime_error("cannot listen");
    }

    quint16 port() const { return m_server->serverPort(); }
    const QList<QByteArray>& requests() const { return m_requests; }
    int connections() const { return m_connections; }

    // Waits in real time until `count` request heads have arrived.
    bool waitForRequests(int count = 1) {
        return pumpUntil([&] { return m_requests.size() >= count; });
    }
    // Sends to the newest connection and waits until the client's side has
    // taken every byte in (nothing left unacknowledged in the send queue), so
    // the client reads them before the test moves fake time on.
    void send(const QByteArray& bytes) {
        if (!m_socket) throw std::runtime_error("no connection to send on");
        m_socket->write(bytes);
        pumpUntil([&] { return !m_socket || (m_socket->bytesToWrite() == 0 && unacknowledged(*m_socket) == 0); });
        pumpFor(std::chrono::milliseconds(20));
    }
    void close() {
        if (m_socket) m_socket->disconnectFromHost();
        pumpFor(std::chrono::milliseconds(30));
    }

    static QByteArray header(qint64 length) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
               QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    }

private:
    static int unacknowledged(const QTcpSocket& socket) {
        int queued = 0;
        if (ioctl(int(socket.socketDescriptor()), SIOCOUTQ, &queued) != 0) return 0;
        return queued;
    }

    void accept() {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            ++m_connections;
            m_socket = socket;
            auto head = std::make_shared<QByteArray>();
            QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, head] {
                *head += socket->readAll();
                const qsizetype end = head->indexOf("\r\n\r\n");
                if (end < 0) return;
                m_requests.append(head->left(end + 4));
                head->remove(0, end + 4);
            });
        }
    }

    std::unique_ptr<QTcpServer> m_server;
    QPointer<QTcpSocket> m_socket;
    QList<QByteArray> m_requests;
    int m_connections = 0;
};
