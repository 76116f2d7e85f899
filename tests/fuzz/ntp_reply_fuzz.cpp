// The NTP reply reader: a datagram from a time server on UDP port 123.
// Invariants: no read past the datagram; an offset only for a server reply
// to this request (its originate time stamp), within what two 64-bit time
// stamps allow; a reply written for the request reads back the offset it
// was written with.

#include "api/ntp_client.h"
#include "fuzz_support.h"

#include <cstdlib>

namespace {

quint64 readU64(const QByteArray& bytes, qsizetype at) {
    quint64 value = 0;
    for (qsizetype i = 0; i < 8; ++i) value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

void putU64(QByteArray& packet, qsizetype at, quint64 value) {
    for (int i = 0; i < 8; ++i) packet[at + i] = char(value >> (56 - 8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray reply = fuzzBytes(data, size);
    // The request's time stamp is the one the reply names, so the reader gets past its origin check;
    // the arrival time comes from the bytes after the packet.
    const quint64 sent = size >= 48 ? readU64(reply, 24) : 0;
    const quint64 arrived = size >= 56 ? readU64(reply, 48) : sent;

    const std::optional<qint64> offset = ntpOffsetMs(reply, sent, arrived);
    if (offset) {
        const int mode = quint8(reply[0]) & 7;
        const int stratum = quint8(reply[1]);
        FUZZ_CHECK(size >= 48 && mode == 4 && stratum >= 1 && stratum <= 15 && (quint8(reply[0]) >> 6) != 3,
                   "an offset from a datagram that is no valid server reply");
        // Two differences of at most 2^63 units of 2^-32 s, halved.
        FUZZ_CHECK(std::llabs(*offset) <= (qint64(1) << 31) * 1000 + 1, "offset beyond the time stamps' range");
        FUZZ_CHECK(!ntpOffsetMs(reply, sent + 1, arrived), "an offset for another request");
    }

    // The request for a time stamp from the input, and a reply to it that
    // shows the server's clock `skew` seconds ahead.
    const quint64 stamp = (sent & ~quint64(0xffffffff)) | 1;
    const QByteArray request = buildNtpRequest(stamp);
    FUZZ_CHECK(request.size() == 48 && (quint8(request[0]) & 7) == 3 && readU64(request, 40) == stamp, "request form");
    FUZZ_CHECK(!ntpOffsetMs(request, stamp, stamp), "a request read as a reply");
    const qint64 skew = size >= 1 ? qint64(data[size - 1]) - 128 : 0;
    QByteArray answer = request;
    answer[0] = char((4 << 3) | 4);
    answer[1] = 2;
    putU64(answer, 24, stamp);
    putU64(answer, 32, stamp + quint64(skew) * (quint64(1) << 32));
    putU64(answer, 40, stamp + quint64(skew) * (quint64(1) << 32));
    FUZZ_CHECK(ntpOffsetMs(answer, stamp, stamp) == skew * 1000, "a written reply does not read back its offset");
    return 0;
}
