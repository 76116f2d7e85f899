/*
 * Accepts connections on a local socket, cuts the incoming bytes into frames, parses them into
 * calls and writes a reply frame to the same socket. It works through Qt signals in the test's own
 * process, so the event loop has to run for a call to be answered. A test sets setProxyOk and
 * leftoverServices before the call they affect and reads calls afterwards.
 */
#pragma once

#include "client_message.h"
#include "helper_config.h"
#include "helper_frame.h"
#include "helper_message.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The privileged helper's socket as the shell meets it, played in this
// process: it answers every call at once (setProxy with `setProxyOk`) and
// records them as "setProxy 127.0.0.1 2080" lines. The real helper and its
// peer check are tested end to end in the helper's own suite.
class FakeHelper {
public:
    FakeHelper() {
        // Set before listen(), since QLocalServer applies its socket options when it starts
        // listening.
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        m_server.listen(socketPath());
        QObject::connect(&m_server, &QLocalServer::newConnection, [this] { accept(); });
    }

    QString directory() const { return m_dir.path(); }
    QString socketPath() const { return m_dir.path() + "/" + QString(HelperConfig::machServiceName); }

    QStringList calls;
    bool setProxyOk = true;
    // What "clearLeftoverProxy" answers it turned off.
    QStringList leftoverServices;

private:
    void accept() {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            // One reader per socket, held by the lambda: a frame may arrive in pieces over several
            // readyRead signals, and the reader keeps the part already received. The connection,
            // and the reader with it, ends with the socket.
            auto reader = std::make_shared<FrameReader>();
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, reader] {
                reader->append(socket->readAll());
                QJsonObject message;
                while (reader->next(&message) == FrameReader::Result::message) answer(socket, message);
            });
        }
    }

    void answer(QLocalSocket* socket, const QJsonObject& message) {
        const std::optional<ClientMessage> call = ClientMessage::parse(message);
        // A message that is no valid call gets no reply and no line in calls.
        if (!call) return;
        QJsonObject reply;
        switch (call->kind) {
            case ClientMessage::Kind::ping:
                reply = HelperMessage::pingReply(call->id, "1.0.0");
                break;
            case ClientMessage::Kind::setProxy:
                calls << QString("setProxy %1 %2").arg(call->host).arg(call->port);
                reply = HelperMessage::statusReply(call->id, setProxyOk,
                                                   setProxyOk ? std::nullopt : std::optional<QString>("no services"));
                break;
            case ClientMessage::Kind::setProxyForService:
                calls << QString("setProxyForService %1 %2 %3").arg(call->service, call->host).arg(call->port);
                reply = HelperMessage::statusReply(call->id, true, std::nullopt);
                break;
            case ClientMessage::Kind::clearProxy:
                calls << "clearProxy";
                reply = HelperMessage::statusReply(call->id, true, std::nullopt);
                break;
            case ClientMessage::Kind::clearLeftoverProxy:
                calls << QString("clearLeftoverProxy %1 %2").arg(call->host).arg(call->port);
                reply = HelperMessage::clearedReply(call->id, leftoverServices);
                break;
            // Like ping, the kinds that end up here are answered but leave no line in calls.
            default:
                reply = HelperMessage::doneReply(call->id, true);
                break;
        }
        socket->write(HelperFrame::encode(reply));
    }

    // Declared before the server, so it is destroyed after it: the directory of the socket
    // outlives the listening server.
    QTemporaryDir m_dir;
    QLocalServer m_server;
};
