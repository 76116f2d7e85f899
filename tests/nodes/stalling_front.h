#pragma once

#include <QHostAddress>
#include <QNetworkProxy>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <stdexcept>

// A TCP front for an endpoint of the fake service: it holds the first
// `stalled` connections without reading them (a TLS handshake through it
// never completes, as on a path that swallows packets) and relays every
// later connection to the endpoint. It listens on the endpoint's own address,
// so the endpoint's certificate fits.
class StallingFront {
public:
    StallingFront(const QHostAddress& address, quint16 targetPort, int stalled)
        : m_address(address), m_targetPort(targetPort), m_stalled(stalled) {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
        if (!m_server.listen(address, 0)) throw std::runtime_error("the front cannot listen");
    }
    ~StallingFront() {
        for (const QPointer<QTcpSocket>& socket : std::as_const(m_sockets))
            if (socket) socket->deleteLater();
    }

    // Drops the held connections, as a path that swallowed them finally
    // gives up on them.
    void release() {
        for (qsizetype i = 0; i < m_sockets.size() && i < m_stalled; ++i)
            if (m_sockets[i]) m_sockets[i]->abort();
    }

    QString url() const { return "https://" + m_address.toString() + ":" + QString::number(m_server.serverPort()); }
    int connections() const { return m_connections; }

private:
    void accept() {
        while (QTcpSocket* client = m_server.nextPendingConnection()) {
            ++m_connections;
            m_sockets.append(client);
            if (m_connections <= m_stalled) continue;
            auto* upstream = new QTcpSocket(client);
            upstream->setProxy(QNetworkProxy::NoProxy);
            QObject::connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
            QObject::connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
            QObject::connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            QObject::connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
            upstream->connectToHost(m_address, m_targetPort);
            if (client->bytesAvailable() > 0) upstream->write(client->readAll());
        }
    }

    QHostAddress m_address;
    quint16 m_targetPort;
    int m_stalled;
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    int m_connections = 0;
};
