#pragma once

#include "core/timer_service.h"
#include "nodes/nodes_test_support.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// CDN addresses on loopback: one listener per address, all on one port,
// which serves both the TCP ping and the downloads. Each download request
// is answered as `reply` says for its address: a body sent at once, then a
// close after a delay on the timer service (fake time in tests), or never.
class LoopbackCdnServer {
public:
    struct Reply {
        qint64 bodyBytes = 0;
        std::chrono::milliseconds closeAfter{0};
        bool keepOpen = false;
    };

    explicit LoopbackCdnServer(const QStringList& addresses) {
        for (int attempt = 0; attempt < 20 && !listenAll(addresses); ++attempt) m_servers.clear();
        if (m_servers.empty()) throw std::runtime_error("cannot listen on the CDN addresses");
    }

    // "127.30.0.1" … for a v4 prefix "127.30.0." and hosts first … last.
    static QStringList hosts(const QString& prefix, int first, int last) {
        QStringList addresses;
        for (int host = first; host <= last; ++host) addresses << prefix + QString::number(host);
        return addresses;
    }

    quint16 port() const { return m_port; }
    // The addresses that got a download request, in order.
    const QStringList& requested() const { return m_requested; }
    // Nothing of a reply waits to be written or acknowledged by the client.
    bool settled() const {
        for (const QPointer<QTcpSocket>& socket : m_sockets) {
            if (!socket || socket->state() != QAbstractSocket::ConnectedState) continue;
            int queued = 0;
            ioctl(int(socket->socketDescriptor()), SIOCOUTQ, &queued);
            if (socket->bytesToWrite() > 0 || queued > 0) return false;
        }
        return true;
    }

    std::function<Reply(const QString& address)> reply = [](const QString&) { return Reply{}; };

private:
    bool listenAll(const QStringList& addresses) {
        m_port = 0;
        for (const QString& address : addresses) {
            auto server = std::make_unique<QTcpServer>();
            if (!server->listen(QHostAddress(address), m_port)) return false;
            m_port = server->serverPort();
            QTcpServer* raw = server.get();
            QObject::connect(raw, &QTcpServer::newConnection, [this, raw, address] { accept(raw, address); });
            m_servers.push_back(std::move(server));
        }
        return true;
    }

    void accept(QTcpServer* server, const QString& address) {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            m_sockets.append(socket);
            QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            auto head = std::make_shared<QByteArray>();
            QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, head, address] {
                if (head->contains("\r\n\r\n")) {
                    socket->readAll();
                    return;
                }
                *head += socket->readAll();
                if (head->contains("\r\n\r\n")) answer(socket, address);
            });
        }
    }

    void answer(QTcpSocket* socket, const QString& address) {
        m_requested.append(address);
        const Reply planned = reply(address);
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(planned.bodyBytes) +
                      "\r\nConnection: close\r\n\r\n");
        socket->write(QByteArray(qsizetype(planned.bodyBytes), 'c'));
        if (planned.keepOpen) return;
        if (planned.closeAfter.count() == 0) {
            socket->disconnectFromHost();
            return;
        }
        QPointer<QTcpSocket> guarded(socket);
        TimerService::instance().singleShot(planned.closeAfter, [guarded] {
            if (guarded) guarded->disconnectFromHost();
        });
    }

    std::vector<std::unique_ptr<QTcpServer>> m_servers;
    QList<QPointer<QTcpSocket>> m_sockets;
    QStringList m_requested;
    quint16 m_port = 0;
};
