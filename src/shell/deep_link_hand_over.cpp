/*
 * Passes a link, or a bare show request, from a newly started process to the one already running,
 * over a local socket that carries one line per connection. The sender uses the static handOver().
 * The receiver calls listen(), after which a connection runs through onConnection(), onReadable()
 * and, for a link, deliver(). A link goes out as a signal and, once registerOn() has set the host,
 * also to the event channel, or waits in m_waiting until that channel has a listener. The link
 * this process was started with goes a separate way, as the answer to getInitialLink.
 */
#include "shell/deep_link_hand_over.h"

#include "core/app_log.h"
#include "core/app_paths.h"
#include "platform/event_channel.h"
#include "platform/method_channel.h"
#include "platform/native_host.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QUrl>

#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace {
// Applies to each wait on its own, so sendToRunning() can block for up to three times this long.
constexpr int kConnectLimitMs = 1000;

QString methodChannelName() {
    return QStringLiteral("vesk/deep_links");
}

QString eventChannelName() {
    return QStringLiteral("vesk/deep_links/events");
}

// The peer of a local connection is this user.
bool peerIsThisUser(QLocalSocket* socket) {
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor < 0) return false;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel supplies these credentials, so nothing the peer sends affects them. A failed
    // query counts as another user.
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return false;
    return credentials.uid == ::geteuid();
}
}  // namespace

DeepLinkHandOver::DeepLinkHandOver(QString scheme, std::optional<QString> initialLink, QObject* parent)
    : QObject(parent),
      m_scheme(std::move(scheme)),
      m_initialLink(std::move(initialLink)),
      m_server(new QLocalServer(this)) {
    // Has to be set before listen(), which applies the access rights when it creates the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &DeepLinkHandOver::onConnection);
}

DeepLinkHandOver::~DeepLinkHandOver() {
    // The handlers set in registerOn() capture this object, so they must be gone before it is.
    if (m_host) {
        m_host->methodChannel(methodChannelName()).removeHandler(QStringLiteral("getInitialLink"));
        EventChannel& events = m_host->eventChannel(eventChannelName());
        events.setOnListen({});
    }
}

QString DeepLinkHandOver::socketPath() {
    const QString supportDir = AppPaths::applicationSupportDirectory();
    if (supportDir.isEmpty()) return QString();
    return supportDir + u'/' + QString::fromLatin1(kSocketName);
}

bool DeepLinkHandOver::isLinkOfScheme(const QString& text, const QString& scheme) {
    // The limit counts UTF-8 bytes, as sent over the socket, not characters: "é" takes two.
    if (text.isEmpty() || text.toUtf8().size() > kMaxLine) return false;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme().compare(scheme, Qt::CaseInsensitive) == 0;
}

std::optional<QString> DeepLinkHandOver::linkFromArguments(const QStringList& arguments, const QString& scheme) {
    // The first argument is the program.
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (isLinkOfScheme(arguments[i], scheme)) return arguments[i];
    return std::nullopt;
}

bool DeepLinkHandOver::sendToRunning(const QString& path, const QString& link) {
    if (path.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectLimitMs)) return false;
    socket.write(link.toUtf8() + '\n');
    // waitForBytesWritten() also returns false when nothing is left to write, hence the second
    // test. True means the bytes were handed on, not that the receiver accepted the link.
    const bool written = socket.waitForBytesWritten(kConnectLimitMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kConnectLimitMs);
    return written;
}

bool DeepLinkHandOver::handOver(const QString& path, const std::optional<QString>& link) {
    return sendToRunning(path, link.value_or(QString::fromLatin1(kShowRequest)));
}

bool DeepLinkHandOver::listen(const QString& path) {
    if (path.isEmpty()) {
        m_error = QStringLiteral("no application-support directory");
        return false;
    }
    // A live client keeps its socket; only a stale file is replaced.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(kConnectLimitMs)) {
        probe.abort();
        m_error = QStringLiteral("another client listens at ") + path;
        return false;
    }
    // Must come after the probe: it deletes the socket file, which would cut a live client off
    // from new connections.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        m_error = m_server->errorString();
        return false;
    }
    return true;
}

bool DeepLinkHandOver::isListening() const {
    return m_server->isListening();
}

void DeepLinkHandOver::onConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket)) {
            AppLog::warn(QStringLiteral("deep-link hand-over refused: the peer is another user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // Bytes that arrived before the connect above may raise no further readyRead, so they are
        // read at once.
        if (socket->bytesAvailable() > 0) onReadable(socket);
    }
}

void DeepLinkHandOver::onReadable(QLocalSocket* socket) {
    if (socket->property("vesk_done").toBool()) return;
    // Half a line stays buffered until the next readyRead completes it.
    if (!socket->canReadLine()) {
        // No line within the limit: nothing of it is read.
        if (socket->bytesAvailable() > kMaxLine) socket->abort();
        return;
    }
    socket->setProperty("vesk_done", true);
    // Leaves room for a link of full length and its newline. A line cut off here lacks the newline
    // and is refused below.
    const QByteArray line = socket->readLine(kMaxLine + 2);
    QByteArray text = line;
    if (text.endsWith('\n')) text.chop(1);
    const QString link = QString::fromUtf8(text);
    if (line.endsWith('\n') && text == kShowRequest) {
        socket->disconnectFromServer();
        emit showRequested();
        return;
    }
    // Invalid UTF-8 decodes to replacement characters, so encoding the link again gives different
    // bytes and exposes it.
    if (!line.endsWith('\n') || link.toUtf8() != text || !isLinkOfScheme(link, m_scheme)) {
        socket->abort();
        return;
    }
    socket->disconnectFromServer();
    deliver(link);
}

void DeepLinkHandOver::deliver(const QString& link) {
    emit linkReceived(link);
    if (!m_host) return;
    EventChannel& events = m_host->eventChannel(eventChannelName());
    if (events.isListening())
        events.push(link);
    else
        m_waiting.append(link);
}

void DeepLinkHandOver::registerOn(NativeHost& host) {
    m_host = &host;
    host.methodChannel(methodChannelName()).setHandler(QStringLiteral("getInitialLink"), [this](QVariantMap) {
        return MethodChannel::ready(m_initialLink ? QVariant(*m_initialLink) : QVariant());
    });
    EventChannel& events = host.eventChannel(eventChannelName());
    events.setOnListen([this] {
        if (!m_host) return;
        EventChannel& channel = m_host->eventChannel(eventChannelName());
        // Empties the list before pushing, so no link is sent twice and one queued meanwhile is
        // kept for the next listener.
        const QStringList waiting = std::exchange(m_waiting, {});
        for (const QString& link : waiting) channel.push(link);
    });
}

#include "moc_deep_link_hand_over.cpp"
