#pragma once

#include "api/endpoint_race_report.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class DnsResolver;
class HttpClient;

// How a failed request failed, in the words of the probes: "timeout",
// "cert", "reset", "refused", "dns", "unreachable" or "error".
QString classifyTransportError(const std::exception& error);
QString classifyTransportError(const std::exception_ptr& error);

// Turns the built-in (or rescued) endpoints into candidate base URLs and
// races them with the unsealed "/api/v1/app/hello": the first candidate that
// answers {"hello": true} becomes the base URL, except that a plain-http one
// yields to an https one that answers within the grace time (plain http
// carries the session token in the clear). Without a winner the base URL
// is a fallback that stays unverified.
//
// The race is bounded: only the first kMaxHosts hosts of each kind (relay
// IPs, relay domains, each domain's addresses, direct domains) and the
// first kMaxPorts ports of each scheme become candidates, and at most
// kMaxProbesAtOnce probes run at a time, the next candidate in order
// starting as one ends, so a long list (a rescued one, a relay domain's
// answer) costs time, never a burst of thousands of requests. The built-in
// endpoints fit in one such wave, so they are all probed at once.
//
// Probes outlive the race that started them (they are neither cancelled nor
// awaited) and hold the selector's state themselves.
class EndpointSelector {
public:
    static constexpr std::chrono::seconds kHelloTimeout{5};
    // How long a plain-http winner waits for an https "ok" of the same race.
    static constexpr std::chrono::milliseconds kHttpsGrace{300};
    static constexpr char kHelloPath[] = "/api/v1/app/hello";
    // Hello probes running at the same time: room for the built-in relay
    // addresses and edge hosts (47 candidates) and a few of the relay
    // domain's addresses, so a hostile network that hangs the first
    // candidates does not delay the later ones by a whole probe time.
    static constexpr int kMaxProbesAtOnce = 64;
    // Hosts of each kind and ports of each scheme that become candidates.
    static constexpr int kMaxHosts = 16;
    static constexpr int kMaxPorts = 8;

    struct Settings {
        // Resolved through the resolver; every address becomes candidates.
        QStringList relayDomains;
        // The edge hosts: one https candidate each, on the default port.
        QStringList directDomains;
        // The fallback's host when there are no relay IPs.
        QString defaultHost;
        QList<quint16> httpsPorts;
        QList<quint16> httpPorts;
        // Each becomes candidates directly.
        QStringList relayIps;
        QList<QSslCertificate> extraCaCertificates;
        // A plain-http "ok" wins only when no https "ok" follows within this time.
        std::chrono::milliseconds httpsGrace = kHttpsGrace;
        // Hello probes running at the same time.
        int probesAtOnce = kMaxProbesAtOnce;
    };

    EndpointSelector(Settings settings, std::shared_ptr<DnsResolver> resolver);
    ~EndpointSelector();
    EndpointSelector(const EndpointSelector&) = delete;
    EndpointSelector& operator=(const EndpointSelector&) = delete;

    // "https://h" (443 is never written), "https://h:<port>" for the other
    // https ports, then "http://h:<port>" for every plain port (the first
    // kMaxPorts of each).
    QStringList expandHost(const QString& host) const;
    // Relay IPs, then the relay domains' addresses, then the direct domains
    // (the first kMaxHosts of each); no duplicates. Records the DNS source
    // and address count per domain.
    QCoro::Task<QStringList> collectCandidates();
    // Probes the candidates in order, kMaxProbesAtOnce at a time; answers the
    // base URL (the winner or the fallback).
    QCoro::Task<QString> race();
    // "ok", "not_hello", "http_<status>" or a failure kind.
    QCoro::Task<QString> helloProbe(QString url);
    // "https://" + the first relay IP, else "https://" + the default host; unverified.
    void useFallback();

    // Writes the base URL into `client` when there is one.
    template <typename Client>
    void applyWinner(Client& client) const {
        if (const std::optional<QString> url = baseUrl()) client.setBaseUrl(*url);
    }

    std::optional<QString> baseUrl() const;
    // True only when the base URL won a hello race.
    bool isVerified() const;
    // The candidates that answered "ok" in the last race, in order of arrival
    // (late answers after the race included).
    QStringList verifiedCandidates() const;
    std::optional<EndpointRaceReport> lastReport() const;
    OrderedMap<QString> dnsSource() const;
    OrderedMap<int> dnsCount() const;

    const Settings& settings() const;
    const QStringList& relayDomains() const { return settings().relayDomains; }
    const QStringList& directDomains() const { return settings().directDomains; }
    const QString& defaultHost() const { return settings().defaultHost; }
    const QStringList& relayIps() const { return settings().relayIps; }
    DnsResolver& resolver() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
