/*
 * Builds candidate base URLs, sends them hello probes in parallel and keeps the winner or a
 * fallback as the base URL. raceOn drives it: collectOn lists the candidates, raceCandidates
 * starts the first probes and suspends, and a probe that ends starts the next until HelloRace::end
 * resumes the waiter. The work is done by free coroutines that hold State by shared pointer, so it
 * can outlive the selector. Counters and flags have no locks, so probes, timer and callers must
 * share one thread.
 */
#include "api/endpoint_selector.h"

#include "api/dns_resolver.h"
#include "api/http_client.h"
#include "api/log_text.h"
#include "api/transport_error.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/timer_service.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

// baseUrl is empty until a race or useFallback() sets it. verified describes that same URL, so the
// two must change together.
struct EndpointSelector::State {
    Settings settings;
    std::shared_ptr<DnsResolver> resolver;
    std::unique_ptr<HttpClient> http;
    std::optional<QString> baseUrl;
    bool verified = false;
    OrderedMap<QString> dnsSource;
    OrderedMap<int> dnsCount;
    QStringList verifiedUrls;
    std::optional<EndpointRaceReport> lastReport;
};

namespace {

using SelectorState = EndpointSelector::State;

// The first `limit` entries of `list`, with a warning naming what was left out.
template <typename T>
QList<T> leadingEntries(const QList<T>& list, qsizetype limit, const QString& what) {
    // 20 relay IPs with a limit of 16 give the first 16 and one warning; a list within the limit
    // passes whole.
    if (list.size() <= limit) return list;
    AppLog::warn("endpoint: using the first " + QString::number(limit) + " of " + QString::number(list.size()) + " " +
                 what);
    return list.first(limit);
}

// Probes start in list order, so the https ports come first. With https ports 443 and 8443 and
// http port 80, host h gives h without a port and h:8443 over https, then h:80 over http.
QStringList expandOn(const SelectorState& state, const QString& host) {
    QStringList urls;
    for (const quint16 port : state.settings.httpsPorts.mid(0, EndpointSelector::kMaxPorts))
        urls.append(port == 443 ? "https://" + host : "https://" + host + u':' + QString::number(port));
    for (const quint16 port : state.settings.httpPorts.mid(0, EndpointSelector::kMaxPorts))
        urls.append("http://" + host + u':' + QString::number(port));
    return urls;
}

QString portsText(const QList<quint16>& ports) {
    QStringList texts;
    for (const quint16 port : ports) texts.append(QString::number(port));
    return listText(texts);
}

QCoro::Task<QStringList> collectOn(std::shared_ptr<SelectorState> state) {
    const EndpointSelector::Settings& settings = state->settings;
    AppLog::debug("endpoint resolve: relayIps=" + listText(settings.relayIps) +
                  " relayDomains=" + listText(settings.relayDomains) +
                  " directDomains=" + listText(settings.directDomains) + " ports=" + portsText(settings.httpsPorts));
    QStringList candidates;
    // An address can come up twice, say as a relay IP and in a domain's answer; the repeat is
    // dropped and the first keeps its place.
    QSet<QString> seen;
    auto add = [&](const QStringList& urls) {
        for (const QString& url : urls) {
            if (seen.contains(url)) continue;
            seen.insert(url);
            candidates.append(url);
        }
    };

    constexpr qsizetype kHosts = EndpointSelector::kMaxHosts;
    for (const QString& ip : leadingEntries(settings.relayIps, kHosts, QStringLiteral("relay IPs")))
        add(expandOn(*state, ip));
    for (const QString& domain : leadingEntries(settings.relayDomains, kHosts, QStringLiteral("relay domains"))) {
        QStringList ips;
        bool failed = false;
        QString failure;
        try {
            QCoro::Task<QStringList> resolving = state->resolver->resolve(domain);
            ips = co_await resolving;
        } catch (const std::exception& error) {
            failed = true;
            failure = QString::fromUtf8(error.what());
        } catch (...) {
            failed = true;
            failure = QStringLiteral("unknown error");
        }
        // One failed domain does not stop the others. It is recorded with count 0, so the report
        // still names it.
        if (failed) {
            AppLog::warn("relay resolve failed for " + domain + ": " + failure);
            state->dnsSource[domain] = QStringLiteral("error");
            state->dnsCount[domain] = 0;
            continue;
        }
        AppLog::debug("endpoint relay: " + domain + " → IPs=" + listText(ips));
        state->dnsSource[domain] = state->resolver->sourceFor(domain).value_or(QStringLiteral("unknown"));
        // Counted before the limit: a domain with 20 addresses reports 20, though 16 are expanded.
        state->dnsCount[domain] = static_cast<int>(ips.size());
        for (const QString& ip : leadingEntries(ips, kHosts, "addresses of " + domain)) add(expandOn(*state, ip));
    }
    for (const QString& domain : leadingEntries(settings.directDomains, kHosts, QStringLiteral("direct domains")))
        add({"https://" + domain});
    co_return candidates;
}

// Sets a base URL that no probe has confirmed. The host goes in without a port, which means 443
// whatever httpsPorts lists.
void fallbackOn(SelectorState& state) {
    state.baseUrl = state.settings.relayIps.isEmpty() ? "https://" + state.settings.defaultHost
                                                      : "https://" + state.settings.relayIps.first();
    state.verified = false;
}

// The parameters are taken by value because the coroutine can be suspended after its caller's
// arguments are gone.
QCoro::Task<QString> probeOn(std::shared_ptr<SelectorState> state, QString url) {
    HttpRequest request;
    request.path = url + QString::fromLatin1(EndpointSelector::kHelloPath);
    request.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    request.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    std::optional<HttpResponse> response;
    QString kind;
    QString failure;
    try {
        QCoro::Task<HttpResponse> fetch = state->http->fetch(std::move(request));
        response.emplace(co_await fetch);
    } catch (const std::exception& error) {
        kind = classifyTransportError(error);
        failure = QString::fromUtf8(error.what());
    }
    if (!response) {
        AppLog::warn("hello " + url + " → FAILED (" + kind + "): " + failure);
        co_return kind;
    }
    const WireJson& body = response->body;
    const auto hello = body.is_object() ? body.find("hello") : body.end();
    // The value must be the JSON boolean true; 1 or the string "true" does not pass. The body is
    // judged before the status, so without that value a 200 gives not_hello and a 503 gives
    // http_503.
    const bool ok = body.is_object() && hello != body.end() && hello->is_boolean() && hello->get<bool>();
    AppLog::debug("hello " + url + " → " + QString::number(response->statusCode) + " ok=" + (ok ? "true" : "false"));
    if (ok) co_return QStringLiteral("ok");
    if (response->statusCode == 200) co_return QStringLiteral("not_hello");
    co_return "http_" + QString::number(response->statusCode);
}

bool isHttps(const QString& url) {
    return url.startsWith(u"https://");
}

// One race of hello probes. The first https "ok" wins at once; a plain-http
// "ok" wins only when no https "ok" follows within the grace time (or every
// probe has ended), since over plain http the session token would travel
// in the clear. Probes that end after the race still record their outcome;
// candidates not yet started when it ends are never probed.
struct HelloRace {
    // The candidates in order and the next one to start.
    QStringList candidates;
    qsizetype next = 0;
    // Counts the candidates that have not ended, including those not started: with 100 candidates
    // and 64 running it begins at 100, so 0 means that no answer can still come.
    qsizetype pending = 0;
    bool done = false;
    std::optional<QString> winner;
    std::optional<QString> httpCandidate;
    TimerService::Id graceTimer = 0;
    std::coroutine_handle<> waiter;
    OrderedMap<int> outcomes;

    // The first call decides the race and later ones return at once. done and winner are set
    // before the waiter resumes, because resume() runs the rest of raceCandidates inside this
    // call. The handle is swapped for null first, so it cannot be resumed twice.
    void end(std::optional<QString> url) {
        if (done) return;
        done = true;
        winner = std::move(url);
        if (graceTimer) TimerService::instance().cancel(graceTimer);
        if (waiter) std::exchange(waiter, nullptr).resume();
    }
};

// Never throws from await_resume and is a named local (GCC 12).
struct HelloRaceAwaiter {
    std::shared_ptr<HelloRace> race;
    // The race may end before it is awaited; end() then found no waiter, so the await must not
    // suspend or nothing would wake it.
    bool await_ready() const noexcept { return race->done; }
    void await_suspend(std::coroutine_handle<> handle) { race->waiter = handle; }
    void await_resume() const noexcept {}
};

QCoro::Task<> runProbe(std::shared_ptr<SelectorState> state, std::shared_ptr<HelloRace> race, QString url);

// Starts the next candidate of an open race, if one is left.
void startNextProbe(const std::shared_ptr<SelectorState>& state, const std::shared_ptr<HelloRace>& race) {
    if (race->done || race->next >= race->candidates.size()) return;
    // next moves on before the probe starts, since a probe that ends without suspending comes back
    // into this function.
    const QString url = race->candidates[race->next++];
    fireAndForget(runProbe(state, race, url));
}

// Runs one probe, books its outcome and passes its slot to the next candidate. Nobody awaits it,
// so its frame holds its own shares of state and race.
QCoro::Task<> runProbe(std::shared_ptr<SelectorState> state, std::shared_ptr<HelloRace> race, QString url) {
    QCoro::Task<QString> probe = probeOn(state, url);
    const QString outcome = co_await probe;
    // Must come before end() below, which resumes raceCandidates and lets it copy the outcomes;
    // otherwise the deciding probe would be missing from the report.
    ++race->outcomes[outcome];
    if (outcome == u"ok") {
        state->verifiedUrls.append(url);
        if (!race->done && isHttps(url)) {
            race->end(url);
        } else if (!race->done && !race->httpCandidate) {
            race->httpCandidate = url;
            const std::weak_ptr<HelloRace> weak = race;
            // With 300 ms of grace and a plain ok at 100 ms, an https ok until about 400 ms still
            // wins. The weak pointer keeps a waiting timer from holding the race alive.
            race->graceTimer = TimerService::instance().singleShot(state->settings.httpsGrace, [weak] {
                if (const std::shared_ptr<HelloRace> open = weak.lock()) open->end(open->httpCandidate);
            });
        }
    }
    // The last probe to end closes the race without waiting out the grace time, as nothing can
    // overtake the plain-http candidate any more. With no such candidate the race ends without a
    // winner; after an https win the call does nothing.
    if (--race->pending == 0) race->end(race->httpCandidate);
    startNextProbe(state, race);
}

// Probes the candidates in order, at most probesAtOnce at a time;
// answers the winner, none when nobody said hello. The outcomes are the
// race's, as they stood when it ended.
QCoro::Task<std::optional<QString>> raceCandidates(std::shared_ptr<SelectorState> state, QStringList candidates,
                                                   std::shared_ptr<OrderedMap<int>> outcomes) {
    auto race = std::make_shared<HelloRace>();
    // Set in full before the first probe starts, so one that ends at once cannot bring it to 0
    // while others remain. The list must not be empty, or no probe would call end() and the await
    // below would not finish; raceOn checks this.
    race->pending = candidates.size();
    race->candidates = std::move(candidates);
    // At least one probe starts, even if probesAtOnce is 0 or negative. With a limit of 64, 47
    // candidates all start now; of 100, the first 64 do.
    const qsizetype first = std::min<qsizetype>(race->candidates.size(), std::max(1, state->settings.probesAtOnce));
    for (qsizetype i = 0; i < first; ++i) startNextProbe(state, race);
    HelloRaceAwaiter awaiter{race};
    co_await awaiter;
    *outcomes = race->outcomes;
    const std::optional<QString> winner = race->winner;
    co_return winner;
}

// The DNS notes and verified URLs are cleared at the start, but baseUrl and verified keep their
// former values until the race is decided, so readers meanwhile see the previous endpoint.
QCoro::Task<QString> raceOn(std::shared_ptr<SelectorState> state) {
    state->dnsSource.clear();
    state->dnsCount.clear();
    state->verifiedUrls.clear();
    auto outcomes = std::make_shared<OrderedMap<int>>();

    QCoro::Task<QStringList> collecting = collectOn(state);
    const QStringList candidates = co_await collecting;
    AppLog::debug("endpoint candidates (" + QString::number(candidates.size()) + "): " + listText(candidates));

    std::optional<QString> winner;
    if (candidates.isEmpty()) {
        fallbackOn(*state);
        AppLog::warn("endpoint: no candidates, fallback=" + *state->baseUrl);
    } else {
        QCoro::Task<std::optional<QString>> racing = raceCandidates(state, candidates, outcomes);
        winner = co_await racing;
        if (winner) {
            state->baseUrl = *winner;
            state->verified = true;
            AppLog::info("endpoint: " + *winner + " won hello race (" + QString::number(state->verifiedUrls.size()) +
                         " verified)");
        } else {
            fallbackOn(*state);
            AppLog::warn("endpoint: all " + QString::number(candidates.size()) +
                         " candidates failed hello, fallback=" + *state->baseUrl);
        }
    }

    // A snapshot that later probes no longer change. candidates counts the whole list and outcomes
    // just the probes that had ended, so 12 candidates can go with 3 outcomes after an early https
    // win. winner stays empty for a fallback.
    EndpointRaceReport report;
    report.dnsSource = state->dnsSource;
    report.dnsCount = state->dnsCount;
    report.candidates = static_cast<int>(candidates.size());
    report.outcomes = *outcomes;
    report.winner = winner;
    report.helloVerified = state->verified;
    state->lastReport = std::move(report);
    // Copied: co_return of a member would move out of it.
    const QString baseUrl = *state->baseUrl;
    co_return baseUrl;
}

}  // namespace

QString classifyTransportError(const std::exception& error) {
    if (const auto* transport = dynamic_cast<const TransportError*>(&error)) {
        switch (transport->kind()) {
            case TransportErrorKind::connectionTimeout:
            case TransportErrorKind::sendTimeout:
            case TransportErrorKind::receiveTimeout:
                return QStringLiteral("timeout");
            case TransportErrorKind::badCertificate:
                return QStringLiteral("cert");
            default:
                // Other kinds are judged by the error they wrap, which may be a TransportError
                // again; the two overloads call each other until a cause decides.
                return transport->error() ? classifyTransportError(*transport->error()) : QStringLiteral("error");
        }
    }
    // Lowered first, as the searches are case-sensitive. The order of the tests settles mixed
    // messages: "connection reset during handshake" is cert, and "lookup timed out" is timeout,
    // not dns.
    const QString text = QString::fromUtf8(error.what()).toLower();
    if (text.contains(u"handshake") || text.contains(u"certificate")) return QStringLiteral("cert");
    if (text.contains(u"reset")) return QStringLiteral("reset");
    if (text.contains(u"refused")) return QStringLiteral("refused");
    if (text.contains(u"timed out") || text.contains(u"timeout")) return QStringLiteral("timeout");
    if (text.contains(u"failed host lookup") || text.contains(u"no address") || text.contains(u"lookup"))
        return QStringLiteral("dns");
    if (text.contains(u"network is unreachable") || text.contains(u"no route")) return QStringLiteral("unreachable");
    return QStringLiteral("error");
}

// An exception_ptr cannot be inspected directly, so it is rethrown and caught. Null, or a thrown
// value not derived from std::exception, gives "error".
QString classifyTransportError(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return classifyTransportError(thrown);
    } catch (...) {
    }
    return QStringLiteral("error");
}

EndpointSelector::EndpointSelector(Settings settings, std::shared_ptr<DnsResolver> resolver)
    : m_state(std::make_shared<SelectorState>()) {
    HttpClient::Options options;
    options.connectTimeout = kHelloTimeout;
    options.sendTimeout = kHelloTimeout;
    options.receiveTimeout = kHelloTimeout;
    // Read here, before settings is moved into the state below.
    options.extraCaCertificates = settings.extraCaCertificates;
    m_state->http = std::make_unique<HttpClient>(std::move(options));
    m_state->settings = std::move(settings);
    m_state->resolver = std::move(resolver);
}

// Gives up the selector's share of State; probes under way keep theirs and run on.
EndpointSelector::~EndpointSelector() = default;

QStringList EndpointSelector::expandHost(const QString& host) const {
    return expandOn(*m_state, host);
}

QCoro::Task<QStringList> EndpointSelector::collectCandidates() {
    return collectOn(m_state);
}

QCoro::Task<QString> EndpointSelector::race() {
    return raceOn(m_state);
}

QCoro::Task<QString> EndpointSelector::helloProbe(QString url) {
    return probeOn(m_state, std::move(url));
}

// Leaves verifiedUrls and lastReport as the last race left them.
void EndpointSelector::useFallback() {
    fallbackOn(*m_state);
}

std::optional<QString> EndpointSelector::baseUrl() const {
    return m_state->baseUrl;
}

bool EndpointSelector::isVerified() const {
    return m_state->verified;
}

// A copy, since a late probe can still append to the list in State.
QStringList EndpointSelector::verifiedCandidates() const {
    return m_state->verifiedUrls;
}

std::optional<EndpointRaceReport> EndpointSelector::lastReport() const {
    return m_state->lastReport;
}

OrderedMap<QString> EndpointSelector::dnsSource() const {
    return m_state->dnsSource;
}

OrderedMap<int> EndpointSelector::dnsCount() const {
    return m_state->dnsCount;
}

const EndpointSelector::Settings& EndpointSelector::settings() const {
    return m_state->settings;
}

DnsResolver& EndpointSelector::resolver() const {
    return *m_state->resolver;
}
