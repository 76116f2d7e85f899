#pragma once

#include "api/http_headers.h"

#include <QByteArray>
#include <QString>

class EnvelopeCrypto;

// The device signature of one request: X-Device-Id, X-Device-Sig,
// X-Device-Nonce, X-Device-Timestamp and X-Device-SecretVer. The signature is
// HMAC-SHA256 under the device secret over the canonical request
//   "POST" \n path \n canonical query \n hex SHA-256 of the body bytes \n
//   timestamp \n nonce \n secret version
// with the time (whole seconds) taken here and a fresh 16-byte nonce.
HttpHeaders signDeviceRequest(const QString& canonicalQuery, const EnvelopeCrypto& crypto, const QString& deviceId,
                              const QString& deviceSecret, const QString& path, const QByteArray& bodyBytes,
                              int secretVersion);

// The seven lines the signature covers, joined by "\n".
QByteArray deviceCanonicalRequest(const QString& path, const QString& canonicalQuery, const QString& bodySha256Hex,
                                  const QString& timestamp, const QString& nonce, const QString& secretVersion);
