/*
 * Turns a country's optimisation result into extra list entries that can be selected like ordinary
 * nodes. Each variant is a copy of its source node with its own negative id, one address family
 * and an address override. buildOptimizedNodes picks the families the local stack allows, and
 * insertOptimizedNodes places them in the list.
 */
#include "nodes/optimized_nodes.h"

#include "core/app_translations.h"

namespace {

// Keeps each hash below 2^31, so neither the multiplication by 31 nor the doubling for the id can
// overflow 64 bits.
constexpr qint64 kHashModulus = qint64(1) << 31;

ServerNode variantOf(const ServerNode& source, const CdnOptimizedIp& address, const QString& country, bool ipv6,
                     const QString& nameKey) {
    // The copy brings the sealed payload along; only what differs is replaced below.
    ServerNode variant = source;
    variant.id = optimizedNodeId(country, ipv6);
    variant.name = appText(nameKey, {{QStringLiteral("code"), nodeCountryCode(source)}});
    variant.country = country;
    // Exactly one family is set, so isNodeUnreachable judges the variant by the family of its
    // address.
    variant.ingressV4 = !ipv6;
    variant.ingressV6 = ipv6;
    variant.cdnProvider = address.providerKey;
    variant.sourceNodeId = source.id;
    variant.addressOverride = address.ip;
    return variant;
}

// The family's source node when it is listed and has a sealed payload.
const ServerNode* usableSource(const std::optional<CdnOptimizedIp>& family, const QList<ServerNode>& nodes) {
    if (!family) return nullptr;
    const ServerNode* source = findNodeById(nodes, family->sourceNodeId);
    return source && hasSealedPayload(*source) ? source : nullptr;
}

}  // namespace

qint64 optimizedNodeId(const QString& countryCode, bool ipv6) {
    qint64 hash = 0;
    for (const QChar unit : countryCode) hash = (hash * 31 + unit.unicode()) % kHashModulus;
    // IPv4 ids are odd and IPv6 ids even. For "JP" the hash is 74 * 31 + 80 = 2374, which gives
    // −4749 and −4750.
    return ipv6 ? -(2 * hash + 2) : -(2 * hash + 1);
}

QList<ServerNode> buildOptimizedNodes(const CdnOptimizationResult& result, const QList<ServerNode>& nodes,
                                      NetworkStack stack) {
    // An unknown stack therefore allows IPv4 alone.
    const ServerNode* v4Source = stack != NetworkStack::v6Only ? usableSource(result.v4, nodes) : nullptr;
    const bool v6Considered = stack == NetworkStack::v6Only || stack == NetworkStack::dual;
    const ServerNode* v6Source = v6Considered ? usableSource(result.v6, nodes) : nullptr;
    const bool both = v4Source && v6Source;
    QList<ServerNode> variants;
    if (v4Source)
        variants.append(variantOf(*v4Source, *result.v4, result.country, false,
                                  both ? QStringLiteral("nodes.optimize.displayName.v4")
                                       : QStringLiteral("nodes.optimize.displayName")));
    if (v6Source)
        variants.append(variantOf(*v6Source, *result.v6, result.country, true,
                                  both ? QStringLiteral("nodes.optimize.displayName.v6")
                                       : QStringLiteral("nodes.optimize.displayName")));
    return variants;
}

void insertOptimizedNodes(QList<ServerNode>& nodes, const QList<ServerNode>& variants, const QString& country) {
    qsizetype at = 0;
    for (; at < nodes.size(); ++at)
        if (nodeCountryCode(nodes[at]) == country) break;
    if (at == nodes.size()) at = 0;
    // Adding i keeps the variants in their own order: v4 and v6 for JP turn US, JP into US, v4,
    // v6, JP.
    for (qsizetype i = 0; i < variants.size(); ++i) nodes.insert(at + i, variants[i]);
}

QString describeOptimizedNode(const QString& prefix, const ServerNode& variant) {
    return prefix + "\"" + variant.name + "\" id=" + QString::number(variant.id) + " source=#" +
           (variant.sourceNodeId ? QString::number(*variant.sourceNodeId) : QStringLiteral("null")) +
           " provider=" + variant.cdnProvider.value_or(QStringLiteral("null")) +
           " stack=" + (variant.ingressV6 ? QStringLiteral("v6") : QStringLiteral("v4")) +
           " override=" + variant.addressOverride.value_or(QStringLiteral("null"));
}
