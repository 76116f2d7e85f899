#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class HttpClient;

// One DNS-over-HTTPS answer kept for its lifetime (monotonic clock).
struct DnsCacheEntry {
    QStringList ips;
    std::chrono::milliseconds expiresAt{0};

    bool isExpired() const;
};

// Resolves a host name to public IPv4 addresses where the system resolver
// may be blocked or poisoned. Layers, each tried only when the one before
// gave nothing: a fresh cache entry, DNS-over-HTTPS against every resolver
// at once, plain DNS over UDP against every server at once, the system
// resolver; when all fail, the last known (expired) answer. Every layer
// drops private, shared, loopback, link-local, benchmark and multicast
// addresses. Records which layer answered for each host.
//
// Queries that lose a race run on after the answer; they hold the
// resolver's state themselves, so the resolver may go away meanwhile.
class DnsResolver {
public:
    static constexpr std::chrono::seconds kDohTimeout{5};
    static constexpr std::chrono::seconds kPlainTimeout{2};
    static constexpr std::chrono::seconds kSystemTimeout{3};

    struct Settings {
        // DNS-over-HTTPS endpoints answering "application/dns-json".
        QStringList dohUrls;
        // Public recursive resolvers (IPv4) and their UDP port.
        QStringList plainServers;
        quint16 plainPort = 53;
        // Certificate authorities trusted besides the system's (the override's test CA).
        QList<QSslCertificate> extraCaCertificates;

        // The endpoint settings' resolvers; `dohUrls` replaces their
        // DNS-over-HTTPS list unless it is empty.
        static Settings fromOverrides(const QStringList& dohUrls = {});
    };

    explicit DnsResolver(Settings settings);
    virtual ~DnsResolver();
    DnsResolver(const DnsResolver&) = delete;
    DnsResolver& operator=(const DnsResolver&) = delete;

    // Never throws for resolution failures; the list may be empty.
    virtual QCoro::Task<QStringList> resolve(QString host);
    // The layer that produced the last result for the host: "cache", "doh",
    // "plain", "system" or "none"; none before the first resolution.
    virtual std::optional<QString> sourceFor(const QString& host) const;

    // The layers on their own.
    QCoro::Task<QStringList> resolveDoh(QString host);
    QCoro::Task<QStringList> resolvePlain(QString host);
    QCoro::Task<QStringList> resolveSystem(QString host);
    // One resolver each; queryDoh throws when the answer is no JSON object
    // or the request failed, queryPlain never throws.
    QCoro::Task<QStringList> queryDoh(QString url, QString host);
    QCoro::Task<QStringList> queryPlain(QString server, QString host);

    const QStringList& dohUrls() const;
    const QStringList& plainServers() const;
    std::optional<DnsCacheEntry> cacheEntry(const QString& host) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
