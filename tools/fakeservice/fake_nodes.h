#pragma once

#include "fake_answer.h"
#include "fake_request.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// One node of the fake service's catalogue with the dial information it
// seals for the core.
struct FakeNodeEntry {
    qint64 id = 0;
    QString name;
    // Sent as it stands; empty sends no "country" (the client reads the name).
    QString country;
    QString rate = QStringLiteral("1");
    QStringList tags;
    bool online = true;
    bool ingressV6 = false;
    bool ipv6 = false;
    std::optional<QString> cdnProvider;
    // Dial information sealed as {"server", "port"}.
    QString server = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    // Without it the node is listed with no sealed payload.
    bool sealed = true;
    // Off: the node is entered over IPv6 only.
    bool ingressV4 = true;
    // For an entry sent without a country: the code its name tells the
    // client ("美国 …" is US); empty when the name tells none.
    QString namedCountry = QString();

    // The country the client groups the node under; empty when none.
    QString countryCode() const { return country.isEmpty() ? namedCountry : country.toUpper(); }
};

// The node lists of "/api/v1/app/subscribe/nodes": a catalogue of realistic
// nodes whose dial information is sealed with AES-256-GCM under the test seal
// key of the stand-in core, for the key id the client sends as "core_key_id".
// The sealing is written against OpenSSL here, apart from the client's code.
class FakeNodes {
public:
    static constexpr char kNodesPath[] = "/api/v1/app/subscribe/nodes";

    FakeNodes();

    // The test seal key (32 bytes) and its id.
    const QString& sealKeyId() const { return m_keyId; }
    const QByteArray& sealKey() const { return m_key; }
    // {"key_id", "key": base64}: the stand-in core's key file.
    FakeJson sealKeyDocument() const;
    bool writeSealKeyFile(const QString& path) const;

    QList<FakeNodeEntry>& catalogue() { return m_catalogue; }
    void setCatalogue(QList<FakeNodeEntry> catalogue) { m_catalogue = std::move(catalogue); }
    // Twelve nodes over eight countries, all dialled at `server`:`ports` in turn.
    static QList<FakeNodeEntry> realisticCatalogue(const QString& server, const QList<quint16>& ports);
    // The realistic catalogue and more, as `make run` serves it: 20 countries
    // (one told by no code or name), "Premium" tags in other letter cases and
    // a "premium-plus" one, CDN providers, nodes entered over IPv6 only and a
    // node without a sealed payload (the only node of its country), so every
    // state of the nodes screen shows.
    static QList<FakeNodeEntry> showcaseCatalogue(const QString& server, const QList<quint16>& ports);

    // {"v": 1, "e": key id, "c": base64(nonce | ciphertext | tag)}.
    FakeJson seal(const FakeNodeEntry& entry) const;
    FakeJson nodeJson(const FakeNodeEntry& entry) const;
    // Each country of the catalogue (FakeNodeEntry::countryCode) and whether
    // any of its nodes is online: the one source of what the status answer
    // says of a country, so it never contradicts the node list.
    QMap<QString, bool> countriesOnline() const;
    // The answer to one request whose opened body is `body`: an unknown
    // "core_key_id" is refused; "client_stack" "v6" lists the IPv6 nodes, or
    // every node with "stack_fallback" when there are none.
    FakeAnswer answer(const FakeJson& body) const;

private:
    QString m_keyId;
    QByteArray m_key;
    QList<FakeNodeEntry> m_catalogue;
};
