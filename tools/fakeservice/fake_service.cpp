/*
 * Plays a whole backend inside one process. answerFor() serves the hello probe and the address
 * echo directly and hands every other request to the envelope with two callbacks: one looks for a
 * scripted answer, the other walks a chain of handlers that ends in a 404. record() keeps a copy
 * of each request it is given, and the report getters filter that log. The constructor has to make
 * the handshake keys before the envelope, which takes the private one. overrideDocument() gathers
 * the addresses, ports and keys that lead a client here and starts the DNS and time servers on the
 * way.
 */
#include "fake_service.h"

#include "fake_quick_links.h"
#include "test_certificates.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QFile>
#include <QSaveFile>

#include <stdexcept>

namespace {

struct Ed25519Pair {
    QByteArray privateKey;
    QByteArray publicKey;
};

// Lets OpenSSL generate the pair, then copies both halves out in raw form, 32 bytes each for
// Ed25519. Throws when no key can be made, so a service without keys is never constructed.
Ed25519Pair newEd25519() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key) throw std::runtime_error("fakeservice: Ed25519 key generation failed");
    Ed25519Pair pair;
    pair.privateKey.resize(32);
    pair.publicKey.resize(32);
    // In and out parameters: on entry they tell OpenSSL how much room each buffer has, so they
    // must match the resize above.
    size_t privateSize = 32;
    size_t publicSize = 32;
    EVP_PKEY_get_raw_private_key(key, reinterpret_cast<unsigned char*>(pair.privateKey.data()), &privateSize);
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(pair.publicKey.data()), &publicSize);
    EVP_PKEY_free(key);
    return pair;
}

std::string encodeBase64(const QByteArray& bytes) {
    return bytes.toBase64().toStdString();
}

// What the service answers on the paths it knows, without a script.
FakeAnswer builtInAnswer(const FakeRequest& request) {
    // An empty optional means the path is not a DoH one, and the request falls through to the 404.
    if (std::optional<FakeAnswer> doh = builtInDohAnswer(request.path)) return *doh;
    return FakeAnswer::error(404, "NOT_FOUND",
                             FakeText("没有这个路径：%1", "沒有這個路徑：%1", "no such path: %1",
                                      "このパスはありません：%1", "해당 경로가 없습니다: %1")
                                 .arg(request.path));
}
}  // namespace

// The parts with initializers in the class, such as the accounts, shop and activities, already
// exist when this body runs, so callbacks can be attached to them here.
FakeService::FakeService(QObject* parent) : QObject(parent), m_certificates(std::make_unique<TestCertificates>()) {
    const Ed25519Pair handshake = newEd25519();
    m_handshakePrivate = handshake.privateKey;
    m_handshakePublic = handshake.publicKey;
    const Ed25519Pair rescue = newEd25519();
    m_rescuePrivate = rescue.privateKey;
    m_rescuePublic = rescue.publicKey;
    // The id must stay the same as the one overrideDocument() lists beside the public key, or a
    // client cannot match the signature to its key.
    m_envelope = std::make_unique<FakeEnvelope>(m_handshakePrivate, QStringLiteral("sig_s1"));
    // Reads the site configuration at each call, so a test may flip the switch at any time. The
    // values 1, true and "1" turn it on; a missing member reads as null and leaves it off.
    m_shop->setSurplusSwitch([this] {
        const FakeJson& on = m_config.site.contains("surplus_enable") ? m_config.site["surplus_enable"] : FakeJson();
        return on == 1 || on == true || on == "1";
    });
    // A claimed new-user coupon lands in the account's wallet, as the service does.
    m_activities->setCouponClaimedListener([this](const QString& email, const FakeJson& coupon) {
        // The empty array means no plan restriction, and the coupon keeps the end time the
        // activity gave it.
        m_shop->addCoupon(email, QString::fromStdString(coupon["code"].get<std::string>()),
                          fakeDemoText("新人专享券", "New-user coupon"), coupon["type"].get<int>(),
                          coupon["value"].get<qint64>(), FakeJson::array(), coupon["ended_at"].get<qint64>());
    });
    // A device the service registered is listed with what it told of itself.
    m_accounts->setDeviceFacts([this](const QString& deviceId) { return m_envelope->deviceFacts(deviceId); });
    // Resized before the call because RAND_bytes fills existing memory; it returns 1 on success.
    m_rescueKey.resize(32);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(m_rescueKey.data()), 32) != 1)
        throw std::runtime_error("fakeservice: random bytes unavailable");
}

// Defined here, where TestCertificates is a complete type; the header merely declares it, and
// unique_ptr needs the full type to delete it.
FakeService::~FakeService() = default;

// The service owns the endpoint. The returned pointer survives later additions, since the vector
// moves its unique_ptrs and not the endpoints themselves. One that cannot listen is destroyed on
// return.
FakeEndpoint* FakeService::addEndpoint(FakeEndpoint::Kind kind, const QHostAddress& address, quint16 port) {
    auto endpoint = std::make_unique<FakeEndpoint>(*this, kind, address);
    if (endpoint->listen(port) == 0) return nullptr;
    m_endpoints.push_back(std::move(endpoint));
    return m_endpoints.back().get();
}

// Scripts of one path form a queue. With answer A set for 2 requests and then B with the default
// -1, the first two requests get A and all later ones B. A script with -1 at the front holds the
// queue until clearAnswers().
void FakeService::setAnswer(const QString& path, FakeAnswer answer, int times) {
    m_scripts[path].append(Script{std::move(answer), times});
}

void FakeService::clearAnswers() {
    m_scripts.clear();
}

QList<FakeRequest> FakeService::requestsTo(const QString& path) const {
    QList<FakeRequest> matching;
    for (const FakeRequest& request : m_requests)
        if (request.path == path) matching.append(request);
    return matching;
}

QList<FakeJson> FakeService::connectionReports() const {
    return signedBodies(QStringLiteral("/api/v1/app/device/connection"));
}

QList<FakeJson> FakeService::cdnReports() const {
    return signedBodies(QString::fromLatin1(FakeCdn::kReportPath));
}

// Keeps log order and leaves out requests whose signature did not verify; those can still be found
// through requestsTo().
QList<FakeJson> FakeService::signedBodies(const QString& path) const {
    QList<FakeJson> bodies;
    for (const FakeRequest& request : m_requests)
        if (request.path == path && request.signatureVerified) bodies.append(request.opened);
    return bodies;
}

std::optional<FakeAnswer> FakeService::scriptedAnswer(const FakeRequest& request) {
    auto scripts = m_scripts.find(request.path);
    if (scripts != m_scripts.end() && !scripts->isEmpty()) {
        Script& script = scripts->first();
        // Copied before the count is touched, because removeFirst() below destroys the script that
        // the reference points to.
        FakeAnswer answer = script.answer;
        // A count of 2 drops to 1 on the first request and to 0 on the second, which removes the
        // script. Negative counts skip this and stay.
        if (script.remaining > 0 && --script.remaining == 0) scripts->removeFirst();
        // A script may carry the service's own texts (a record of its data).
        answer.speak(request.language());
        return answer;
    }
    return std::nullopt;
}

FakeAnswer FakeService::answerFor(FakeRequest& request) {
    // The hello probe is neither sealed nor signed.
    if (request.path == kFakeHelloPath) return scriptedAnswer(request).value_or(fakeHelloAnswer());
    // The public-address echo answers the caller's address as plain text.
    if (request.path == u"/ip")
        return scriptedAnswer(request).value_or(FakeAnswer::raw(200, m_publicAddress.toUtf8() + "\n"));
    // The request is passed on by reference so that the envelope can note in it what it opened;
    // both callbacks work on the opened form.
    return m_envelope->answer(
        request, [this](const FakeRequest& opened) { return scriptedAnswer(opened); },
        [this](const FakeRequest& opened) {
            FakeAnswer answer = builtInAnswerFor(opened);
            // Scripted answers get their language in scriptedAnswer(), built-in ones here, so both
            // callbacks return text in the caller's language.
            answer.speak(opened.language());
            return answer;
        });
}

// The first handler that returns a value wins, and an empty optional passes the request on. A new
// handler that shares a path with another must therefore stand before it to be heard.
FakeAnswer FakeService::builtInAnswerFor(const FakeRequest& opened) {
    // The node handler returns a plain answer and not an optional, so its path has to be tested
    // here.
    if (opened.path == QLatin1StringView(FakeNodes::kNodesPath))
        return m_nodes->answer(opened.sealed ? opened.opened : opened.json());
    if (std::optional<FakeAnswer> answer = m_accounts->answer(opened)) return *answer;
    if (std::optional<FakeAnswer> answer = m_cdn.answer(opened)) return *answer;
    if (std::optional<FakeAnswer> answer = m_events->answer(opened)) return *answer;
    if (std::optional<FakeAnswer> answer = m_debugLogs->answer(opened)) return *answer;
    if (std::optional<FakeAnswer> answer = m_shop->answer(opened)) return *answer;
    if (std::optional<FakeAnswer> answer = m_giftcards->answer(opened)) return *answer;
    if (std::optional<FakeAnswer> answer = m_notices->answer(opened)) return *answer;
    if (std::optional<FakeAnswer> answer = m_ticketDesk->answer(opened)) return *answer;
    if (std::optional<FakeAnswer> answer = m_activities->answer(opened)) return *answer;
    if (std::optional<FakeAnswer> answer = m_invites->answer(opened)) return *answer;
    if (std::optional<FakeAnswer> answer = m_fundLogs->answer(opened)) return *answer;
    if (std::optional<FakeAnswer> answer = m_upgrade.answer(opened)) return *answer;
    if (std::optional<FakeAnswer> answer = m_inviteBinding->answer(opened)) return *answer;
    // value_or() evaluates its argument even when the configuration has answered, so
    // builtInAnswer() must stay free of side effects.
    return m_config.answer(opened).value_or(builtInAnswer(opened));
}

// Stores a copy, so signedBodies() sees the request as it was at this moment; whatever is noted in
// it afterwards does not reach the log.
void FakeService::record(const FakeRequest& request) {
    m_requests.append(request);
    emit requestReceived(request);
}

// The address counts on the first call alone; later calls return the same server whatever address
// they pass.
FakeDnsServer* FakeService::dnsServer(const QHostAddress& address) {
    if (!m_dnsServer) m_dnsServer = std::make_unique<FakeDnsServer>(address);
    return m_dnsServer->isListening() ? m_dnsServer.get() : nullptr;
}

// Follows the same rule as dnsServer(): one server, bound to the address of the first call.
FakeNtpServer* FakeService::ntpServer(const QHostAddress& address) {
    if (!m_ntpServer) m_ntpServer = std::make_unique<FakeNtpServer>(address);
    return m_ntpServer->isListening() ? m_ntpServer.get() : nullptr;
}

FakeJson FakeService::overrideDocument(const FakeEndpoint& https, const FakeEndpoint& http) {
    const std::string host = https.address().toString().toStdString();
    const std::string plainHost = http.address().toString().toStdString();
    const std::string secure = https.url().toStdString();
    const std::string plain = http.url().toStdString();
    const std::string plainByName = "http://localhost:" + std::to_string(http.port());
    const std::string secureByName = "https://localhost:" + std::to_string(https.port());
    // Bound to the plain endpoint's address because the document names that host for both DNS and
    // time.
    FakeDnsServer* dns = dnsServer(http.address());
    FakeNtpServer* ntp = ntpServer(http.address());
    if (!dns || !ntp) throw std::runtime_error("fakeservice: the DNS or time server cannot listen");
    const quint16 dnsPort = dns->port();
    const quint16 timePort = ntp->port();

    FakeJson document = FakeJson::object();
    document["edge_hosts"] = {host, "localhost"};
    document["relay_domain"] = "localhost";
    // Braces around one value build a JSON array with one element, not a bare string.
    document["relay_ips"] = {plainHost};
    document["https_ports"] = {https.port()};
    document["http_ports"] = {http.port()};
    document["doh_urls"] = {secure + "/dns-query"};
    document["dns_servers"] = {plainHost};
    document["dns_port"] = dnsPort;
    document["time_servers"] = {plainHost};
    document["time_port"] = timePort;
    document["rescue_urls"] = {plain + "/rescue/config.txt", plainByName + "/rescue/config.txt",
                               secure + "/rescue/config.txt"};
    // A pair inside a second set of braces becomes an object, here the key id mapped to the public
    // key.
    document["handshake_signing_keys"] = {{"sig_s1", encodeBase64(m_handshakePublic)}};
    document["rescue_public_key"] = encodeBase64(m_rescuePublic);
    document["rescue_key"] = encodeBase64(m_rescueKey);
    document["ip_echo_urls"] = {secure + "/ip", secureByName + "/ip"};
    document["speed_test_url"] = plain + "/speedtest";
    document["favicon_service_url"] = plain + FakeQuickLinks::kFaviconPath + "?domain=";
    // IPv4 reaches the plain endpoint; nothing listens on the IPv6 loopback.
    document["stack_probe_v4"] = {plainHost};
    document["stack_probe_v6"] = {"::1"};
    document["stack_probe_port"] = http.port();
    // Zero stands for no port set, and the ping then goes to the plain endpoint.
    document["cdn_ping_port"] = m_cdnPingPort ? m_cdnPingPort : http.port();
    document["extra_ca_certificates"] = {m_certificates->caPem().toStdString()};
    return document;
}

// QSaveFile writes to a temporary file and renames it on commit(), so a reader never meets half a
// document. If overrideDocument() throws, the commit is not reached and an existing file stays as
// it was.
bool FakeService::writeOverrideFile(const QString& path, const FakeEndpoint& https, const FakeEndpoint& http) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const std::string text = overrideDocument(https, http).dump(2);
    file.write(text.data(), static_cast<qint64>(text.size()));
    // commit() also returns false when the write before it failed, which is why that result is not
    // tested separately.
    return file.commit();
}

#include "moc_fake_service.cpp"
