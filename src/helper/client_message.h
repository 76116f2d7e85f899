#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// What a client sends the helper: one of the calls of the helper's
// interface, {"id": n, "call": name, ...arguments}, or its reply to the
// helper's tamper callback, {"reply": n}. Anything else is malformed.
// "setProxyForService" is "setProxy" for one named service ("service",
// "host", "port"); "clearLeftoverProxy" ("host", "port") turns off what an
// earlier run left pointing at that port while nothing serves it.
struct ClientMessage {
    enum class Kind {
        ping,
        getVersion,
        setProxy,
        clearProxy,
        currentProxy,
        prepareForRestart,
        setProxyForService,
        clearLeftoverProxy,
        callbackReply
    };

    // Ids run from 1 to 2^53 - 1, the integers a JSON number holds exactly.
    static constexpr qint64 kMaxId = (qint64(1) << 53) - 1;

    Kind kind = Kind::ping;
    qint64 id = 0;
    QString service;
    QString host;
    qint64 port = 0;

    static std::optional<ClientMessage> parse(const QJsonObject& message);
    static QString callName(Kind kind);
    QJsonObject toJson() const;

    // A JSON number that is an integer of at most 2^53 in size.
    static std::optional<qint64> readInteger(const QJsonValue& value);
    static std::optional<qint64> readId(const QJsonValue& value);
};
