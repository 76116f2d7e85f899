#pragma once

// A client-mode SNTP exchange (RFC 5905, RFC 4330) of the client's own:
// one 48-byte request per server, one reply checked against it, the
// clock offset from the four time stamps.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// NTP time stamp (seconds since 1900 in the high 32 bits, the fraction in the
// low 32) of a wall time in microseconds since 1970.
quint64 ntpTimestampFromEpochMicros(qint64 epochMicros);

// Leap indicator 0, version 4, mode 3 (client); every field zero except the
// transmit time stamp.
QByteArray buildNtpRequest(quint64 transmitTimestamp);

// The offset ((T2 − T1) + (T3 − T4)) / 2 in milliseconds (true time minus
// local time) of a reply to the request sent at T1 and read at T4, or none
// when the datagram is no valid answer to that request: shorter than 48
// bytes, not mode 4 (server), stratum outside 1–15, leap indicator 3
// (clock not synchronised), an originate time stamp other than T1, or a
// zero transmit time stamp.
std::optional<qint64> ntpOffsetMs(const QByteArray& reply, quint64 requestTransmit, quint64 replyReceived);

// One query: resolves the server's name with the system resolver (at most
// `lookupLimit`), sends the request to its first address (IPv4 first) on
// `port` and waits at most `replyLimit` for a valid reply from that address
// and port; other datagrams are ignored. None on any failure.
QCoro::Task<std::optional<qint64>> queryNtpOffset(QString server, quint16 port, std::chrono::milliseconds lookupLimit,
                                                  std::chrono::milliseconds replyLimit);
