// The node list reader: the answer of "/api/v1/app/subscribe/nodes", read
// by the real NodeApi and NodeRepository behind an API client whose last
// link answers with the input. Invariants: a load gives a list or fails with
// the client's own errors (an answer without "data", "nodes" that is no list,
// a node or a text member of the wrong type); the list has one node per
// element, in order, each with its id, an upper-case country, a country code
// of two letters (or the node's own country) and no variant fields; the
// fallback flag only for the JSON value true; and a node written back with
// the members it was read from reads back the same.

#include "fuzz_app.h"
#include "nodes/node_api.h"
#include "nodes/node_repository.h"
#include "nodes/server_node.h"

#include <QRegularExpression>

namespace {

struct Stack : FuzzApiStack {
    NodeApi api{*client};
    NodeRepository repository{api};
};

Stack* g_stack = nullptr;

WireJson optionalInt(const std::optional<qint64>& value) {
    return value ? WireJson(*value) : WireJson(nullptr);
}

WireJson optionalText(const std::optional<QString>& value) {
    return value ? WireJson(*value) : WireJson(nullptr);
}

// The node in the members of the answer, in the reader's normal forms.
WireJson written(const ServerNode& node) {
    WireJson object = WireJson::object();
    object["id"] = node.id;
    object["name"] = node.name;
    object["rate"] = node.rate;
    object["country"] = node.country;
    WireJson tags = WireJson::array();
    for (const QString& tag : node.tags) tags.push_back(tag);
    object["tags"] = std::move(tags);
    object["is_online"] = node.isOnline;
    object["last_check_at"] = optionalInt(node.lastCheckAt);
    object["ingress_v4"] = node.ingressV4;
    object["ingress_v6"] = node.ingressV6;
    object["ipv4"] = node.ipv4;
    object["ipv6"] = node.ipv6;
    object["sealed"] = node.sealed ? *node.sealed : WireJson(nullptr);
    object["cdn_provider"] = optionalText(node.cdnProvider);
    return object;
}

bool sameNode(const ServerNode& a, const ServerNode& b) {
    const bool sameSealed = (a.sealed == nullptr) == (b.sealed == nullptr) && (!a.sealed || *a.sealed == *b.sealed);
    return a.id == b.id && a.name == b.name && a.rate == b.rate && a.country == b.country && a.tags == b.tags &&
           a.isOnline == b.isOnline && a.lastCheckAt == b.lastCheckAt && a.ingressV4 == b.ingressV4 &&
           a.ingressV6 == b.ingressV6 && a.ipv4 == b.ipv4 && a.ipv6 == b.ipv6 && sameSealed &&
           a.cdnProvider == b.cdnProvider && a.sourceNodeId == b.sourceNodeId && a.addressOverride == b.addressOverride;
}

void checkNode(const ServerNode& node, const WireJson& element) {
    FUZZ_CHECK(node.id == jsonInt(element, "id"), "the id is not the element's");
    FUZZ_CHECK(node.country == node.country.toUpper(), "a country that is not upper case");
    FUZZ_CHECK(!node.sourceNodeId && !node.addressOverride, "a node of the service with a variant's fields");
    const WireJson& sealed = jsonMember(element, "sealed");
    FUZZ_CHECK(hasSealedPayload(node) == sealed.is_object() && (!node.sealed || *node.sealed == sealed),
               "the sealed payload is not the element's object");
    static const QRegularExpression twoLetters(QStringLiteral("^[A-Z]{2}$"));
    const QString code = nodeCountryCode(node);
    if (node.country.isEmpty() || node.country == u"XX")
        FUZZ_CHECK(twoLetters.match(code).hasMatch(), "a country code found in the name that is no code");
    else
        FUZZ_CHECK(code == node.country, "a node's own country was not its code");

    ServerNode again;
    FUZZ_CHECK(readsOrFailsCleanly("ServerNode::fromJson", [&] { again = ServerNode::fromJson(written(node)); }),
               "a written node does not read");
    FUZZ_CHECK(sameNode(again, node), "a written node reads back differently");
}

}  // namespace

FUZZ_APP_INITIALIZE(g_stack)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = fuzzBytes(data, size);
    const WireJson answer = decodeLikeTheTransport(body);
    g_stack->answer->setBytes(body);

    NodeListResponse response;
    const bool loaded = readsOrFailsCleanly("NodeRepository::fetchNodes", [&] {
        response = finishTask(
            g_stack->repository.fetchNodes(QStringLiteral("dual"), QStringLiteral("key-1"), QStringLiteral("JP")),
            "the node list load");
    });
    const WireJson& payload = jsonMember(answer, "data");
    const WireJson& nodes = jsonMember(payload, "nodes");
    if (!loaded) {
        bool typeFault = !payload.is_object() || !nodes.is_array();
        for (const WireJson& element : nodes.is_array() ? nodes : WireJson::array())
            typeFault = typeFault || !element.is_object() ||
                        !readsOrFailsCleanly("ServerNode::fromJson", [&] { ServerNode::fromJson(element); });
        FUZZ_CHECK(typeFault, "a well-formed node list failed to load");
        return 0;
    }

    FUZZ_CHECK(payload.is_object() && nodes.is_array() && response.nodes.size() == qsizetype(nodes.size()),
               "a list of another length than the answer's nodes");
    for (qsizetype i = 0; i < response.nodes.size(); ++i) checkNode(response.nodes[i], nodes[size_t(i)]);
    const WireJson& fallback = jsonMember(jsonMember(payload, "meta"), "stack_fallback");
    FUZZ_CHECK(response.stackFallback == (fallback.is_boolean() && fallback.get<bool>()),
               "the stack fallback from something other than true");
    return 0;
}
