/*
 * Translates between the JSON objects a client sends and ClientMessage. Parsing first separates a
 * callback reply from a call, then finds the call's name in kCalls and demands exactly the members
 * that kind carries. toJson writes the same shapes, so a change to a call's members has to be made
 * in both directions.
 */
#include "client_message.h"

#include "json_members.h"

#include <QStringList>

#include <array>
#include <cmath>

namespace {

// Used both ways, from name to kind and back. callbackReply has no entry, since a reply carries no
// call name; a message naming it as a call is refused, and callName gives an empty string for it.
constexpr std::array kCalls = {
    std::pair{ClientMessage::Kind::ping, "ping"},
    std::pair{ClientMessage::Kind::getVersion, "getVersion"},
    std::pair{ClientMessage::Kind::setProxy, "setProxy"},
    std::pair{ClientMessage::Kind::clearProxy, "clearProxy"},
    std::pair{ClientMessage::Kind::currentProxy, "currentProxy"},
    std::pair{ClientMessage::Kind::prepareForRestart, "prepareForRestart"},
    std::pair{ClientMessage::Kind::setProxyForService, "setProxyForService"},
    std::pair{ClientMessage::Kind::clearLeftoverProxy, "clearLeftoverProxy"},
};

}  // namespace

std::optional<qint64> ClientMessage::readInteger(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // The bound is 2^53 itself, one above kMaxId, and it keeps the cast below within range. 3.0
    // passes as 3; 3.5 is refused.
    if (!std::isfinite(number) || number != std::trunc(number) || std::fabs(number) > double(kMaxId + 1))
        return std::nullopt;
    return qint64(number);
}

std::optional<qint64> ClientMessage::readId(const QJsonValue& value) {
    // Narrows the integer range to that of ids: 0, negative numbers and 2^53 are integers but no
    // ids.
    const std::optional<qint64> id = readInteger(value);
    if (!id || *id < 1 || *id > kMaxId) return std::nullopt;
    return id;
}

QString ClientMessage::callName(Kind kind) {
    for (const auto& [callKind, name] : kCalls) {
        if (callKind == kind) return QString::fromLatin1(name);
    }
    return {};
}

std::optional<ClientMessage> ClientMessage::parse(const QJsonObject& message) {
    ClientMessage parsed;
    if (message.contains(QStringLiteral("reply"))) {
        // A reply stands alone, so {"reply": 7, "id": 1} is malformed and is not tried as a call.
        if (message.size() != 1) return std::nullopt;
        const std::optional<qint64> id = readId(message.value(QStringLiteral("reply")));
        if (!id) return std::nullopt;
        parsed.kind = Kind::callbackReply;
        parsed.id = *id;
        return parsed;
    }
    // A missing member reads as an undefined value, which is no number, so it fails just as one of
    // the wrong type does.
    const std::optional<qint64> id = readId(message.value(QStringLiteral("id")));
    const QJsonValue call = message.value(QStringLiteral("call"));
    if (!id || !call.isString()) return std::nullopt;
    parsed.id = *id;
    bool known = false;
    for (const auto& [callKind, name] : kCalls) {
        if (call.toString() == QLatin1String(name)) {
            parsed.kind = callKind;
            known = true;
        }
    }
    if (!known) return std::nullopt;
    if (parsed.kind == Kind::setProxy || parsed.kind == Kind::clearLeftoverProxy) {
        // Only the shapes are checked here; the values are the service's to judge.
        if (!hasExactlyMembers(message, {"id", "call", "host", "port"})) return std::nullopt;
    } else if (parsed.kind == Kind::setProxyForService) {
        if (!hasExactlyMembers(message, {"id", "call", "service", "host", "port"})) return std::nullopt;
        const QJsonValue service = message.value(QStringLiteral("service"));
        if (!service.isString()) return std::nullopt;
        parsed.service = service.toString();
    } else {
        if (!hasExactlyMembers(message, {"id", "call"})) return std::nullopt;
        // Calls without arguments end here; the three that carry a host and port go on to the
        // shared reading below.
        return parsed;
    }
    const QJsonValue host = message.value(QStringLiteral("host"));
    // Any integer passes as a port here, even -1 or 70000, so whoever uses it has to check the
    // range.
    const std::optional<qint64> port = readInteger(message.value(QStringLiteral("port")));
    if (!host.isString() || !port) return std::nullopt;
    parsed.host = host.toString();
    parsed.port = *port;
    return parsed;
}

QJsonObject ClientMessage::toJson() const {
    // Must come before the general form, which would add an "id" and an empty "call" that parse
    // refuses.
    if (kind == Kind::callbackReply) return QJsonObject{{"reply", id}};
    QJsonObject message{{"id", id}, {"call", callName(kind)}};
    if (kind == Kind::setProxyForService) message.insert("service", service);
    if (kind == Kind::setProxy || kind == Kind::setProxyForService || kind == Kind::clearLeftoverProxy) {
        message.insert("host", host);
        message.insert("port", port);
    }
    return message;
}
