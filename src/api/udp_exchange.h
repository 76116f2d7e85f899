#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHostAddress>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

// A UDP socket failed (bind, send or a reported error); the text is the socket's.
class UdpSocketError : public std::runtime_error, public NetworkPathError, public NamedError {
public:
    explicit UdpSocketError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString typeName() const override { return QStringLiteral("UdpSocketError"); }
};

// A datagram that answered a query, with the local wall time (Clock) at
// which it was read.
struct DatagramReply {
    QByteArray bytes;
    qint64 receivedAtMicros = 0;
};

// One query over UDP: a fresh socket on an ephemeral port of `bindAddress`
// sends `query` to server:port and waits, at most `limit` on the timer
// service, for the first datagram that comes from exactly that address and
// port and that `accept` takes; every other datagram is dropped and the
// wait goes on. None when the limit passes; UdpSocketError on a socket
// failure. The socket is closed in every case.
QCoro::Task<std::optional<DatagramReply>> exchangeDatagram(QHostAddress bindAddress, QHostAddress server, quint16 port,
                                                           QByteArray query, std::chrono::milliseconds limit,
                                                           std::function<bool(const QByteArray&)> accept);
