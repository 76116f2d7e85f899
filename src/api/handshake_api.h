#pragma once

#include "api/envelope_crypto.h"
#include "core/wire_json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <memory>
#include <utility>

class HttpClient;

// What the service answers to a handshake, after its signature check.
struct HandshakeAnswer {
    QString sessionId;
    QString serverPublicKey;
    QString kid;
    qint64 expiresAt = 0;
};

// The handshake client: an HTTP client of its own without interceptors that
// POSTs the client's fresh X25519 key to "/api/v1/app/handshake/init" and
// checks the service's Ed25519 signature over its half. Over plain HTTP an
// unsigned answer is refused, since anyone on the path could have made it.
class HandshakeApi {
public:
    static constexpr std::chrono::seconds kTimeout{10};
    static constexpr char kPath[] = "/api/v1/app/handshake/init";

    // Key id → 32-byte Ed25519 public key, in table order.
    using SigningKeys = QList<std::pair<QString, QByteArray>>;

    struct Settings {
        QString baseUrl;
        SigningKeys signingKeys;
        QList<QSslCertificate> extraCaCertificates;
        std::chrono::milliseconds connectTimeout = kTimeout;
        std::chrono::milliseconds sendTimeout = kTimeout;
        std::chrono::milliseconds receiveTimeout = kTimeout;
    };

    explicit HandshakeApi(Settings settings);
    virtual ~HandshakeApi();
    HandshakeApi(const HandshakeApi&) = delete;
    HandshakeApi& operator=(const HandshakeApi&) = delete;

    // Fails with ApiException.
    virtual QCoro::Task<HandshakeAnswer> init(QString clientPublicKeyBase64);

    QString baseUrl() const;
    void setBaseUrl(const QString& baseUrl);
    const SigningKeys& signingKeys() const { return m_signingKeys; }

private:
    std::unique_ptr<HttpClient> m_client;
    SigningKeys m_signingKeys;
    EnvelopeCrypto m_crypto;
};

// The four members of a handshake answer, after the signature check:
// required over plain HTTP, checked over TLS when the answer has one.
// Throws ApiException.
HandshakeAnswer readHandshakeAnswer(const WireJson& answer, bool plaintext, const HandshakeApi::SigningKeys& keys,
                                    const EnvelopeCrypto& crypto);

// The handshake client as the registry creates it: AppConfig's base URL, the
// signing keys and trust settings of the endpoint settings. Throws StateError
// when AppConfig has not been initialised.
std::unique_ptr<HandshakeApi> createHandshakeApi();
