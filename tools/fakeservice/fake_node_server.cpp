#include "fake_node_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {
constexpr std::chrono::milliseconds kPaceStep{20};
constexpr qsizetype kMaxHeadBytes = 16 * 1024;
}  // namespace

FakeNodeServer::FakeNodeServer(QHostAddress address, QObject* parent)
    : QObject(parent), m_address(std::move(address)) {}

FakeNodeServer::~FakeNodeServer() {
    close();
}

quint16 FakeNodeServer::listen(quint16 port) {
    close();
    m_server = std::make_unique<QTcpServer>();
    connect(m_server.get(), &QTcpServer::newConnection, this, &FakeNodeServer::accept);
    if (!m_server->listen(m_address, port)) {
        m_server.reset();
        return 0;
    }
    m_port = m_server->serverPort();
    return m_port;
}

void FakeNodeServer::close() {
    m_server.reset();
    for (const QPointer<QTcpSocket>& socket : std::as_const(m_sockets))
        if (socket) socket->deleteLater();
    m_sockets.clear();
}

void FakeNodeServer::accept() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_sockets.removeIf([](const QPointer<QTcpSocket>& held) { return held.isNull(); });
        m_sockets.append(socket);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
            if (head->contains("\r\n\r\n")) {
                socket->readAll();
                return;
            }
            *head += socket->readAll();
            if (head->size() > kMaxHeadBytes) {
                socket->abort();
                return;
            }
            if (head->contains("\r\n\r\n")) handle(socket, *head);
        });
    }
}

void FakeNodeServer::handle(QTcpSocket* socket, const QByteArray& head) {
    if (m_mode == Mode::silent) return;
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QByteArray target = requestLine.value(1);
    const bool download = target.startsWith("http://") || target.startsWith("https://");
    QPointer<QTcpSocket> guarded(socket);
    if (!download) {
        ++m_probeRequests;
        QTimer::singleShot(m_delay, socket, [guarded] {
            if (!guarded) return;
            guarded->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            guarded->disconnectFromHost();
        });
        return;
    }
    ++m_downloadRequests;
    QTimer::singleShot(m_delay, socket, [this, guarded] {
        if (guarded) streamDownload(guarded);
    });
}

void FakeNodeServer::streamDownload(QTcpSocket* socket) {
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                  QByteArray::number(m_downloadBytes) + "\r\nConnection: close\r\n\r\n");
    auto left = std::make_shared<qint64>(m_downloadBytes);
    const qint64 perStep = std::max<qint64>(1, m_bytesPerSecond * kPaceStep.count() / 1000);
    auto* pace = new QTimer(socket);
    pace->setInterval(kPaceStep);
    connect(pace, &QTimer::timeout, socket, [socket, pace, left, perStep] {
        // Keep the send buffer short, so the pace is what the reader sees.
        if (socket->bytesToWrite() > perStep) return;
        const qint64 chunk = std::min(*left, perStep);
        socket->write(QByteArray(static_cast<qsizetype>(chunk), 'v'));
        *left -= chunk;
        if (*left <= 0) {
            pace->stop();
            socket->disconnectFromHost();
        }
    });
    pace->start();
}

#include "moc_fake_node_server.cpp"
