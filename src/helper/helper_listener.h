#pragma once

#include <QHash>
#include <QJsonObject>
#include <QLocalServer>

class HelperConnection;
class HelperDelegate;

// The helper's listening socket, "<directory>/<service name>", standing in
// for the system's service listener. Each new connection goes to the
// delegate before a byte is read; a refused one is closed at once. It also
// routes messages from other threads to the open connections.
class HelperListener : public QLocalServer {
    Q_OBJECT

public:
    explicit HelperListener(HelperDelegate& delegate, QObject* parent = nullptr);

    // Makes sure the directory exists, is a real directory of the helper's
    // user and is closed to everyone else (mode 0700), then listens in it.
    bool listenIn(const QString& directory, QString* error);

    // Main thread: a configured connection joins or leaves the routing table.
    quint64 nextConnectionId() { return ++m_lastConnectionId; }
    void addConnection(HelperConnection* connection);
    void removeConnection(quint64 connectionId);

    // Any thread: sends on the connection if it is still open, else drops.
    void deliver(quint64 connectionId, QJsonObject message);
    void deliverTamperCallback(quint64 connectionId);

    static bool prepareSocketDirectory(const QString& directory, QString* error);

protected:
    void incomingConnection(quintptr socketDescriptor) override;

private:
    HelperDelegate& m_delegate;
    QHash<quint64, HelperConnection*> m_connections;
    quint64 m_lastConnectionId = 0;
};
