/*
 * Plays a node over plain TCP: each accepted socket waits for a request head, and the request
 * target decides between a short 204 answer and a paced download. Mode and delay are read when the
 * head arrives, so a change affects later requests on open sockets too.
 */
#include "fake_node_server.h"

#include "fake_raw_http.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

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
    // Accepted sockets are by default children of the QTcpServer and go with it; their QPointers
    // then read null and are skipped here.
    for (const QPointer<QTcpSocket>& socket : std::as_const(m_sockets))
        if (socket) socket->deleteLater();
    m_sockets.clear();
}

void FakeNodeServer::accept() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_sockets.removeIf([](const QPointer<QTcpSocket>& held) { return held.isNull(); });
        m_sockets.append(socket);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        onRequestHead(socket, [this, socket](const QByteArray& head) { handle(socket, head); });
    }
}

void FakeNodeServer::handle(QTcpSocket* socket, const QByteArray& head) {
    if (m_mode == Mode::silent) return;
    // "GET /generate_204 HTTP/1.1" gives "/generate_204"; value(1) is empty for a line without a
    // second word, which then counts as a probe.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QByteArray target = requestLine.value(1);
    const bool download = target.startsWith("http://") || target.startsWith("https://");
    QPointer<QTcpSocket> guarded(socket);
    if (!download) {
        ++m_probeRequests;
        // With the socket as context, the timer never fires once the socket is destroyed.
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
    // Size and rate are read after the delay, so values set meanwhile still apply.
    streamPacedDownload(socket, m_downloadBytes, m_bytesPerSecond);
}

#include "moc_fake_node_server.cpp"
