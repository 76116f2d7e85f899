#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class DnsResolver;

// The endpoints and resolvers of a verified rescue document.
struct RescueConfig {
    QString relayDomain;
    QStringList relayIps;
    QString cf;
    QString cft;
    QStringList doh;
};

// Fetches the rescue configuration when no built-in endpoint answers: a
// base64 text of nonce (12 bytes) ‖ AES-256-GCM ciphertext ‖ tag (16 bytes)
// under the rescue key, whose JSON carries the endpoints, the DNS-over-HTTPS
// resolvers and an Ed25519 signature by the rescue signing key over
// {"endpoints", "doh"} re-encoded in the order received. A document that
// fails any step is never used, not even in part.
class RescueConfigService {
public:
    static constexpr std::chrono::seconds kTimeout{10};
    static constexpr qsizetype kMinimumBlobBytes = 28;

    struct Settings {
        // Tried in order: plain http on an IPv4 address, plain http on a name, https.
        QStringList rescueUrls;
        // 32-byte AES-256-GCM key shared with the documents' producer.
        QByteArray rescueKey;
        // 32-byte Ed25519 public key of the documents' signatures.
        QByteArray rescuePublicKey;
        QList<QSslCertificate> extraCaCertificates;

        static Settings fromOverrides();
    };

    RescueConfigService(Settings settings, std::shared_ptr<DnsResolver> resolver);
    ~RescueConfigService();
    RescueConfigService(const RescueConfigService&) = delete;
    RescueConfigService& operator=(const RescueConfigService&) = delete;

    // The first verified configuration of the rescue URLs, none when none is.
    QCoro::Task<std::optional<RescueConfig>> fetch();
    // The URL itself for an IPv4 host or an https URL; else one plain-http
    // URL per address the resolver finds (the URL itself when it finds none).
    QCoro::Task<QStringList> expandUrl(QString url);
    // None for an empty, short, undecryptable, incomplete or badly signed
    // document; a failed request or an undecodable text throws.
    QCoro::Task<std::optional<RescueConfig>> load(QString url);
    // What `url` answered, read as a rescue document: none for an empty,
    // short, undecryptable, incomplete or badly signed one; ArgumentError for
    // a text that is no base64, a plaintext that is no JSON object, or
    // signed members of the wrong kind.
    std::optional<RescueConfig> readDocument(const QByteArray& body, const QString& url);
    // The plaintext of a blob, none (with a warning) when it does not open.
    std::optional<QString> decrypt(const QByteArray& blob) const;
    // Whether `sig` (base64) is the rescue signing key's signature of `text`.
    bool verify(const QByteArray& text, const QString& sig) const;

    // "http://" + address, the URL's port when it states one, and its path.
    static QString urlForIp(const QUrl& url, const QString& address);

    const std::optional<RescueConfig>& lastConfig() const;
    const Settings& settings() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
