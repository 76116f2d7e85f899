/*
 * Builds the canonical text of a request and signs it with the device secret. signDeviceRequest
 * prepares the time, nonce, version and body hash as texts, has deviceCanonicalRequest join them,
 * and puts the signature into headers. Nothing is kept between calls, so a repeated request gets a
 * new nonce and signature.
 */
#include "api/device_request_signing.h"

#include "api/envelope_crypto.h"
#include "core/clock.h"

#include <QStringList>

namespace {
constexpr qsizetype kNonceBytes = 16;
}  // namespace

// An empty query still takes up its own line, so the other fields keep their positions.
QByteArray deviceCanonicalRequest(const QString& path, const QString& canonicalQuery, const QString& bodySha256Hex,
                                  const QString& timestamp, const QString& nonce, const QString& secretVersion) {
    const QStringList lines{QStringLiteral("POST"), path, canonicalQuery, bodySha256Hex, timestamp, nonce,
                            secretVersion};
    return lines.join(u'\n').toUtf8();
}

HttpHeaders signDeviceRequest(const QString& canonicalQuery, const EnvelopeCrypto& crypto, const QString& deviceId,
                              const QString& deviceSecret, const QString& path, const QByteArray& bodyBytes,
                              int secretVersion) {
    const QString timestamp = QString::number(Clock::instance().epochSeconds());
    const QString nonce = EnvelopeCrypto::lowerHex(crypto.randomBytes(kNonceBytes));
    // One text serves both the signed lines and the header, so the two can't differ.
    const QString version = QString::number(secretVersion);
    const QByteArray canonical = deviceCanonicalRequest(
        path, canonicalQuery, EnvelopeCrypto::lowerHex(crypto.sha256(bodyBytes)), timestamp, nonce, version);
    const QString signature = EnvelopeCrypto::lowerHex(crypto.hmacSha256(deviceSecret.toUtf8(), canonical));

    HttpHeaders headers;
    headers.set(QStringLiteral("X-Device-Id"), deviceId);
    headers.set(QStringLiteral("X-Device-Sig"), signature);
    headers.set(QStringLiteral("X-Device-Nonce"), nonce);
    headers.set(QStringLiteral("X-Device-Timestamp"), timestamp);
    headers.set(QStringLiteral("X-Device-SecretVer"), version);
    return headers;
}
