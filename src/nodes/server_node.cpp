/*
 * Turns the JSON of a node-list answer into ServerNode values and answers small questions about
 * them, such as a node's country. Data enters at NodeListResponse::fromData, which passes each
 * element to ServerNode::fromJson; that in turn leans on the member readers, which choose between
 * a default and an exception. An exception from one element leaves the loop and discards the whole
 * answer, so callers never get a partly filled list. The functions share no changing state, only
 * the constant region table.
 */
#include "nodes/server_node.h"

#include "nodes/node_errors.h"

#include <array>
#include <utility>

namespace {

// Region names searched in node names, in this order: the first row found
// anywhere in the name wins, not the first position in the name.
constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 19> kCountryTable{{
    {u"香港", u"HK"},
    {u"日本", u"JP"},
    {u"美国", u"US"},
    {u"新加坡", u"SG"},
    {u"台湾", u"TW"},
    {u"韩国", u"KR"},
    {u"英国", u"GB"},
    {u"德国", u"DE"},
    {u"法国", u"FR"},
    {u"加拿大", u"CA"},
    {u"澳大利亚", u"AU"},
    {u"俄罗斯", u"RU"},
    {u"印度", u"IN"},
    {u"越南", u"VN"},
    {u"泰国", u"TH"},
    {u"马来西亚", u"MY"},
    {u"菲律宾", u"PH"},
    {u"印尼", u"ID"},
    {u"土耳其", u"TR"},
}};

// The text form of any JSON value: a text as is, anything else as its JSON.
QString textForm(const WireJson& value) {
    // Text is returned directly because its JSON form would carry quotes; a number 2 becomes "2".
    if (value.is_string()) return value.get<QString>();
    return toWireText(value);
}

// A member that must be text: missing or null gives none, another type fails.
std::optional<QString> textMember(const WireJson& object, std::string_view key) {
    const WireJson& value = jsonMember(object, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_string())
        throw NodeTypeError("node member \"" + std::string(key) + "\" is " + value.type_name() + ", not text");
    return value.get<QString>();
}

}  // namespace

ServerNode ServerNode::fromJson(const WireJson& object) {
    if (!object.is_object()) throw NodeTypeError(std::string("node is ") + object.type_name() + ", not an object");
    ServerNode node;
    node.id = jsonInt(object, "id");
    node.name = textMember(object, "name").value_or(QString());
    const WireJson& rate = jsonMember(object, "rate");
    node.rate = rate.is_null() ? QStringLiteral("1") : textForm(rate);
    // A missing country stays empty here, and nodeCountryCode() falls back to the name later.
    node.country = textMember(object, "country").value_or(QString()).toUpper();
    const WireJson& tags = jsonMember(object, "tags");
    // Anything but a list leaves the tags empty. Elements that are not text are kept in JSON form,
    // so a null element becomes the tag "null".
    if (tags.is_array())
        for (const WireJson& tag : tags) node.tags.append(textForm(tag));
    node.isOnline = jsonInt(object, "is_online");
    node.lastCheckAt = jsonIntOrNull(object, "last_check_at");
    // The defaults make a node that sends none of these four flags IPv4 only.
    node.ingressV4 = jsonBoolOr(jsonMember(object, "ingress_v4"), true);
    node.ingressV6 = jsonBoolOr(jsonMember(object, "ingress_v6"), false);
    node.ipv4 = jsonBoolOr(jsonMember(object, "ipv4"), true);
    node.ipv6 = jsonBoolOr(jsonMember(object, "ipv6"), false);
    // A copy, so later changes to the answer cannot reach the node.
    const WireJson& sealed = jsonMember(object, "sealed");
    if (sealed.is_object()) node.sealed = std::make_shared<const WireJson>(sealed);
    node.cdnProvider = textMember(object, "cdn_provider");
    return node;
}

bool jsonBoolOr(const WireJson& value, bool defaultValue) {
    if (value.is_null()) return defaultValue;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0.0;
    // Lists and objects also get here; their JSON matches no word below, so they give the default.
    // Text is not trimmed: " true" gives the default too.
    const QString text = textForm(value).toLower();
    if (text == u"1" || text == u"true" || text == u"yes") return true;
    if (text == u"0" || text == u"false" || text == u"no" || text.isEmpty()) return false;
    return defaultValue;
}

QString nodeCountryCode(const ServerNode& node) {
    if (!node.country.isEmpty() && node.country != u"XX") return node.country.toUpper();
    // With country "XX", the name "美国-日本" gives "JP", because the row for 日本 is tried before the
    // one for 美国.
    for (const auto& [region, code] : kCountryTable)
        if (node.name.contains(QStringView(region))) return QStringView(code).toString();
    return QStringLiteral("XX");
}

bool hasSealedPayload(const ServerNode& node) {
    return node.sealed != nullptr;
}

bool sameNodeId(const ServerNode& a, const ServerNode& b) {
    return a.id == b.id;
}

// The pointer refers into the given list, so it must not be used after that list is changed or
// destroyed.
const ServerNode* findNodeById(const QList<ServerNode>& nodes, qint64 id) {
    for (const ServerNode& node : nodes)
        if (node.id == id) return &node;
    return nullptr;
}

NodeListResponse NodeListResponse::fromData(const WireJson& data) {
    const WireJson& nodes = jsonMember(data, "nodes");
    // An empty list passes and gives a response without nodes.
    if (!nodes.is_array()) throw NodeFormatError("subscribe/nodes: nodes missing");
    NodeListResponse response;
    response.nodes.reserve(static_cast<qsizetype>(nodes.size()));
    for (const WireJson& node : nodes) response.nodes.append(ServerNode::fromJson(node));
    const WireJson& meta = jsonMember(data, "meta");
    if (meta.is_object()) {
        const WireJson& fallback = jsonMember(meta, "stack_fallback");
        // Stricter than jsonBoolOr(): a number 1 or the text "true" counts as off.
        response.stackFallback = fallback.is_boolean() && fallback.get<bool>();
    }
    return response;
}
