#pragma once

#include "helper_frame.h"

#include <QJsonObject>
#include <QObject>

#include <memory>

struct ClientMessage;
class HelperListener;
class HelperPeer;
class HelperService;
class QLocalSocket;

// One admitted client on the listener's thread: reads its frames, hands its
// calls to the service and writes the replies and the tamper callback. A
// malformed frame or the client going away closes it, which the service
// learns as the loss of this connection.
class HelperConnection : public QObject {
    Q_OBJECT

public:
    HelperConnection(quint64 id, HelperService& service, HelperListener& listener, QObject* parent = nullptr);
    ~HelperConnection() override;

    quint64 id() const { return m_id; }
    const std::shared_ptr<HelperPeer>& peer() const { return m_peer; }

    // Takes over the socket and starts reading.
    bool open(qintptr socketDescriptor);
    // Closes the connection once, tells the service, and deletes itself later.
    void invalidate();

    void sendMessage(QJsonObject message);
    void sendTamperCallback();

private:
    void onReadyRead();
    void handle(const ClientMessage& message);

    const quint64 m_id;
    HelperService& m_service;
    HelperListener& m_listener;
    std::shared_ptr<HelperPeer> m_peer;
    QLocalSocket* m_socket = nullptr;
    FrameReader m_reader;
    bool m_invalidated = false;
    qint64 m_lastCallbackId = 0;
};
