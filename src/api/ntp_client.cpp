/*
 * Asks one NTP server for the time and works out how far the local clock is from it, in
 * milliseconds. queryNtpOffset() resolves the name, sends a 48-byte request carrying the local
 * send time, and computes the offset from the reply. That send time is both the mark a reply must
 * echo and the first of the four times in the calculation. Time stamps are 64-bit NTP values:
 * seconds since 1900 in the upper half, fractions of a second in the lower.
 */
#include "api/ntp_client.h"

#include "api/system_host_lookup.h"
#include "api/udp_exchange.h"
#include "core/app_log.h"
#include "core/clock.h"

#include <QHostAddress>

#include <cmath>

namespace {
constexpr qint64 kNtpEpochOffsetSeconds = 2'208'988'800;  // 1900-01-01 to 1970-01-01
constexpr qsizetype kPacketBytes = 48;
constexpr double kFractionPerSecond = 4294967296.0;

// Reads big-endian, the byte order of NTP; the caller has to make sure that eight bytes follow the
// offset.
quint64 readU64(const QByteArray& bytes, qsizetype offset) {
    quint64 value = 0;
    for (qsizetype i = 0; i < 8; ++i) value = (value << 8) | static_cast<quint8>(bytes[offset + i]);
    return value;
}

// The difference of two time stamps as a signed count of 2^-32 s; wrapping
// subtraction keeps it right across an NTP era boundary.
qint64 difference(quint64 later, quint64 earlier) {
    return static_cast<qint64>(later - earlier);
}
}  // namespace

// Expects a time from 1970 on, since a negative remainder would spoil the fraction. Half a second,
// 500000 µs, becomes the fraction 2^31. The shift keeps the low 32 bits of the seconds, which is
// how NTP eras wrap.
quint64 ntpTimestampFromEpochMicros(qint64 epochMicros) {
    const qint64 seconds = epochMicros / 1'000'000 + kNtpEpochOffsetSeconds;
    const qint64 micros = epochMicros % 1'000'000;
    const auto fraction = static_cast<quint64>((static_cast<unsigned __int128>(micros) << 32) / 1'000'000);
    return (static_cast<quint64>(seconds) << 32) | fraction;
}

QByteArray buildNtpRequest(quint64 transmitTimestamp) {
    QByteArray packet(kPacketBytes, '\0');
    // Leap indicator 0, version 4, mode 3 (client): 32 + 3 = 35.
    packet[0] = static_cast<char>((0 << 6) | (4 << 3) | 3);
    // The transmit time stamp fills bytes 40 to 47, highest byte first; the other fields stay
    // zero.
    for (int i = 0; i < 8; ++i) packet[40 + i] = static_cast<char>(transmitTimestamp >> (56 - 8 * i));
    return packet;
}

// A positive result means that the server is ahead. With a server 2 s ahead and 0.1 s of travel
// each way, the differences are 2.1 s and 1.9 s; half their sum is 2000 ms, so equal travel times
// cancel out.
std::optional<qint64> ntpOffsetMs(const QByteArray& reply, quint64 requestTransmit, quint64 replyReceived) {
    if (reply.size() < kPacketBytes) return std::nullopt;
    const auto first = static_cast<quint8>(reply[0]);
    const int leap = first >> 6;
    const int mode = first & 0x07;
    const int stratum = static_cast<quint8>(reply[1]);
    // Takes only a server's answer (mode 4) from a synchronised clock: leap 3 means
    // unsynchronised, and stratum 0 marks a refusal rather than a time.
    if (mode != 4 || leap == 3 || stratum < 1 || stratum > 15) return std::nullopt;
    const quint64 originate = readU64(reply, 24);
    const quint64 received = readU64(reply, 32);
    const quint64 transmitted = readU64(reply, 40);
    // A server copies the request's transmit time into the originate field, so a mismatch shows a
    // reply to some other request.
    if (originate != requestTransmit || transmitted == 0) return std::nullopt;

    // Each difference becomes a double before the addition, because the sum of two could overflow
    // 64 signed bits.
    const double twice = static_cast<double>(difference(received, requestTransmit)) +
                         static_cast<double>(difference(transmitted, replyReceived));
    return std::llround(twice / 2.0 * 1000.0 / kFractionPerSecond);
}

// The server name is taken by value so that it outlives the suspensions. A failed lookup, a
// missing reply and a caught exception all end as no offset, with a debug log line.
QCoro::Task<std::optional<qint64>> queryNtpOffset(QString server, quint16 port, std::chrono::milliseconds lookupLimit,
                                                  std::chrono::milliseconds replyLimit) {
    try {
        QCoro::Task<QList<QHostAddress>> lookup = lookupHostAddresses(server, lookupLimit);
        const QList<QHostAddress> addresses = co_await lookup;
        // The first address is the fallback; the first IPv4 address in the list is preferred over
        // it.
        QHostAddress address = addresses.first();
        for (const QHostAddress& candidate : addresses) {
            if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                address = candidate;
                break;
            }
        }
        // The local address must be of the same family as the target.
        const QHostAddress bind =
            address.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4;
        const quint64 transmit = ntpTimestampFromEpochMicros(Clock::instance().epochMicros());
        QCoro::Task<std::optional<DatagramReply>> exchange = exchangeDatagram(
            bind, address, port, buildNtpRequest(transmit), replyLimit, [transmit](const QByteArray& bytes) {
                // T4 is not known yet here; the checks do not depend on it.
                return ntpOffsetMs(bytes, transmit, transmit).has_value();
            });
        const std::optional<DatagramReply> reply = co_await exchange;
        if (!reply) {
            AppLog::debug("time sync: no reply from " + server);
            co_return std::nullopt;
        }
        // Uses the arrival time recorded with the reply, so a delay in resuming this coroutine
        // does not distort the offset.
        co_return ntpOffsetMs(reply->bytes, transmit, ntpTimestampFromEpochMicros(reply->receivedAtMicros));
    } catch (const std::exception& error) {
        AppLog::debug("time sync: " + server + " failed: " + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}
