#pragma once

#include "core/wire_json.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One node of the service as the client knows it. A value: the node list is
// replaced as a whole, never edited field by field. Nodes have no equality of
// their own; wherever two nodes are compared, their ids are (sameNodeId).
// Negative ids mark optimised variants, which copy a source node and carry
// a CDN address.
struct ServerNode {
    qint64 id = 0;
    QString name;
    QString rate = QStringLiteral("1");
    // Upper case as read; nodeCountryCode() is the code every grouping uses.
    QString country;
    QStringList tags;
    // 1 means online.
    qint64 isOnline = 0;
    std::optional<qint64> lastCheckAt;
    bool ingressV4 = true;
    bool ingressV6 = false;
    bool ipv4 = true;
    bool ipv6 = false;
    // The credentials sealed for the native core, copied unopened into the
    // core's outbounds; null when the service sent none. Shared between a
    // node and its optimised variants.
    std::shared_ptr<const WireJson> sealed;
    std::optional<QString> cdnProvider;
    // Only on optimised variants: the node they were derived from and the
    // CDN address that replaces its own.
    std::optional<qint64> sourceNodeId;
    std::optional<QString> addressOverride;

    // Reads one member of "nodes" leniently; a "name", "country" or
    // "cdn_provider" that is neither text nor null throws NodeTypeError.
    static ServerNode fromJson(const WireJson& object);
};

Q_DECLARE_METATYPE(ServerNode)

// Missing or null: the default; a flag as is; a number when not zero;
// otherwise its text, lower-cased: "1", "true", "yes" on, "0", "false",
// "no", "" off, anything else the default.
bool jsonBoolOr(const WireJson& value, bool defaultValue);

// The node's two-letter upper-case country, found in its name when the
// country is empty or "XX"; "XX" when it cannot be told.
QString nodeCountryCode(const ServerNode& node);

bool hasSealedPayload(const ServerNode& node);
bool sameNodeId(const ServerNode& a, const ServerNode& b);

// The first node with the id, or nullptr.
const ServerNode* findNodeById(const QList<ServerNode>& nodes, qint64 id);

// The parsed answer of one node-list request.
struct NodeListResponse {
    QList<ServerNode> nodes;
    // On only when "meta"."stack_fallback" is the JSON value true.
    bool stackFallback = false;

    // From the answer's "data" object: "nodes" must be a list of objects
    // (NodeFormatError "subscribe/nodes: nodes missing" otherwise, NodeTypeError
    // for an element that is not an object).
    static NodeListResponse fromData(const WireJson& data);
};
