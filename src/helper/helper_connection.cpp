/*
 * Moves one client's traffic between its socket and the service. onReadable checks the writer,
 * feeds the bytes to the frame reader and passes each parsed message to handle. Answers return
 * through sendMessage, which appends a frame to m_output; flush sends what the socket takes and
 * onWritable sends the rest later. The proxy and restart calls answer through the listener by
 * connection id, so their callbacks hold no pointer to this object. A failed read, write or parse
 * ends in invalidate, and m_invalidated then keeps the other methods off the closed socket.
 */
#include "helper_connection.h"

#include "client_message.h"
#include "helper_listener.h"
#include "helper_message.h"
#include "helper_peer.h"
#include "helper_service.h"
#include "peer_socket.h"

#include <QSocketNotifier>

namespace {

// The service's view of a socket connection: tamper callbacks go through the
// listener, which drops them once the connection is closed.
class ConnectionPeer : public HelperPeer {
public:
    ConnectionPeer(HelperListener& listener, quint64 connectionId)
        : m_listener(listener), m_connectionId(connectionId) {}
    void proxyTampered() override { m_listener.deliverTamperCallback(m_connectionId); }

private:
    HelperListener& m_listener;
    // An id instead of a pointer: the peer is shared and can outlive its connection, and a stale
    // id merely finds nothing in the listener's table.
    const quint64 m_connectionId;
};

// Every reply must fit one frame. Only the tool's output can make one too
// large: an error text is cut, and a host that long cannot be a real one.
QByteArray encodeWithinFrame(QJsonObject message) {
    // Escaping and UTF-8 make the encoded size hard to predict, so each cut is measured by
    // encoding again. An ASCII error of 200000 characters goes to 100000, then 50000, which fits
    // under 65536.
    for (;;) {
        const QByteArray frame = HelperFrame::encode(message);
        if (!frame.isEmpty()) return frame;
        if (message.value("error").isString()) {
            const QString error = message.value("error").toString();
            message.insert("error", error.left(error.size() / 2));
        } else if (message.value("host").isString()) {
            // Null is not a string, so if the message were still too large the next pass would end
            // in the empty result instead of looping.
            message.insert("host", QJsonValue::Null);
            message.insert("port", 0);
        } else {
            return {};
        }
    }
}

}  // namespace

HelperConnection::HelperConnection(quint64 id, TrustedPeer peer, HelperService& service, HelperListener& listener,
                                   QObject* parent)
    : QObject(parent),
      m_id(id),
      m_process(std::move(peer)),
      m_service(service),
      m_listener(listener),
      m_peer(std::make_shared<ConnectionPeer>(listener, id)) {}

HelperConnection::~HelperConnection() = default;

// On false the descriptor still belongs to the caller, which has to close it.
bool HelperConnection::open(qintptr socketDescriptor) {
    // The listening socket passes credentials on to the sockets it accepts;
    // asking again costs nothing and does not depend on that.
    if (!PeerSocket::passCredentials(int(socketDescriptor)) || !PeerSocket::setNonBlocking(int(socketDescriptor)))
        return false;
    // Ownership passes only after both options are set; taking it earlier would have the socket
    // closed here and again by the listener.
    m_socket.reset(int(socketDescriptor));
    m_readNotifier = new QSocketNotifier(m_socket.get(), QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(m_socket.get(), QSocketNotifier::Write, this);
    // A socket with room is writable nearly all the time, so this notifier would fire without
    // pause; flush turns it on only while output is waiting.
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &HelperConnection::onReadable);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &HelperConnection::onWritable);
    return true;
}

void HelperConnection::invalidate() {
    if (m_invalidated) return;
    // Set before the calls below, so that a nested call returns at once and the loss is reported a
    // single time.
    m_invalidated = true;
    m_listener.removeConnection(m_id);
    m_service.connectionInvalidated(m_peer);
    // Both notifiers are null when open failed. They are switched off before the descriptor is let
    // go, because its number can be reused at once.
    if (m_readNotifier) m_readNotifier->setEnabled(false);
    if (m_writeNotifier) m_writeNotifier->setEnabled(false);
    m_socket.reset();
    m_output.clear();
    m_output.squeeze();
    // Deletion is deferred because invalidate can run inside onReadable or sendMessage, which
    // still read members after it returns.
    deleteLater();
}

void HelperConnection::onReadable() {
    if (m_invalidated) return;
    // One chunk per wake-up; the notifier fires again while unread bytes remain in the socket.
    const PeerSocket::Received received = PeerSocket::receive(m_socket.get(), kReadChunk);
    if (received.status == PeerSocket::Status::wouldBlock) return;
    // Only the admitted process may write: not a child that kept the
    // socket, and not a later process under the same pid.
    if (received.status != PeerSocket::Status::data || received.senderPid != m_process.pid || !m_process.isAlive()) {
        invalidate();
        return;
    }
    m_reader.append(received.bytes);
    for (;;) {
        QJsonObject object;
        const FrameReader::Result result = m_reader.next(&object);
        // An incomplete frame stays in the reader until a later wake-up brings the rest.
        if (result == FrameReader::Result::needMore) return;
        const std::optional<ClientMessage> message =
            result == FrameReader::Result::message ? ClientMessage::parse(object) : std::nullopt;
        if (!message) {
            invalidate();
            return;
        }
        handle(*message);
        // Handling a message can close the connection, for instance when writing a reply fails;
        // frames already buffered are then dropped.
        if (m_invalidated) return;
    }
}

void HelperConnection::onWritable() {
    if (!m_invalidated && !flush()) invalidate();
}

// Sends may be partial. With 100000 bytes queued and 65536 taken, 34464 stay at the front; a
// following result of 0 ends the loop and leaves the write notifier on for them.
bool HelperConnection::flush() {
    while (!m_output.isEmpty()) {
        const qsizetype wrote = PeerSocket::send(m_socket.get(), m_output.constData(), m_output.size());
        if (wrote < 0) return false;
        if (wrote == 0) break;
        m_output.remove(0, wrote);
    }
    m_writeNotifier->setEnabled(!m_output.isEmpty());
    return true;
}

void HelperConnection::handle(const ClientMessage& message) {
    // The callbacks below copy these values because the message is gone once onReadable moves on
    // and the connection may be gone when the answer comes.
    HelperListener* listener = &m_listener;
    const quint64 connection = m_id;
    const qint64 call = message.id;
    switch (message.kind) {
        case ClientMessage::Kind::ping:
            // This callback and the version one capture `this` and write directly, so the service
            // must call them on this thread while the connection exists.
            m_service.pingWithReply(
                [this, call](QString version) { sendMessage(HelperMessage::pingReply(call, version)); });
            break;
        case ClientMessage::Kind::getVersion:
            m_service.getVersionWithReply([this, call](QString version, qint64 protocol) {
                sendMessage(HelperMessage::versionReply(call, version, protocol));
            });
            break;
        case ClientMessage::Kind::setProxy:
            m_service.setProxyWithHost(message.host, message.port,
                                       [listener, connection, call](bool ok, std::optional<QString> error) {
                                           listener->deliver(connection, HelperMessage::statusReply(call, ok, error));
                                       });
            break;
        case ClientMessage::Kind::setProxyForService:
            m_service.setProxyForService(message.service, message.host, message.port,
                                         [listener, connection, call](bool ok, std::optional<QString> error) {
                                             listener->deliver(connection, HelperMessage::statusReply(call, ok, error));
                                         });
            break;
        case ClientMessage::Kind::clearProxy:
            m_service.clearProxyWithReply([listener, connection, call](bool ok, std::optional<QString> error) {
                listener->deliver(connection, HelperMessage::statusReply(call, ok, error));
            });
            break;
        case ClientMessage::Kind::currentProxy:
            m_service.currentProxyWithReply([listener, connection, call](std::optional<QString> host, qint64 port) {
                listener->deliver(connection, HelperMessage::proxyReply(call, host, port));
            });
            break;
        case ClientMessage::Kind::prepareForRestart:
            m_service.prepareForRestartWithReply([listener, connection, call](bool ok) {
                listener->deliver(connection, HelperMessage::doneReply(call, ok));
            });
            break;
        case ClientMessage::Kind::clearLeftoverProxy:
            m_service.clearLeftoverProxy(message.host, message.port,
                                         [listener, connection, call](QStringList services) {
                                             listener->deliver(connection, HelperMessage::clearedReply(call, services));
                                         });
            break;
        case ClientMessage::Kind::callbackReply:
            // The client's answer to a tamper callback carries nothing.
            break;
    }
}

void HelperConnection::sendMessage(QJsonObject message) {
    if (m_invalidated) return;
    const QByteArray frame = encodeWithinFrame(std::move(message));
    if (frame.isEmpty()) return;
    // Frames are appended whole and sent from the front, so a half-sent frame is finished before
    // the next begins. The cap is compared after flushing and thus counts only unsent bytes.
    m_output.append(frame);
    // A client that does not read its replies is not worth the memory.
    if (!flush() || m_output.size() > kMaxQueuedOutput) invalidate();
}

void HelperConnection::sendTamperCallback() {
    // Callbacks count from 1 in a sequence of their own, apart from the ids clients choose for
    // their calls.
    sendMessage(HelperMessage::proxyTampered(++m_lastCallbackId));
}
