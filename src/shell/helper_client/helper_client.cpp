/*
 * Turns calls on a local helper process into awaitable tasks over one local socket. A public
 * method builds a ClientMessage and passes it to a small coroutine, which goes through call():
 * connect if needed, send a frame under a fresh id, wait for the matching Pending. onReadyRead()
 * settles each Pending by the id in the reply, while a loss, timeout or protocol error runs
 * through dropConnection(), which settles whatever still waits with a reason that is then thrown
 * as HelperClientError.
 */
#include "helper_client.h"

#include "helper_frame.h"
#include "helper_message.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <coroutine>

// A call or connect being waited for. Its waiter is resumed from the event
// loop, never from inside the socket's signal, so whatever the caller does
// next cannot pull the socket away under the reader.
struct HelperClient::Pending {
    ClientMessage::Kind call = ClientMessage::Kind::ping;
    bool done = false;
    std::optional<HelperMessage> reply;
    QString error;
    std::coroutine_handle<> waiter;

    // The first outcome stands and later ones are ignored. It may come before anyone waits, as
    // when send() fails at once; await_ready() then finds done set and the caller does not
    // suspend.
    void finish(std::optional<HelperMessage> result, QString failure) {
        if (done) return;
        done = true;
        reply = std::move(result);
        error = std::move(failure);
        resumeLater();
    }
    void resumeLater() {
        if (!waiter) return;
        // The exchange makes sure the handle is resumed once. The timer hangs on the application
        // object rather than the client, so a waiter is still resumed after the client is
        // destroyed.
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [handle = std::exchange(waiter, nullptr)] { handle.resume(); });
    }
};

struct HelperClient::PendingConnect : HelperClient::Pending {};

namespace {

// Named and never throwing: GCC 12 mishandles awaiter temporaries.
struct PendingAwaiter {
    // Shared ownership keeps the state alive across the suspension, even when the client has
    // already dropped its own reference.
    std::shared_ptr<HelperClient::Pending> pending;
    bool await_ready() const noexcept { return pending->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { pending->waiter = handle; }
    void await_resume() const noexcept {}
};

QCoro::Task<HelperMessage> call(QPointer<HelperClient> client, ClientMessage message) {
    if (!client) throw HelperClientError("helper client is gone");
    co_await client->connectToHelper();
    // The client may have been deleted while the connect was awaited. A connection lost in the
    // same gap needs no check here, since send() looks for it and returns an already failed
    // Pending.
    if (!client) throw HelperClientError("helper client is gone");
    const std::shared_ptr<HelperClient::Pending> pending = client->send(std::move(message));
    PendingAwaiter awaiter{pending};
    co_await awaiter;
    // Only the shared Pending is used after the last wait, because the client may be gone by now.
    if (!pending->reply) throw HelperClientError(pending->error);
    co_return *pending->reply;
}

ClientMessage message(ClientMessage::Kind kind) {
    ClientMessage result;
    result.kind = kind;
    return result;
}

QCoro::Task<QString> pingTask(QPointer<HelperClient> client) {
    const HelperMessage reply = co_await call(client, message(ClientMessage::Kind::ping));
    co_return reply.version;
}

QCoro::Task<HelperVersion> versionTask(QPointer<HelperClient> client) {
    const HelperMessage reply = co_await call(client, message(ClientMessage::Kind::getVersion));
    co_return HelperVersion{reply.version, reply.protocolVersion};
}

// Passes ok and error on as the helper reported them; an exception means the call itself failed.
QCoro::Task<HelperStatus> statusTask(QPointer<HelperClient> client, ClientMessage request) {
    const HelperMessage reply = co_await call(client, std::move(request));
    co_return HelperStatus{reply.ok, reply.error};
}

QCoro::Task<HelperProxy> proxyTask(QPointer<HelperClient> client) {
    const HelperMessage reply = co_await call(client, message(ClientMessage::Kind::currentProxy));
    co_return HelperProxy{reply.host, reply.port};
}

QCoro::Task<QStringList> leftoverTask(QPointer<HelperClient> client, ClientMessage request) {
    const HelperMessage reply = co_await call(client, std::move(request));
    co_return reply.cleared;
}

QCoro::Task<bool> restartTask(QPointer<HelperClient> client) {
    const HelperMessage reply = co_await call(client, message(ClientMessage::Kind::prepareForRestart));
    co_return reply.ok;
}

}  // namespace

HelperClient::HelperClient(QString socketPath, QObject* parent)
    : QObject(parent), m_socketPath(std::move(socketPath)) {}

HelperClient::~HelperClient() {
    dropConnection("helper client closed");
}

bool HelperClient::isConnected() const {
    // m_socket is set as soon as an attempt starts, so a connection counts as open only once
    // onConnected() has cleared m_connecting.
    return m_socket && m_socket->state() == QLocalSocket::ConnectedState && !m_connecting;
}

QCoro::Task<> HelperClient::connectToHelper() {
    if (isConnected()) co_return;
    // Held by value: the client may be gone when the connect settles, and a
    // refused connect settles inside connectToServer already.
    std::shared_ptr<PendingConnect> connecting = m_connecting;
    if (!connecting) {
        connecting = std::make_shared<PendingConnect>();
        m_connecting = connecting;
        m_socket = new QLocalSocket(this);
        QLocalSocket* socket = m_socket;
        connect(socket, &QLocalSocket::connected, this, &HelperClient::onConnected);
        connect(socket, &QLocalSocket::readyRead, this, &HelperClient::onReadyRead);
        connect(socket, &QLocalSocket::disconnected, this, [this] { onSocketGone("helper connection lost"); });
        connect(socket, &QLocalSocket::errorOccurred, this, [this, socket](QLocalSocket::LocalSocketError) {
            // An error from a socket that is no longer the current one must not tear down its
            // successor.
            if (socket != m_socket) return;
            onSocketGone(m_connecting ? "helper not reachable: " + socket->errorString()
                                      : QStringLiteral("helper connection lost"));
        });
        // The attempt is compared, not just tested: after a success m_connecting is null or
        // belongs to a newer attempt, and the late timer then does nothing.
        QTimer::singleShot(kConnectTimeoutMs, socket, [this, connecting] {
            if (connecting == m_connecting) onSocketGone("helper did not accept the connection in time");
        });
        // Comes last because the handlers above may run inside this call. On a failure m_socket is
        // already null when it returns, so only the local pointer is used below.
        socket->connectToServer(m_socketPath);
    }
    PendingAwaiter awaiter{connecting};
    co_await awaiter;
    // The error text is the only sign of a failed connect, so every reason given to
    // dropConnection() has to be non-empty.
    if (!connecting->error.isEmpty()) throw HelperClientError(connecting->error);
}

void HelperClient::onConnected() {
    if (auto connecting = std::exchange(m_connecting, nullptr)) connecting->finish(HelperMessage(), QString());
}

void HelperClient::disconnectFromHelper() {
    dropConnection("helper connection closed");
}

void HelperClient::onSocketGone(const QString& reason) {
    // Read before dropConnection() resets both members. A failed connect is reported through its
    // own task and does not emit connectionLost.
    const bool wasOpen = m_socket && !m_connecting;
    dropConnection(reason);
    if (wasOpen) emit connectionLost();
}

// Members are swapped out before they are settled, and finish() only queues the waiters, so no
// caller code runs while the state is half cleared.
void HelperClient::dropConnection(const QString& reason) {
    if (auto connecting = std::exchange(m_connecting, nullptr)) connecting->finish(std::nullopt, reason);
    const auto pending = std::exchange(m_pending, {});
    for (const auto& call : pending) call->finish(std::nullopt, reason);
    // Half a frame from the old connection would otherwise be read as the start of the next one's
    // first message.
    m_reader = FrameReader();
    if (QLocalSocket* socket = std::exchange(m_socket, nullptr)) {
        // Must precede abort(), whose disconnected signal would enter onSocketGone() again. The
        // deletion is deferred because this can run inside one of the socket's own signals.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

// Never returns null: a call that cannot be sent comes back already finished with its error.
std::shared_ptr<HelperClient::Pending> HelperClient::send(ClientMessage message) {
    auto pending = std::make_shared<Pending>();
    pending->call = message.kind;
    if (!isConnected()) {
        pending->finish(std::nullopt, "helper connection lost");
        return pending;
    }
    // Ids go on counting across reconnects, so an id is not reused for a later call.
    message.id = ++m_lastId;
    const QByteArray frame = HelperFrame::encode(message.toJson());
    if (frame.isEmpty()) {
        pending->finish(std::nullopt, "call too large for the helper");
        return pending;
    }
    m_pending.insert(message.id, pending);
    m_socket->write(frame);
    return pending;
}

void HelperClient::onReadyRead() {
    if (!m_socket) return;
    m_reader.append(m_socket->readAll());
    // One read may bring several frames or only part of one; the reader keeps the remainder until
    // more bytes arrive.
    for (;;) {
        QJsonObject object;
        const FrameReader::Result result = m_reader.next(&object);
        if (result == FrameReader::Result::needMore) break;
        if (result == FrameReader::Result::malformed) {
            onSocketGone("malformed message from the helper");
            return;
        }
        // The helper's own call to the client. It is answered before the signal, since a slot may
        // close the connection; the check after the signal covers that.
        if (const std::optional<qint64> callback = HelperMessage::callbackId(object)) {
            ClientMessage answer;
            answer.kind = ClientMessage::Kind::callbackReply;
            answer.id = *callback;
            m_socket->write(HelperFrame::encode(answer.toJson()));
            emit proxyTampered();
            if (!m_socket) return;
            continue;
        }
        const std::optional<qint64> id = HelperMessage::replyId(object);
        // take() removes the entry, so a second reply with the same id counts as unknown and ends
        // the connection.
        const std::shared_ptr<Pending> pending = id ? m_pending.take(*id) : nullptr;
        const std::optional<HelperMessage> reply =
            pending ? HelperMessage::parseReply(object, pending->call) : std::nullopt;
        if (!reply) {
            // This call has already left m_pending, so dropConnection() would not reach it and its
            // waiter would hang.
            if (pending) pending->finish(std::nullopt, "malformed reply from the helper");
            onSocketGone("malformed message from the helper");
            return;
        }
        pending->finish(reply, QString());
    }
}

QCoro::Task<QString> HelperClient::ping() {
    return pingTask(this);
}

QCoro::Task<HelperVersion> HelperClient::getVersion() {
    return versionTask(this);
}

QCoro::Task<HelperStatus> HelperClient::setProxy(QString host, qint64 port) {
    ClientMessage request = message(ClientMessage::Kind::setProxy);
    request.host = std::move(host);
    request.port = port;
    return statusTask(this, std::move(request));
}

QCoro::Task<HelperStatus> HelperClient::setProxyForService(QString service, QString host, qint64 port) {
    ClientMessage request = message(ClientMessage::Kind::setProxyForService);
    request.service = std::move(service);
    request.host = std::move(host);
    request.port = port;
    return statusTask(this, std::move(request));
}

QCoro::Task<HelperStatus> HelperClient::clearProxy() {
    return statusTask(this, message(ClientMessage::Kind::clearProxy));
}

QCoro::Task<HelperProxy> HelperClient::currentProxy() {
    return proxyTask(this);
}

QCoro::Task<bool> HelperClient::prepareForRestart() {
    return restartTask(this);
}

QCoro::Task<QStringList> HelperClient::clearLeftoverProxy(QString host, qint64 port) {
    ClientMessage request = message(ClientMessage::Kind::clearLeftoverProxy);
    request.host = std::move(host);
    request.port = port;
    return leftoverTask(this, std::move(request));
}
