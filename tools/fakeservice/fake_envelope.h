#pragma once

#include "fake_answer.h"
#include "fake_request.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// The service's half of the envelope: the X25519 handshake signed with the
// test key, opening and checking sealed requests (time, nonce, session,
// tag, the device signature against the device secret), sealing answers,
// and device registration, secret refresh and heartbeat. Tests flip the
// switches: handshake modes, forgetting sessions or devices, a changed
// expected secret, an error code forced once or always. Its own refusals
// ("APP_ENC_*", "APP_DEV_*", the handshake limit) are technical texts in
// English, which the client shows as an internal error whatever its language.
class FakeEnvelope {
public:
    enum class HandshakeMode {
        signedAnswer,
        unsignedAnswer,
        badSignature,
        unknownKeyId,
        missingMember,
        shortExpiry,
        limit,
        hang
    };

    struct Device {
        QString id;
        QString secret;
        int version = 1;
        // Secrets the device had before; a refresh signed with one is still accepted.
        QList<std::pair<QString, int>> previous;
        // What the device said of itself at registration and since in its
        // heartbeats ("device_name", "platform", "app_version", "os_version",
        // "country", "device_model"), and when it registered and last made a
        // signed request (epoch seconds).
        FakeJson facts = FakeJson::object();
        qint64 registeredAt = 0;
        qint64 lastSeenAt = 0;
    };

    static constexpr qint64 kSkewSeconds = 300;
    static constexpr qint64 kShortExpirySeconds = 20;

    using Scripted = std::function<std::optional<FakeAnswer>(const FakeRequest&)>;
    using BuiltIn = std::function<FakeAnswer(const FakeRequest&)>;

    FakeEnvelope(QByteArray signingPrivateKey, QString signingKeyId);

    // Answers one request: the handshake itself, or the opened and checked
    // request's answer (a script, else the service's own), sealed.
    FakeAnswer answer(FakeRequest& request, const Scripted& scripted, const BuiltIn& builtIn);

    // Plain requests are refused ("APP_ENC_MALFORMED", "APP_ENC_EMPTY_BODY")
    // instead of being answered in plain.
    void setRequired(bool required) { m_required = required; }
    void setHandshakeMode(HandshakeMode mode) { m_mode = mode; }
    void setSessionLifetime(std::chrono::seconds lifetime) { m_lifetime = lifetime; }
    // The service's clock in epoch seconds (tests give it their fake clock).
    void setClock(std::function<qint64()> epochSeconds) { m_clock = std::move(epochSeconds); }
    // Error answers of known sessions go out sealed (the default) or in plain.
    void setSealErrors(bool seal) { m_sealErrors = seal; }
    void forgetSessions();
    void forgetDevices();
    // The service moves the device to a new secret the client does not know.
    void changeExpectedSecret(const QString& deviceId);
    // The next `times` requests (every one when negative) to `path` (any
    // app path when empty) are answered with `code`.
    void forceCode(QString code, int times = 1, QString path = {});
    void clearForcedCodes() { m_forced.clear(); }
    // The opened heartbeat answer when no script is set.
    void setHeartbeatAnswer(FakeJson answer) { m_heartbeatAnswer = std::move(answer); }

    int handshakeCount() const { return m_handshakes; }
    QStringList sessionIds() const { return m_sessions.keys(); }
    std::optional<QByteArray> sessionKey(const QString& sessionId) const;
    std::optional<Device> device(const QString& deviceId) const;
    QList<Device> devices() const { return m_devices.values(); }
    // A registered device as the account's device list shows it: what it
    // said of itself, "created_at" and "last_seen_at"; none for a device
    // the service does not know.
    std::optional<FakeJson> deviceFacts(const QString& deviceId) const;

    static QString canonicalQuery(const QString& query);

    // The registered devices with what they said of themselves, as a
    // restarted service remembers them; the
    // handshake sessions are not kept (a client makes a new one).
    FakeJson memory() const;
    // Takes up a memory written by memory(); false, changing nothing, when
    // it is not one.
    bool remember(const FakeJson& memory);

private:
    struct Session {
        QByteArray key;
        qint64 expiresAt = 0;
    };
    struct Forced {
        QString code;
        int remaining;
        QString path;
    };

    qint64 now() const;
    FakeAnswer handshake(FakeRequest& request);
    std::optional<QString> takeForced(const QString& path);
    std::optional<QString> deviceCheck(FakeRequest& request, const QByteArray& plaintext, bool acceptPrevious);
    FakeAnswer deviceAnswer(const QString& path, const FakeRequest& request);
    FakeAnswer seal(const FakeAnswer& answer, const QString& sessionId, const QString& path, const QString& query);
    FakeAnswer errorAnswer(const QString& code, const QString& sessionId, const QString& path, const QString& query);

    QByteArray m_signingPrivateKey;
    QString m_signingKeyId;
    bool m_required = false;
    bool m_sealErrors = true;
    HandshakeMode m_mode = HandshakeMode::signedAnswer;
    std::chrono::seconds m_lifetime{3600};
    std::function<qint64()> m_clock;
    QHash<QString, Session> m_sessions;
    QHash<QString, Device> m_devices;
    QSet<QString> m_seenEnvelopeNonces;
    QSet<QString> m_seenDeviceNonces;
    QList<Forced> m_forced;
    FakeJson m_heartbeatAnswer = FakeJson::object();
    int m_handshakes = 0;
    int m_nextDevice = 1;
};
