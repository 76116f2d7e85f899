/*
 * Builds the JSON objects the helper sends and parses its replies back into a HelperMessage. A
 * reply carries the id of the call it answers under "reply", while a tamper callback has its own
 * number under "id", so replyId and callbackId can tell them apart. A reply does not say which
 * call it belongs to, so parseReply needs the kind from its caller, who can find it by replyId.
 * Missing or extra members make parsing fail.
 */
#include "helper_message.h"

#include "json_members.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>

namespace {

// An absent text is written as null and not left out, since the parser insists on the exact set of
// members.
QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// A text or null; false when the value is neither.
bool readOptionalText(const QJsonValue& value, std::optional<QString>* out) {
    // A missing member reads as undefined, which is neither null nor a string, so it is refused
    // and `out` stays as it was.
    if (value.isNull()) {
        out->reset();
        return true;
    }
    if (!value.isString()) return false;
    *out = value.toString();
    return true;
}

}  // namespace

QJsonObject HelperMessage::pingReply(qint64 id, const QString& version) {
    return {{"reply", id}, {"version", version}};
}

QJsonObject HelperMessage::versionReply(qint64 id, const QString& version, qint64 protocolVersion) {
    return {{"reply", id}, {"version", version}, {"protocol", protocolVersion}};
}

QJsonObject HelperMessage::statusReply(qint64 id, bool ok, const std::optional<QString>& error) {
    return {{"reply", id}, {"ok", ok}, {"error", optionalText(error)}};
}

QJsonObject HelperMessage::proxyReply(qint64 id, const std::optional<QString>& host, qint64 port) {
    return {{"reply", id}, {"host", optionalText(host)}, {"port", port}};
}

QJsonObject HelperMessage::doneReply(qint64 id, bool ok) {
    return {{"reply", id}, {"ok", ok}};
}

QJsonObject HelperMessage::clearedReply(qint64 id, const QStringList& services) {
    // When nothing was cleared, the member is still there as an empty array.
    return {{"reply", id}, {"cleared", QJsonArray::fromStringList(services)}};
}

QJsonObject HelperMessage::proxyTampered(qint64 id) {
    return {{"id", id}, {"call", kProxyTampered}};
}

std::optional<qint64> HelperMessage::replyId(const QJsonObject& message) {
    if (!message.contains(QStringLiteral("reply"))) return std::nullopt;
    return ClientMessage::readId(message.value(QStringLiteral("reply")));
}

std::optional<qint64> HelperMessage::callbackId(const QJsonObject& message) {
    // The exact member set keeps an object with a "reply" member from passing as a callback.
    if (!hasExactlyMembers(message, {"id", "call"}) ||
        message.value(QStringLiteral("call")) != QLatin1String(kProxyTampered))
        return std::nullopt;
    return ClientMessage::readId(message.value(QStringLiteral("id")));
}

std::optional<HelperMessage> HelperMessage::parseReply(const QJsonObject& message, ClientMessage::Kind call) {
    const std::optional<qint64> id = replyId(message);
    if (!id) return std::nullopt;
    HelperMessage reply;
    reply.id = *id;
    // There is no default label, so a compiler can warn when a new kind is not handled here.
    switch (call) {
        case ClientMessage::Kind::ping:
        case ClientMessage::Kind::getVersion: {
            // The two replies differ only in "protocol": {"reply":3,"version":"1.2"} is valid for
            // a ping but refused for getVersion.
            const bool withProtocol = call == ClientMessage::Kind::getVersion;
            const QStringList keys =
                withProtocol ? QStringList{"reply", "version", "protocol"} : QStringList{"reply", "version"};
            if (!hasExactlyMembers(message, keys) || !message.value(QStringLiteral("version")).isString())
                return std::nullopt;
            reply.version = message.value(QStringLiteral("version")).toString();
            if (withProtocol) {
                const std::optional<qint64> protocol = ClientMessage::readInteger(message.value("protocol"));
                if (!protocol) return std::nullopt;
                reply.protocolVersion = *protocol;
            }
            return reply;
        }
        case ClientMessage::Kind::setProxy:
        case ClientMessage::Kind::setProxyForService:
        case ClientMessage::Kind::clearProxy:
            // These three calls share one reply shape. "ok" and "error" are not compared with each
            // other; the caller gets both as sent.
            if (!hasExactlyMembers(message, {"reply", "ok", "error"}) || !message.value(QStringLiteral("ok")).isBool())
                return std::nullopt;
            reply.ok = message.value(QStringLiteral("ok")).toBool();
            if (!readOptionalText(message.value(QStringLiteral("error")), &reply.error)) return std::nullopt;
            return reply;
        case ClientMessage::Kind::currentProxy: {
            if (!hasExactlyMembers(message, {"reply", "host", "port"})) return std::nullopt;
            const std::optional<qint64> port = ClientMessage::readInteger(message.value(QStringLiteral("port")));
            // A null host is valid and leaves reply.host empty, whereas a missing one fails.
            if (!port || !readOptionalText(message.value(QStringLiteral("host")), &reply.host)) return std::nullopt;
            reply.port = *port;
            return reply;
        }
        case ClientMessage::Kind::prepareForRestart:
            if (!hasExactlyMembers(message, {"reply", "ok"}) || !message.value(QStringLiteral("ok")).isBool())
                return std::nullopt;
            reply.ok = message.value(QStringLiteral("ok")).toBool();
            return reply;
        case ClientMessage::Kind::clearLeftoverProxy: {
            // Reading before the member check is harmless: a missing key gives an undefined value,
            // which is no array.
            const QJsonValue services = message.value(QStringLiteral("cleared"));
            if (!hasExactlyMembers(message, {"reply", "cleared"}) || !services.isArray()) return std::nullopt;
            for (const QJsonValue& service : services.toArray()) {
                // One entry that is not text rejects the whole reply; the names gathered so far go
                // with the local object.
                if (!service.isString()) return std::nullopt;
                reply.cleared << service.toString();
            }
            return reply;
        }
        case ClientMessage::Kind::callbackReply:
            // This kind is the client's own answer to a callback, so no reply to it is accepted.
            break;
    }
    return std::nullopt;
}
