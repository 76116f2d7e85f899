/*
 * Listens on a local socket and takes each connection from raw descriptor to admission or closing.
 * listenIn vets the directory and opens the socket; incomingConnection hands each descriptor to a
 * pool thread, whose verdict comes back to the listener's thread in admissionDone. The routing
 * table, the pending count and the stop flag have no lock and belong to that thread, which is why
 * messages from elsewhere are posted as queued calls. Calling stop before destruction lets running
 * checks end early.
 */
#include "helper_listener.h"

#include "helper_config.h"
#include "helper_connection.h"
#include "helper_delegate.h"
#include "peer_socket.h"
#include "trusted_peer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>

HelperListener::HelperListener(HelperDelegate& delegate, QObject* parent) : QLocalServer(parent), m_delegate(delegate) {
    // Limits the socket to the user running the process; it has to be set before listen to take
    // effect.
    setSocketOptions(QLocalServer::UserAccessOption);
    m_admissions.setMaxThreadCount(kAdmissionThreads);
}

HelperListener::~HelperListener() {
    // Running checks use this object and the delegate, so both must still exist here.
    m_admissions.waitForDone();
}

bool HelperListener::prepareSocketDirectory(const QString& directory, QString* error) {
    const QByteArray path = QFile::encodeName(directory);
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to a directory fails the S_ISDIR test
    // below.
    if (lstat(path.constData(), &info) != 0) {
        // Only a missing path is created, parents first. EEXIST is accepted because another
        // process may have made it in between; the second lstat fills info so the checks below
        // judge what is really there.
        if (errno != ENOENT || !QDir().mkpath(QFileInfo(directory).absolutePath()) ||
            (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) || lstat(path.constData(), &info) != 0) {
            *error = "cannot create the socket directory " + directory + ": " + QString::fromLocal8Bit(strerror(errno));
            return false;
        }
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = "the socket directory " + directory + " is not a directory";
        return false;
    }
    if (info.st_uid != geteuid()) {
        *error = "the socket directory " + directory + " does not belong to the helper's user";
        return false;
    }
    // No group or other bit may be set: 0755 leaves 055 and is refused, 0700 leaves 0.
    if ((info.st_mode & 077) != 0) {
        *error = "the socket directory " + directory + " must be mode 0700";
        return false;
    }
    return true;
}

bool HelperListener::listenIn(const QString& directory, QString* error) {
    if (!prepareSocketDirectory(directory, error)) return false;
    const QString socketPath = directory + "/" + QString(HelperConfig::machServiceName);
    const QByteArray encoded = QFile::encodeName(socketPath);
    struct stat info {};
    // A leftover socket file would make listen fail with the address in use.
    if (lstat(encoded.constData(), &info) == 0) {
        // A socket left by an earlier run is replaced; any other file is not ours to remove.
        if (!S_ISSOCK(info.st_mode) || unlink(encoded.constData()) != 0) {
            *error = "cannot replace " + socketPath;
            return false;
        }
    }
    if (!listen(socketPath)) {
        *error = "cannot listen on " + socketPath + ": " + errorString();
        return false;
    }
    // Set before the first client connects, so that every byte any client
    // ever writes carries its writer's pid (accepted sockets inherit it).
    if (!PeerSocket::passCredentials(int(socketDescriptor()))) {
        *error = "cannot ask for client credentials on " + socketPath + ": " + QString::fromLocal8Bit(strerror(errno));
        // The socket is already listening at this point, so failure has to close it again.
        close();
        return false;
    }
    return true;
}

void HelperListener::stop() {
    // Set first, so that verdicts already queued make admissionDone close their sockets.
    m_stopped = true;
    // The destructor waits for the admission threads; none is left hashing.
    m_delegate.stopAdmitting();
    close();
    // A copy, because invalidate removes each connection from m_connections during the loop.
    const QList<HelperConnection*> open = m_connections.values();
    for (HelperConnection* connection : open) connection->invalidate();
}

void HelperListener::addConnection(HelperConnection* connection) {
    m_connections.insert(connection->id(), connection);
}

void HelperListener::removeConnection(quint64 connectionId) {
    m_connections.remove(connectionId);
}

void HelperListener::deliver(quint64 connectionId, QJsonObject message) {
    QMetaObject::invokeMethod(
        this,
        [this, connectionId, message = std::move(message)] {
            // An unknown id yields a null pointer and the message is dropped; ids come from a
            // counter, so an old one does not reach a newer client.
            if (HelperConnection* connection = m_connections.value(connectionId)) connection->sendMessage(message);
        },
        Qt::QueuedConnection);
}

void HelperListener::deliverTamperCallback(quint64 connectionId) {
    QMetaObject::invokeMethod(
        this,
        [this, connectionId] {
            if (HelperConnection* connection = m_connections.value(connectionId)) connection->sendTamperCallback();
        },
        Qt::QueuedConnection);
}

void HelperListener::incomingConnection(quintptr socketDescriptor) {
    const int fd = int(socketDescriptor);
    // The count covers running and waiting checks: with 4 running and 28 waiting, the next
    // connection is closed.
    if (m_stopped || m_pendingAdmissions >= kMaxPendingAdmissions) {
        ::close(fd);
        return;
    }
    ++m_pendingAdmissions;
    HelperDelegate* delegate = &m_delegate;
    m_admissions.start([this, delegate, fd] {
        std::optional<TrustedPeer> peer = delegate->isTrustedClient(fd);
        // A shared holder lets the queued lambda be copied without copying the peer; null means
        // refused.
        auto admitted = peer ? std::make_shared<TrustedPeer>(std::move(*peer)) : nullptr;
        // The pool belongs to this listener and is waited for before it goes,
        // so the result always has somewhere to arrive.
        QMetaObject::invokeMethod(
            this, [this, fd, admitted] { admissionDone(fd, admitted); }, Qt::QueuedConnection);
    });
}

void HelperListener::admissionDone(int socketDescriptor, const std::shared_ptr<TrustedPeer>& peer) {
    // Counted down on every outcome, or refused clients would use up the slots.
    // shouldAcceptNewConnection returns false only while the descriptor is still unowned, so the
    // close below does not repeat one.
    --m_pendingAdmissions;
    // A refused client gets no byte: the socket is closed unread.
    if (m_stopped || !peer || !m_delegate.shouldAcceptNewConnection(*this, socketDescriptor, std::move(*peer)))
        ::close(socketDescriptor);
}
