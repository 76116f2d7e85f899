#include "helper_listener.h"

#include "helper_config.h"
#include "helper_connection.h"
#include "helper_delegate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

HelperListener::HelperListener(HelperDelegate& delegate, QObject* parent) : QLocalServer(parent), m_delegate(delegate) {
    setSocketOptions(QLocalServer::UserAccessOption);
}

bool HelperListener::prepareSocketDirectory(const QString& directory, QString* error) {
    const QByteArray path = QFile::encodeName(directory);
    struct stat info {};
    if (lstat(path.constData(), &info) != 0) {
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
    return true;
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
    // A refused client gets no byte: the socket is closed unread.
    if (!m_delegate.shouldAcceptNewConnection(*this, qintptr(socketDescriptor))) ::close(int(socketDescriptor));
}
