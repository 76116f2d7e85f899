#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>

class QTcpSocket;

// Raw HTTP/1.1 on a socket, for the servers that play nodes and CDN addresses.

// Calls `handle` once with the request head (up to the blank line); a head
// above 16 KiB aborts the connection. Later bytes are read and dropped.
void onRequestHead(QTcpSocket* socket, std::function<void(const QByteArray& head)> handle);

// Answers a download on `socket`: a 200 header announcing `bytes`, then the
// body paced at `bytesPerSecond` in 20 ms steps (keeping the send buffer
// short, so the pace is what the reader sees), then a close.
void streamPacedDownload(QTcpSocket* socket, qint64 bytes, qint64 bytesPerSecond);

// Writes `head`, then `bytes` of body from `piece(offset, size)` at
// `bytesPerSecond` in 20 ms steps, then closes; with `stallAfter` it stops
// writing after that many body bytes and leaves the connection open.
void streamPacedBody(QTcpSocket* socket, const QByteArray& head, qint64 bytes, qint64 bytesPerSecond,
                     std::function<QByteArray(qint64 offset, qint64 size)> piece, qint64 stallAfter = -1);
