/*
 * Reads the document of outside addresses and keys, checks it strictly and holds the chosen
 * settings for the whole process. The built-in resource and a file named by --override both pass
 * through fromJson(), so they meet the same checks. There a Reader fetches members by name and
 * remembers the names, which lets it refuse unknown ones at the end. A refused document raises an
 * error before anything is installed. The override sits in one process-wide slot without a lock,
 * and current() looks there first on each call, so install it before other code reads the
 * settings.
 */
#include "api/endpoint_overrides.h"

#include "api/endpoint_selector.h"
#include "api/ip_address.h"
#include "core/errors.h"

#include <QFile>
#include <QSet>
#include <QUrl>

#include <functional>

// Set for this unit alone by the build (VESK_ENDPOINT_OVERRIDE); off unless asked for.
#ifndef VESK_ENDPOINT_OVERRIDE
#define VESK_ENDPOINT_OVERRIDE 0
#endif

namespace {
const QString kBuiltInPath = QStringLiteral(":/endpoints/outside_addresses.json");
constexpr qsizetype kKeyBytes = 32;

// A function-local static is built on first use, so the slot is ready even if it is reached during
// static initialisation.
std::optional<EndpointOverrides>& installed() {
    static std::optional<EndpointOverrides> overrides;
    return overrides;
}

// Being noreturn lets a function such as Reader::key() end in this call without returning a value.
[[noreturn]] void reject(const QString& member, const QString& problem) {
    throw ArgumentError(QString("endpoint override: \"" + member + "\" " + problem).toStdString());
}

// Reads members of one document, remembering which it has seen.
class Reader {
public:
    explicit Reader(const WireJson& document) : m_document(document) {
        if (!document.is_object()) reject("(document)", "is not a JSON object");
    }

    // text(), texts(), port() and ports() come through here, which is how m_seen learns the names
    // fromJson() knows. The result refers into the document and is not a copy.
    const WireJson& member(const char* name) {
        m_seen.insert(QString::fromLatin1(name));
        const auto found = m_document.find(name);
        if (found == m_document.end()) reject(name, "is missing");
        return *found;
    }

    QString text(const char* name, const std::function<bool(const QString&)>& valid, const char* expected) {
        const WireJson& value = member(name);
        if (!value.is_string() || !valid(value.get<QString>())) reject(name, QString("must be ") + expected);
        return value.get<QString>();
    }

    // One bad entry refuses the whole list; entries are not dropped one by one. An empty list
    // passes unless the caller forbids it, as fromJson() does for the edge hosts but not for the
    // relay IPs.
    QStringList texts(const char* name, const std::function<bool(const QString&)>& valid, const char* expected,
                      bool allowEmpty = true, qsizetype most = EndpointOverrides::kMaxListEntries) {
        const WireJson& value = member(name);
        if (!value.is_array()) reject(name, "must be a list");
        if (!allowEmpty && value.empty()) reject(name, "must not be empty");
        rejectBeyond(name, value, most);
        QStringList result;
        for (const WireJson& item : value) {
            if (!item.is_string() || !valid(item.get<QString>())) reject(name, QString("must hold only ") + expected);
            result.append(item.get<QString>());
        }
        return result;
    }

    quint16 port(const char* name) { return toPort(name, member(name)); }

    QList<quint16> ports(const char* name) {
        const WireJson& value = member(name);
        if (!value.is_array() || value.empty()) reject(name, "must be a non-empty list of ports");
        rejectBeyond(name, value, EndpointSelector::kMaxPorts);
        QList<quint16> result;
        for (const WireJson& item : value) result.append(toPort(name, item));
        return result;
    }

    // The value is passed in, not looked up by name, because the signing keys sit one level down
    // in an object of their own. The decoder stops at a character that is not base64 instead of
    // skipping it, and the length test then refuses clean base64 of 31 or 33 bytes.
    QByteArray key(const char* name, const WireJson& value) {
        if (value.is_string()) {
            const auto decoded = QByteArray::fromBase64Encoding(value.get<QString>().toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (decoded && decoded.decoded.size() == kKeyBytes) return decoded.decoded;
        }
        reject(name, "must be the base64 text of a 32-byte key");
    }

    // Call this only after the last member has been read: a member not yet asked for would be
    // refused as unknown.
    void rejectUnknownMembers() const {
        for (auto it = m_document.begin(); it != m_document.end(); ++it)
            if (!m_seen.contains(QString::fromStdString(it.key())))
                reject(QString::fromStdString(it.key()), "is not a known member");
    }

private:
    // Every list is raced or tried entry by entry: one longer than the
    // client uses is a broken file, not one to cut short in silence.
    static void rejectBeyond(const char* name, const WireJson& list, qsizetype most) {
        if (static_cast<qsizetype>(list.size()) > most)
            reject(name, "must hold at most " + QString::number(most) + " entries");
    }

    static quint16 toPort(const char* name, const WireJson& value) {
        // The range is tested on the 64-bit value before the cast, since 65537 cut to 16 bits
        // would pass as port 1.
        if (!value.is_number_integer() || value.get<qint64>() < 1 || value.get<qint64>() > 65535)
            reject(name, "must hold ports 1–65535");
        return static_cast<quint16>(value.get<qint64>());
    }

    // Held by reference, so the document must outlive the Reader.
    const WireJson& m_document;
    QSet<QString> m_seen;
};

bool isHostName(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c.isSpace() || c == u'/' || c == u':' || c == u'@' || c == u'?' || c == u'#') return false;
    return true;
}

bool isIpv6Literal(const QString& text) {
    return text.contains(u':') && parseIpv6(text).has_value();
}

bool isWebUrl(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}
// A site's domain and "&sz=64" are appended to it.
bool isFaviconBaseUrl(const QString& text) {
    return isWebUrl(text) && (text.endsWith(u"?domain=") || text.endsWith(u"&domain="));
}
}  // namespace

QString EndpointOverrides::defaultBaseUrl() const {
    if (edgeHosts.isEmpty() || httpsPorts.isEmpty()) return {};
    QString url = "https://" + edgeHosts.first();
    if (httpsPorts.first() != 443) url += u':' + QString::number(httpsPorts.first());
    return url;
}

// Members are checked in the order they are read here, so a document with several mistakes is
// refused for the first one in this order. A new member must be read here as well, or documents
// that contain it are refused as having an unknown member.
EndpointOverrides EndpointOverrides::fromJson(const WireJson& document) {
    Reader reader(document);
    EndpointOverrides result;
    result.edgeHosts = reader.texts("edge_hosts", isHostName, "host names", false, EndpointSelector::kMaxHosts);
    result.relayDomain = reader.text("relay_domain", isHostName, "a host name");
    result.relayIps = reader.texts("relay_ips", isIpv4Literal, "IPv4 addresses", true, EndpointSelector::kMaxHosts);
    result.httpsPorts = reader.ports("https_ports");
    result.httpPorts = reader.ports("http_ports");
    result.dohUrls = reader.texts("doh_urls", isWebUrl, "http or https URLs");
    result.dnsServers = reader.texts("dns_servers", isIpv4Literal, "IPv4 addresses");
    result.dnsPort = reader.port("dns_port");
    result.timeServers = reader.texts("time_servers", isHostName, "host names");
    result.timePort = reader.port("time_port");
    result.rescueUrls = reader.texts("rescue_urls", isWebUrl, "http or https URLs");

    const WireJson& signing = reader.member("handshake_signing_keys");
    if (!signing.is_object() || signing.empty())
        reject("handshake_signing_keys", "must map at least one key id to a key");
    for (auto it = signing.begin(); it != signing.end(); ++it) {
        if (it.key().empty()) reject("handshake_signing_keys", "must not have an empty key id");
        result.handshakeSigningKeys.append(
            {QString::fromStdString(it.key()), reader.key("handshake_signing_keys", it.value())});
    }
    result.rescuePublicKey = reader.key("rescue_public_key", reader.member("rescue_public_key"));
    result.rescueKey = reader.key("rescue_key", reader.member("rescue_key"));
    result.ipEchoUrls = reader.texts("ip_echo_urls", isWebUrl, "http or https URLs");
    result.speedTestUrl = reader.text("speed_test_url", isWebUrl, "an http or https URL");
    result.faviconServiceUrl = reader.text("favicon_service_url", isFaviconBaseUrl,
                                           "an http or https URL ending in \"?domain=\" or \"&domain=\"");
    result.stackProbeV4 = reader.texts("stack_probe_v4", isIpv4Literal, "IPv4 addresses");
    result.stackProbeV6 = reader.texts("stack_probe_v6", isIpv6Literal, "IPv6 addresses");
    result.stackProbePort = reader.port("stack_probe_port");
    result.cdnPingPort = reader.port("cdn_ping_port");

    const QStringList pems = reader.texts(
        "extra_ca_certificates", [](const QString& text) { return !text.trimmed().isEmpty(); }, "PEM texts");
    for (const QString& pem : pems) {
        // An empty result is how fromData() shows that it found no usable certificate. Two texts
        // of nine certificates each pass the bound on entries, but their total of 18 is refused
        // after the loop.
        const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem.toLatin1(), QSsl::Pem);
        if (certificates.isEmpty()) reject("extra_ca_certificates", "must hold only PEM certificates");
        result.extraCaCertificates += certificates;
    }
    // One text may hold several: the bound counts the certificates.
    if (result.extraCaCertificates.size() > kMaxListEntries)
        reject("extra_ca_certificates", "must hold at most " + QString::number(kMaxListEntries) + " certificates");

    reader.rejectUnknownMembers();
    return result;
}

// Errors in opening or parsing the file name its path; errors found by fromJson() name the member
// instead.
EndpointOverrides EndpointOverrides::fromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ArgumentError(
            QString("endpoint override: cannot read " + path + ": " + file.errorString()).toStdString());
    const std::optional<WireJson> document = tryParseWire(file.readAll());
    if (!document) throw ArgumentError(QString("endpoint override: " + path + " is not JSON").toStdString());
    return fromJson(*document);
}

EndpointOverrides EndpointOverrides::builtIn() {
    // The resource is parsed once and callers get copies. If the lambda throws, the static stays
    // uninitialised and the next call tries again.
    static const EndpointOverrides settings = [] {
        QFile file(kBuiltInPath);
        if (!file.open(QIODevice::ReadOnly)) throw StateError("built-in endpoint settings are missing");
        return fromJson(parseWire(file.readAll()));
    }();
    return settings;
}

bool EndpointOverrides::isOptionBuilt() {
    return VESK_ENDPOINT_OVERRIDE != 0;
}

bool EndpointOverrides::installFromArguments(const QStringList& arguments) {
    return installFromArguments(arguments, isOptionBuilt());
}

// The first --override decides, and later arguments are not looked at. The build setting is
// checked before the file is opened, so a build without the option refuses it loudly instead of
// ignoring it. An argument such as "--overrides" matches neither form and is passed over.
bool EndpointOverrides::installFromArguments(const QStringList& arguments, bool optionBuilt) {
    const QString option = QStringLiteral("--override");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString path;
        if (arguments[i] == option) {
            if (i + 1 >= arguments.size()) throw ArgumentError("endpoint override: --override needs a file");
            path = arguments[i + 1];
        } else if (arguments[i].startsWith(option + u'=')) {
            // The extra 1 skips the "=", so "--override=a.json" gives "a.json". With nothing after
            // the "=" the path is empty, and opening the file fails.
            path = arguments[i].mid(option.size() + 1);
        } else {
            continue;
        }
        if (!optionBuilt)
            throw ArgumentError(
                "endpoint override: --override is not accepted by this build "
                "(only builds made with VESK_ENDPOINT_OVERRIDE=ON accept it)");
        // The file is read and checked in full before install() runs, so a bad file leaves the
        // present settings as they were.
        install(fromFile(path));
        return true;
    }
    return false;
}

// The built-in settings are loaded only when first needed without an override. A reference to an
// installed override changes its contents with the next install() and must not be used after
// resetForTesting().
const EndpointOverrides& EndpointOverrides::current() {
    if (installed()) return *installed();
    static const EndpointOverrides settings = builtIn();
    return settings;
}

bool EndpointOverrides::isOverridden() {
    return installed().has_value();
}

// Replaces the whole set; nothing is merged with an earlier override or with the built-in
// settings.
void EndpointOverrides::install(EndpointOverrides overrides) {
    installed() = std::move(overrides);
}

void EndpointOverrides::resetForTesting() {
    installed().reset();
}
