#pragma once

#include "helper_frame.h"
#include "trusted_peer.h"
#include "unique_fd.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>

#include <memory>

struct ClientMessage;
class HelperListener;
class HelperPeer;
class HelperService;
class QSocketNotifier;

// One admitted client on the listener's thread: reads its frames, hands its
// calls to the service and writes the replies and the tamper callback. Every
// read must come from the admitted process itself (the kernel stamps each
// with its writer's pid), so a program that forked off the admitted one, or
// executed it after connecting, cannot speak on the connection. Bytes from
// anyone else, a malformed frame, more unsent output than the cap or the
// client going away close it, which the service learns as the loss of this
// connection.
class HelperConnection : public QObject {
    Q_OBJECT

public:
    // Replies a client has not read yet, beyond what the socket holds.
    static constexpr qsizetype kMaxQueuedOutput = 1024 * 1024;
    // Read per wake-up, so one busy client cannot keep the others waiting.
    static constexpr qsizetype kReadChunk = 64 * 1024;

    HelperConnection(quint64 id, TrustedPeer peer, HelperService& service, HelperListener& listener,
                     QObject* parent = nullptr);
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
    void onReadable();
    void onWritable();
    // Writes what the socket takes; false when the connection failed.
    bool flush();
    void handle(const ClientMessage& message);

    const quint64 m_id;
    const TrustedPeer m_process;
    HelperService& m_service;
    HelperListener& m_listener;
    std::shared_ptr<HelperPeer> m_peer;
    UniqueFd m_socket;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_output;
    FrameReader m_reader;
    bool m_invalidated = false;
    qint64 m_lastCallbackId = 0;
};
