/*
 * Plays the server side of an HTTP exchange by reacting to socket signals, without blocking. One
 * part gathers incoming bytes until the head is complete, and the other writes a body in timed
 * portions. The state of each transfer lives in shared pointers held by the connected lambdas, so
 * it lasts as long as the connection does.
 */
#include "fake_raw_http.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {
constexpr std::chrono::milliseconds kPaceStep{20};
constexpr qsizetype kMaxHeadBytes = 16 * 1024;
}  // namespace

void onRequestHead(QTcpSocket* socket, std::function<void(const QByteArray& head)> handle) {
    auto head = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, head, handle = std::move(handle)] {
        // The head is already handled, so further bytes are drained and `handle` is not called
        // again.
        if (head->contains("\r\n\r\n")) {
            socket->readAll();
            return;
        }
        *head += socket->readAll();
        // Checked before the blank line, so an oversized head is refused even when complete. Body
        // bytes that arrived with the head count too, and are passed to `handle`.
        if (head->size() > kMaxHeadBytes) {
            socket->abort();
            return;
        }
        if (head->contains("\r\n\r\n")) handle(*head);
    });
}

void streamPacedDownload(QTcpSocket* socket, qint64 bytes, qint64 bytesPerSecond) {
    streamPacedBody(
        socket,
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(bytes) +
            "\r\nConnection: close\r\n\r\n",
        bytes, bytesPerSecond, [](qint64, qint64 size) { return QByteArray(static_cast<qsizetype>(size), 'v'); });
}

void streamPacedBody(QTcpSocket* socket, const QByteArray& head, qint64 bytes, qint64 bytesPerSecond,
                     std::function<QByteArray(qint64 offset, qint64 size)> piece, qint64 stallAfter) {
    socket->write(head);
    const qint64 end = stallAfter >= 0 ? std::min(stallAfter, bytes) : bytes;
    auto sent = std::make_shared<qint64>(0);
    // At 1,000,000 bytes per second a step is 20,000 bytes. The minimum of 1 keeps very low rates
    // moving: 40 per second would round down to 0.
    const qint64 perStep = std::max<qint64>(1, bytesPerSecond * kPaceStep.count() / 1000);
    auto* pace = new QTimer(socket);
    pace->setInterval(kPaceStep);
    QObject::connect(pace, &QTimer::timeout, socket,
                     [socket, pace, sent, perStep, end, stall = end < bytes, piece = std::move(piece)] {
                         // Skips this tick while more than one step is still unsent, so a slow
                         // reader does not make the buffer grow.
                         if (socket->bytesToWrite() > perStep) return;
                         const qint64 chunk = std::min(end - *sent, perStep);
                         if (chunk > 0) socket->write(piece(*sent, chunk));
                         *sent += chunk;
                         if (*sent < end) return;
                         pace->stop();
                         // disconnectFromHost() first lets the pending bytes go out, so the end of
                         // the body is not lost.
                         if (!stall) socket->disconnectFromHost();
                     });
    pace->start();
}
