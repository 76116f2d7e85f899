#pragma once

#include "client_message.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// What the helper sends a client: the reply to one of its calls,
// {"reply": id, ...results}, or the tamper callback, {"id": n, "call":
// "proxyTampered"}. Parsed on the client side against the call it answers.
struct HelperMessage {
    static constexpr char kProxyTampered[] = "proxyTampered";

    qint64 id = 0;
    QString version;
    qint64 protocolVersion = 0;
    bool ok = false;
    std::optional<QString> error;
    std::optional<QString> host;
    qint64 port = 0;
    // The services "clearLeftoverProxy" turned the proxies off on.
    QStringList cleared;

    static QJsonObject pingReply(qint64 id, const QString& version);
    static QJsonObject versionReply(qint64 id, const QString& version, qint64 protocolVersion);
    static QJsonObject statusReply(qint64 id, bool ok, const std::optional<QString>& error);
    static QJsonObject proxyReply(qint64 id, const std::optional<QString>& host, qint64 port);
    static QJsonObject doneReply(qint64 id, bool ok);
    static QJsonObject clearedReply(qint64 id, const QStringList& services);
    static QJsonObject proxyTampered(qint64 id);

    // The call id a reply answers; none when the message is no reply.
    static std::optional<qint64> replyId(const QJsonObject& message);
    // The id of a well-formed tamper callback; none otherwise.
    static std::optional<qint64> callbackId(const QJsonObject& message);
    // A reply to `call` with exactly the members that call's reply has.
    static std::optional<HelperMessage> parseReply(const QJsonObject& message, ClientMessage::Kind call);
};
