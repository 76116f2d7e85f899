/*
 * Resolves a host to IPv4 addresses through layers tried in turn: a cached answer, DNS over HTTPS,
 * plain DNS over UDP, the system's resolver and at last an expired cache entry. Within the HTTPS
 * and plain layers the configured servers race, and the first with addresses wins. The work is
 * done by free coroutines that share a State object, and the DnsResolver methods mostly pass calls
 * on to them. Layer failures end as empty lists, so resolveOn moves on instead of throwing.
 */
#include "api/dns_resolver.h"

#include "api/dns_message.h"
#include "api/doh_answer.h"
#include "api/endpoint_overrides.h"
#include "api/http_client.h"
#include "api/ip_address.h"
#include "api/log_text.h"
#include "api/system_host_lookup.h"
#include "api/udp_exchange.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/clock.h"

#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <vector>

using namespace std::chrono_literals;

// Held by shared_ptr in the resolver and in the coroutines that need it, so a query still running
// when the resolver is destroyed keeps its settings, client and cache.
struct DnsResolver::State {
    Settings settings;
    std::unique_ptr<HttpClient> http;
    // Filled by DNS over HTTPS answers alone. Expired entries are not removed, because resolveOn
    // falls back on them when every layer fails.
    QHash<QString, DnsCacheEntry> cache;
    QHash<QString, QString> sourceByHost;
};

namespace {

using ResolverState = DnsResolver::State;

// A query of a layer that gave nothing: it loses the layer's race.
class NoAnswer : public std::runtime_error {
public:
    NoAnswer() : std::runtime_error("no answer") {}
};

// What a race winner hands over; `via` is the URL or server address and is used for the log.
struct LayerAnswer {
    QString via;
    QStringList ips;
};

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Sends one query and lets its errors reach the caller.
QCoro::Task<QStringList> queryDohOn(std::shared_ptr<ResolverState> state, QString url, QString host) {
    HttpRequest request;
    request.method = QStringLiteral("GET");
    request.path = url;
    request.queryParameters = {{QStringLiteral("name"), host}, {QStringLiteral("type"), QStringLiteral("A")}};
    request.headers.set(QStringLiteral("Accept"), QStringLiteral("application/dns-json"));

    std::optional<HttpResponse> response;
    try {
        QCoro::Task<HttpResponse> fetch = state->http->fetch(std::move(request));
        response.emplace(co_await fetch);
    } catch (const TransportError& error) {
        // Resolvers answer "no such name" and the like with 4xx statuses
        // and a JSON body; only server failures count as failures.
        if (error.kind() != TransportErrorKind::badResponse || !error.response() || error.response()->statusCode >= 500)
            throw;
        response.emplace(*error.response());
    }

    const DohAnswer answer = DohAnswer::parse(response->bytes);
    // An empty answer leaves the old entry in place, so it can still serve as the stale fallback.
    // With a lifetime of 300 s, an answer arriving at 1000 s on the monotonic clock expires at
    // 1300 s.
    if (!answer.ips.isEmpty())
        state->cache.insert(host, DnsCacheEntry{answer.ips, Clock::instance().monotonic() +
                                                                std::chrono::seconds(answer.lifetimeSeconds)});
    co_return answer.ips;
}

// Turns errors and empty answers alike into NoAnswer, so that an empty list can't win the race.
// The error is logged here because the race passes on no reason.
QCoro::Task<LayerAnswer> dohAttempt(std::shared_ptr<ResolverState> state, QString url, QString host) {
    QStringList ips;
    try {
        QCoro::Task<QStringList> query = queryDohOn(state, url, host);
        ips = co_await query;
    } catch (const std::exception& error) {
        AppLog::warn("DoH query failed (" + url + "): " + errorText(error));
    }
    if (ips.isEmpty()) throw NoAnswer();
    co_return LayerAnswer{url, ips};
}

// The first attempt of a layer that answers; none when every one fails.
QCoro::Task<std::optional<LayerAnswer>> firstAnswerOf(std::vector<QCoro::Task<LayerAnswer>> attempts) {
    if (attempts.empty()) co_return std::nullopt;
    try {
        QCoro::Task<LayerAnswer> race = firstOf(std::move(attempts));
        LayerAnswer answer = co_await race;
        co_return std::optional<LayerAnswer>(std::move(answer));
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<QStringList> resolveDohOn(std::shared_ptr<ResolverState> state, QString host) {
    std::vector<QCoro::Task<LayerAnswer>> attempts;
    // QCoro tasks start when they are called, so the queries run side by side while the list is
    // filled, not one after another.
    for (const QString& url : state->settings.dohUrls) attempts.push_back(dohAttempt(state, url, host));
    QCoro::Task<std::optional<LayerAnswer>> racing = firstAnswerOf(std::move(attempts));
    const std::optional<LayerAnswer> first = co_await racing;
    if (!first) co_return QStringList{};
    AppLog::debug("DoH resolved: " + host + " → " + listText(first->ips) + " (via " + first->via + ")");
    co_return first->ips;
}

// Unlike queryDohOn, this catches its own errors, logs them and returns an empty list. A bad
// server address or a host name that buildDnsQuery rejects is handled this way too.
QCoro::Task<QStringList> queryPlainOn(std::shared_ptr<ResolverState> state, QString server, QString host) {
    // The bound is exclusive, so ids run from 0 to 65535 and fit a quint16.
    const auto id = static_cast<quint16>(QRandomGenerator::system()->bounded(65536));
    std::optional<DatagramReply> reply;
    QString failure;
    // Kept apart from the text, so that a socket error with an empty message still counts as a
    // failure.
    bool socketError = false;
    try {
        const QHostAddress address(server);
        if (address.isNull()) throw ArgumentError("not an IP address: " + server.toStdString());
        QCoro::Task<std::optional<DatagramReply>> exchange = exchangeDatagram(
            QHostAddress::AnyIPv4, address, state->settings.plainPort, buildDnsQuery(id, host),
            DnsResolver::kPlainTimeout, [id](const QByteArray& bytes) { return isDnsReplyTo(bytes, id); });
        reply = co_await exchange;
    } catch (const UdpSocketError& error) {
        socketError = true;
        failure = errorText(error);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!failure.isEmpty() || socketError) {
        if (socketError)
            AppLog::warn("plain DNS " + server + " socket error: " + failure);
        else
            AppLog::warn("plain DNS " + server + " failed: " + failure);
        co_return QStringList{};
    }
    if (!reply) co_return QStringList{};
    QStringList ips = parseDnsAnswers(reply->bytes, id);
    // If no address passes the check, the list is empty and plainAttempt drops this server from
    // the race.
    ips.removeIf([](const QString& ip) { return !isPublicIpv4(ip); });
    co_return ips;
}

QCoro::Task<LayerAnswer> plainAttempt(std::shared_ptr<ResolverState> state, QString server, QString host) {
    QCoro::Task<QStringList> query = queryPlainOn(state, server, host);
    QStringList ips = co_await query;
    if (ips.isEmpty()) throw NoAnswer();
    co_return LayerAnswer{server, ips};
}

QCoro::Task<QStringList> resolvePlainOn(std::shared_ptr<ResolverState> state, QString host) {
    std::vector<QCoro::Task<LayerAnswer>> attempts;
    for (const QString& server : state->settings.plainServers) attempts.push_back(plainAttempt(state, server, host));
    QCoro::Task<std::optional<LayerAnswer>> racing = firstAnswerOf(std::move(attempts));
    const std::optional<LayerAnswer> first = co_await racing;
    if (!first) co_return QStringList{};
    AppLog::info("plain DNS resolved: " + host + " → " + listText(first->ips) + " (via " + first->via + ")");
    co_return first->ips;
}

// Takes no State, as it uses neither settings nor cache, and it can therefore run without a
// resolver.
QCoro::Task<QStringList> resolveSystemOn(QString host) {
    QList<QHostAddress> addresses;
    try {
        QCoro::Task<QList<QHostAddress>> lookup = lookupHostAddresses(host, DnsResolver::kSystemTimeout);
        addresses = co_await lookup;
    } catch (const std::exception& error) {
        AppLog::warn("system DNS failed for " + host + ": " + errorText(error));
        co_return QStringList{};
    }
    QStringList ips;
    QSet<QString> seen;
    for (const QHostAddress& address : std::as_const(addresses)) {
        bool isIpv4 = false;
        const quint32 value = address.toIPv4Address(&isIpv4);
        if (!isIpv4) continue;
        const QString text = QHostAddress(value).toString();
        if (!isPublicIpv4(text) || seen.contains(text)) continue;
        seen.insert(text);
        ips.append(text);
    }
    if (!ips.isEmpty()) AppLog::info("system DNS resolved: " + host + " → " + listText(ips));
    co_return ips;
}

// Each layer starts only after the one before it has come back empty, so their waiting times add
// up. The layer that answered is noted in sourceByHost before returning.
QCoro::Task<QStringList> resolveOn(std::shared_ptr<ResolverState> state, QString host) {
    const auto cached = state->cache.constFind(host);
    if (cached != state->cache.constEnd() && !cached->isExpired()) {
        // Copied: co_return of the cache's own list would move out of it.
        const QStringList ips = cached->ips;
        AppLog::debug("DoH cache hit: " + host + " → " + listText(ips));
        state->sourceByHost.insert(host, QStringLiteral("cache"));
        co_return ips;
    }

    AppLog::debug("DoH resolving: " + host);
    QCoro::Task<QStringList> doh = resolveDohOn(state, host);
    QStringList ips = co_await doh;
    if (!ips.isEmpty()) {
        state->sourceByHost.insert(host, QStringLiteral("doh"));
        co_return ips;
    }
    // Results of this layer and the next are not cached, so the next call for the host tries DNS
    // over HTTPS again.
    QCoro::Task<QStringList> plain = resolvePlainOn(state, host);
    ips = co_await plain;
    if (!ips.isEmpty()) {
        state->sourceByHost.insert(host, QStringLiteral("plain"));
        co_return ips;
    }
    QCoro::Task<QStringList> system = resolveSystemOn(host);
    ips = co_await system;
    if (!ips.isEmpty()) {
        state->sourceByHost.insert(host, QStringLiteral("system"));
        co_return ips;
    }

    // Looked up anew because the hash may have changed during the waits, which makes the earlier
    // iterator unusable. The source is "none" even if old addresses are returned.
    const auto stale = state->cache.constFind(host);
    QStringList fallback = stale != state->cache.constEnd() ? stale->ips : QStringList{};
    state->sourceByHost.insert(host, QStringLiteral("none"));
    AppLog::warn("all DNS layers failed for " + host + ", stale fallback=" + listText(fallback));
    co_return fallback;
}

}  // namespace

// An entry is still good at the exact moment it expires. The monotonic clock keeps changes of the
// system time from mattering.
bool DnsCacheEntry::isExpired() const {
    return expiresAt < Clock::instance().monotonic();
}

// Callers can replace just the DoH URLs; an empty list selects those of the overrides.
DnsResolver::Settings DnsResolver::Settings::fromOverrides(const QStringList& dohUrls) {
    const EndpointOverrides& overrides = EndpointOverrides::current();
    Settings settings;
    settings.dohUrls = dohUrls.isEmpty() ? overrides.dohUrls : dohUrls;
    settings.plainServers = overrides.dnsServers;
    settings.plainPort = overrides.dnsPort;
    settings.extraCaCertificates = overrides.extraCaCertificates;
    return settings;
}

// Empty DoH URLs are filled in here as well, for settings not made by fromOverrides. An empty list
// of plain servers stays empty, and that layer then gives nothing.
DnsResolver::DnsResolver(Settings settings) : m_state(std::make_shared<ResolverState>()) {
    if (settings.dohUrls.isEmpty()) settings.dohUrls = EndpointOverrides::current().dohUrls;
    HttpClient::Options options;
    options.connectTimeout = kDohTimeout;
    options.sendTimeout = kDohTimeout;
    options.receiveTimeout = kDohTimeout;
    // DohAnswer::parse works on the raw bytes of the response.
    options.decodeJson = false;
    options.extraCaCertificates = settings.extraCaCertificates;
    m_state->http = std::make_unique<HttpClient>(std::move(options));
    // Moved last, because the client options above still read from these settings.
    m_state->settings = std::move(settings);
}

DnsResolver::~DnsResolver() = default;

QCoro::Task<QStringList> DnsResolver::resolve(QString host) {
    return resolveOn(m_state, std::move(host));
}

// Tells how the last finished resolve of this host ended; none if there was none. While a new one
// runs, the earlier value remains.
std::optional<QString> DnsResolver::sourceFor(const QString& host) const {
    const auto found = m_state->sourceByHost.constFind(host);
    if (found == m_state->sourceByHost.constEnd()) return std::nullopt;
    return *found;
}

// Runs this layer alone: a cached answer is not consulted and sourceFor doesn't change, but a
// successful query still fills the cache.
QCoro::Task<QStringList> DnsResolver::resolveDoh(QString host) {
    return resolveDohOn(m_state, std::move(host));
}

QCoro::Task<QStringList> DnsResolver::resolvePlain(QString host) {
    return resolvePlainOn(m_state, std::move(host));
}

QCoro::Task<QStringList> DnsResolver::resolveSystem(QString host) {
    return resolveSystemOn(std::move(host));
}

// Errors reach the caller here, whereas resolveDoh turns them into an empty list.
QCoro::Task<QStringList> DnsResolver::queryDoh(QString url, QString host) {
    return queryDohOn(m_state, std::move(url), std::move(host));
}

QCoro::Task<QStringList> DnsResolver::queryPlain(QString server, QString host) {
    return queryPlainOn(m_state, std::move(server), std::move(host));
}

const QStringList& DnsResolver::dohUrls() const {
    return m_state->settings.dohUrls;
}

const QStringList& DnsResolver::plainServers() const {
    return m_state->settings.plainServers;
}

// Returns a copy and includes expired entries, so callers that need a current one must check
// isExpired.
std::optional<DnsCacheEntry> DnsResolver::cacheEntry(const QString& host) const {
    const auto found = m_state->cache.constFind(host);
    if (found == m_state->cache.constEnd()) return std::nullopt;
    return *found;
}
