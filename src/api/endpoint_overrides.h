#pragma once

#include "core/wire_json.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// Every address outside the machine that the client may reach, and every key
// it trusts: the built-in deployment settings (":/endpoints/outside_addresses.json"),
// or, for tests and local runs, an override file named on the command line
// that replaces all of them at once. The file has the same form as the
// built-in document; every member must be present, so an override can never
// leave one outside address in place by omission, and no list may be longer
// than the client uses.
struct EndpointOverrides {
    // The most entries any list of the file may hold (the edge hosts, the
    // relay IPs and the ports have the endpoint race's own bounds): the
    // client tries every entry, so a longer list is refused.
    static constexpr int kMaxListEntries = 16;
    QStringList edgeHosts;
    QString relayDomain;
    QStringList relayIps;
    QList<quint16> httpsPorts;
    QList<quint16> httpPorts;
    QStringList dohUrls;
    QStringList dnsServers;
    quint16 dnsPort = 0;
    QStringList timeServers;
    quint16 timePort = 0;
    QStringList rescueUrls;
    // Key id → 32-byte Ed25519 public key of the service's handshake signatures, in table order.
    QList<std::pair<QString, QByteArray>> handshakeSigningKeys;
    // 32-byte Ed25519 public key of the rescue documents' signatures.
    QByteArray rescuePublicKey;
    // 32-byte AES-256-GCM key of the rescue documents.
    QByteArray rescueKey;
    QStringList ipEchoUrls;
    QString speedTestUrl;
    // The favicon service's address up to its "domain" query value: an http
    // or https URL ending in "?domain=" or "&domain=".
    QString faviconServiceUrl;
    // Public resolvers of each family that accept TCP connections on the
    // stack-probe port: two mainland-China ones first, then two international ones.
    QStringList stackProbeV4;
    QStringList stackProbeV6;
    quint16 stackProbePort = 0;
    // The port the CDN optimiser's TCP ping connects to on candidate addresses.
    quint16 cdnPingPort = 0;
    // Certificate authorities trusted besides the system's; only an override has any.
    QList<QSslCertificate> extraCaCertificates;

    // "https://" + the first edge host, with the first https port unless it is 443.
    QString defaultBaseUrl() const;

    // Parses and checks a document; throws ArgumentError naming what is wrong.
    static EndpointOverrides fromJson(const WireJson& document);
    static EndpointOverrides fromFile(const QString& path);
    static EndpointOverrides builtIn();

    // Whether this build accepts "--override" (the build setting
    // VESK_ENDPOINT_OVERRIDE: the stand-in shell, make run and the tests).
    static bool isOptionBuilt();
    // Installs the override named by "--override <file>" (or
    // "--override=<file>"); answers whether there was one. Throws
    // ArgumentError when the file is unusable, the option has no value, or
    // the build does not accept the option: a release build must never let
    // a launch argument replace its endpoints and keys.
    static bool installFromArguments(const QStringList& arguments);
    // The same with the build setting given (tests of both builds).
    static bool installFromArguments(const QStringList& arguments, bool optionBuilt);

    // The override when one is installed, else the built-in settings.
    static const EndpointOverrides& current();
    static bool isOverridden();
    static void install(EndpointOverrides overrides);
    static void resetForTesting();
};
