#pragma once

#include "api/api_exception.h"
#include "api/handshake_api.h"
#include "core/clock.h"
#include "core/timer_service.h"
#include "fake_crypto.h"

#include <QHash>

#include <chrono>
#include <optional>

// A handshake client that answers on the timer service, so fake time decides
// when a handshake ends: after `delay`, never (`hang`), or with a failure.
// It plays the service's side with the service half's own crypto and keeps
// each session's key as the service derived it.
class ScriptedHandshakeApi final : public HandshakeApi {
public:
    ScriptedHandshakeApi() : HandshakeApi(Settings{}) {}

    QCoro::Task<HandshakeAnswer> init(QString clientPublicKeyBase64) override {
        const int number = ++calls;
        const std::chrono::milliseconds wait = hang ? std::chrono::hours(24) : delay;
        const std::optional<QString> failure = failWith;
        QCoro::Task<> sleeping = TimerService::instance().sleepFor(wait);
        co_await sleeping;
        if (failure) {
            ApiException::Fields fields;
            fields.message = *failure;
            throw ApiException(std::move(fields));
        }
        const FakeCrypto::KeyPair server = FakeCrypto::x25519KeyPair();
        const QByteArray clientKey = QByteArray::fromBase64(clientPublicKeyBase64.toLatin1());
        HandshakeAnswer answer;
        answer.sessionId = QStringLiteral("sid-%1").arg(number);
        answer.serverPublicKey = QString::fromLatin1(server.publicKey.toBase64());
        answer.kid = QStringLiteral("k%1").arg(number);
        answer.expiresAt = expiresAt.value_or(Clock::instance().epochSeconds() + lifetime.count());
        serviceKeys.insert(answer.sessionId,
                           FakeCrypto::hkdfSha256(*FakeCrypto::x25519(server.privateKey, clientKey),
                                                  answer.sessionId.toUtf8(), "v2board-app-aes256-gcm", 32));
        co_return answer;
    }

    int calls = 0;
    std::chrono::milliseconds delay{0};
    bool hang = false;
    std::optional<QString> failWith;
    std::chrono::seconds lifetime{3600};
    // An expiry time to answer instead of now plus the lifetime.
    std::optional<qint64> expiresAt;
    // Session id → the key as the service side derived it.
    QHash<QString, QByteArray> serviceKeys;
};
