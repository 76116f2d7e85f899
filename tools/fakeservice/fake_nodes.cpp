/*
 * Builds the node catalogue and turns it into the node list a client receives, with each node's
 * server and port encrypted so that only a holder of the seal key can read them. The constructor
 * draws a fresh key and key id, and a core can open the payloads only with the key document of
 * this same instance. answer() checks the key id, picks the entries by network stack and passes
 * each through nodeJson(), which calls seal(). countriesOnline() reads the same catalogue, so a
 * replaced catalogue changes both results.
 */
#include "fake_nodes.h"

#include "fake_crypto.h"

#include <QSaveFile>

namespace {
// Start of the additional authenticated data. The opening side must use the same bytes, or the GCM
// tag does not verify.
constexpr char kAadPrefix[] = "vesk-core-seal/v1|";
}  // namespace

// The id is "core-" and eight hex digits from four random bytes. Both values differ for each
// instance, so a key file written by an earlier one no longer fits.
FakeNodes::FakeNodes() : m_keyId("core-" + FakeCrypto::randomBytes(4).toHex()), m_key(FakeCrypto::randomBytes(32)) {
    m_catalogue = realisticCatalogue(QStringLiteral("127.0.0.1"), {9});
}

FakeJson FakeNodes::sealKeyDocument() const {
    return {{"key_id", m_keyId.toStdString()}, {"key", m_key.toBase64().toStdString()}};
}

// QSaveFile writes to a temporary file and commit() moves it into place, so a reader never meets
// half a key. Permissions are narrowed to the owner before the key is written, and commit() also
// returns false when an earlier write failed.
bool FakeNodes::writeSealKeyFile(const QString& path) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::string text = sealKeyDocument().dump();
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.commit();
}

QList<FakeNodeEntry> FakeNodes::realisticCatalogue(const QString& server, const QList<quint16>& ports) {
    // Values are positional, in the order of FakeNodeEntry's fields. Node 106 spells out the
    // trailing ones to reach namedCountry: it sends no country but is still grouped under US.
    QList<FakeNodeEntry> nodes{
        {101, "香港 01 | 家宽", "HK", "1", {"netflix", "chatgpt"}, true, true, true, std::nullopt},
        {102, "香港 02", "HK", "1", {}, true, false, false, QStringLiteral("cloudflare")},
        {103, "日本 东京 01", "JP", "1.5", {"netflix"}, true, true, true, QStringLiteral("gcore")},
        {104, "日本 大阪 02", "JP", "1", {}, true, false, false, QStringLiteral("cloudflare")},
        {105, "美国 洛杉矶 01", "US", "1", {"chatgpt"}, true, false, false, std::nullopt},
        {106, "美国 圣何塞 02", "", "2", {}, true, true, true, std::nullopt, {}, 0, true, true, QStringLiteral("US")},
        {107, "新加坡 01", "SG", "1", {}, true, false, false, QStringLiteral("cloudflare")},
        {108, "台湾 台北 01", "TW", "1", {"netflix"}, true, false, false, std::nullopt},
        {109, "韩国 首尔 01", "KR", "1", {}, true, false, false, std::nullopt},
        {110, "英国 伦敦 01", "GB", "1.5", {}, true, false, false, std::nullopt},
        {111, "德国 法兰克福 01", "DE", "1", {}, false, false, false, std::nullopt},
        {112, "日本 东京 03 | 维护中", "JP", "1", {}, false, false, false, std::nullopt},
    };
    // Ports are dealt out in turn: with two ports, nodes 101 and 103 get the first and 102 the
    // second. An empty list leaves port 0 and avoids a modulo by zero.
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        nodes[i].server = server;
        nodes[i].port = ports.isEmpty() ? 0 : ports[i % ports.size()];
    }
    return nodes;
}

QList<FakeNodeEntry> FakeNodes::showcaseCatalogue(const QString& server, const QList<quint16>& ports) {
    QList<FakeNodeEntry> nodes = realisticCatalogue(server, ports);
    // After cdnProvider come server, port, sealed and ingressV4: node 114 ends in "true, false",
    // sealed but without IPv4 entry, while 116 ends in "false" and gets no sealed payload. The
    // empty server and zero port are placeholders that the loop below overwrites.
    const QList<FakeNodeEntry> more{
        {113,
         "日本 东京 04 | Premium",
         "JP",
         "2",
         {"Premium", "netflix"},
         true,
         true,
         true,
         QStringLiteral("cloudflare")},
        {114, "香港 03 | IPv6", "HK", "1", {}, true, true, true, std::nullopt, {}, 0, true, false},
        {115, "美国 纽约 03", "US", "2", {"PREMIUM"}, true, false, false, std::nullopt},
        // The node without a sealed payload has a country of its own: a country
        // the TV grid can take holds only nodes it can take.
        {116, "菲律宾 马尼拉 01 | 待开通", "PH", "1", {}, true, false, false, std::nullopt, {}, 0, false},
        {117, "法国 巴黎 01", "FR", "1", {}, true, false, false, std::nullopt},
        {118, "加拿大 多伦多 01", "CA", "1", {}, true, false, false, std::nullopt},
        {119, "澳大利亚 悉尼 01", "AU", "1.5", {}, true, false, false, std::nullopt},
        {120, "荷兰 阿姆斯特丹 01", "NL", "1", {}, true, false, false, std::nullopt},
        {121, "印度 孟买 01", "IN", "1", {}, true, false, false, std::nullopt},
        // The one node of its country is down: the country is in maintenance.
        {122, "土耳其 伊斯坦布尔 01 | 维护中", "TR", "1", {}, false, false, false, std::nullopt},
        {123, "巴西 圣保罗 01", "BR", "1", {}, true, false, false, std::nullopt},
        {124, "阿联酋 迪拜 01", "AE", "1", {}, true, false, false, std::nullopt},
        {125, "马来西亚 吉隆坡 01", "MY", "1", {"premium-plus"}, true, false, false, std::nullopt},
        {126, "越南 河内 01 | IPv6", "VN", "1", {}, true, true, true, std::nullopt, {}, 0, true, false},
        {127, "实验节点 01", "", "1", {}, true, false, false, std::nullopt},
        {128, "德国 法兰克福 02", "DE", "1", {}, true, false, false, QStringLiteral("gcore")},
    };
    for (qsizetype i = 0; i < more.size(); ++i) {
        FakeNodeEntry entry = more[i];
        entry.server = server;
        entry.port = ports.isEmpty() ? 0 : ports[(nodes.size() + i) % ports.size()];
        nodes.append(entry);
    }
    return nodes;
}

FakeJson FakeNodes::seal(const FakeNodeEntry& entry) const {
    const FakeJson dial = {{"server", entry.server.toStdString()}, {"port", entry.port}};
    const std::string plain = dial.dump();
    // GCM must never repeat a nonce under one key, so every call draws a new one. Sealing the same
    // entry twice therefore gives different "c" texts.
    const QByteArray nonce = FakeCrypto::randomBytes(12);
    // Ties the ciphertext to its key and node: for node 101 the data ends in "|101", so the
    // payload does not open if it is moved to node 102.
    const QByteArray aad = QByteArray(kAadPrefix) + m_keyId.toUtf8() + "|" + QByteArray::number(entry.id);
    const auto [ciphertext, tag] =
        FakeCrypto::aesGcmSeal(m_key, nonce, QByteArray(plain.data(), static_cast<qsizetype>(plain.size())), aad);
    // The nonce travels in front of the ciphertext because the reader needs it for decryption; "e"
    // tells which key to use.
    return {{"v", 1}, {"e", m_keyId.toStdString()}, {"c", (nonce + ciphertext + tag).toBase64().toStdString()}};
}

FakeJson FakeNodes::nodeJson(const FakeNodeEntry& entry) const {
    FakeJson node = FakeJson::object();
    node["id"] = entry.id;
    node["name"] = entry.name.toStdString();
    node["rate"] = entry.rate.toStdString();
    // Country, CDN provider and sealed payload are left out when absent, not sent as null or empty
    // text.
    if (!entry.country.isEmpty()) node["country"] = entry.country.toStdString();
    FakeJson tags = FakeJson::array();
    for (const QString& tag : entry.tags) tags.push_back(tag.toStdString());
    node["tags"] = std::move(tags);
    node["is_online"] = entry.online ? 1 : 0;
    node["last_check_at"] = 1741350000;
    node["ingress_v4"] = entry.ingressV4;
    node["ingress_v6"] = entry.ingressV6;
    // Stays true even for an entry whose ingress_v4 is false, such as node 114.
    node["ipv4"] = true;
    node["ipv6"] = entry.ipv6;
    if (entry.cdnProvider) node["cdn_provider"] = entry.cdnProvider->toStdString();
    if (entry.sealed) node["sealed"] = seal(entry);
    return node;
}

QMap<QString, bool> FakeNodes::countriesOnline() const {
    QMap<QString, bool> countries;
    for (const FakeNodeEntry& entry : m_catalogue) {
        const QString code = entry.countryCode();
        if (code.isEmpty()) continue;
        // One online node is enough, whatever the order: DE is false after node 111 and turns true
        // with 128, while TR, with only node 122, stays false. value() gives false for a code not
        // seen yet.
        countries[code] = countries.value(code) || entry.online;
    }
    return countries;
}

FakeAnswer FakeNodes::answer(const FakeJson& body) const {
    // A missing member or a body that is no object becomes null here, so both are refused like a
    // wrong id. Past this check the body is known to be an object.
    const FakeJson keyId = body.is_object() && body.contains("core_key_id") ? body["core_key_id"] : FakeJson();
    if (!keyId.is_string() || keyId.get<std::string>() != m_keyId.toStdString())
        return FakeAnswer::error(400, "APP_CORE_KEY_UNKNOWN",
                                 FakeText("未知的核心密钥", "未知的核心金鑰", "unknown core key", "不明なコアキーです",
                                          "알 수 없는 코어 키입니다"));
    const bool v6 = body.contains("client_stack") && body["client_stack"] == "v6";
    QList<const FakeNodeEntry*> listed;
    for (const FakeNodeEntry& entry : m_catalogue)
        if (!v6 || entry.ingressV6) listed.append(&entry);
    // Must be decided before the list is refilled. In the realistic catalogue "v6" finds nodes
    // 101, 103 and 106, so there is no fallback; with no IPv6 entry at all, every node is listed
    // and the flag is true.
    const bool fallback = v6 && listed.isEmpty();
    if (fallback)
        for (const FakeNodeEntry& entry : m_catalogue) listed.append(&entry);
    FakeJson nodes = FakeJson::array();
    for (const FakeNodeEntry* entry : std::as_const(listed)) nodes.push_back(nodeJson(*entry));
    return FakeAnswer::ok({{"nodes", std::move(nodes)}, {"meta", {{"stack_fallback", fallback}}}});
}
