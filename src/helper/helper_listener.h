#pragma once

#include <QHash>
#include <QJsonObject>
#include <QLocalServer>
#include <QThreadPool>

#include <memory>

class HelperConnection;
class HelperDelegate;
struct TrustedPeer;

// The helper's listening socket, "<directory>/<service name>", standing in
// for the system's service listener. Each new connection is checked on an
// admission thread, so a slow check never holds up the clients already
// served here; no byte is read before the check admits it, and a refused
// connection is closed unread. It also routes messages from other threads to
// the open connections.
class HelperListener : public QLocalServer {
    Q_OBJECT

public:
    // Checks running side by side, and connections waiting for one; beyond
    // that a new connection is closed at once.
    static constexpr int kAdmissionThreads = 4;
    static constexpr int kMaxPendingAdmissions = 32;

    explicit HelperListener(HelperDelegate& delegate, QObject* parent = nullptr);
    // Waits for the checks still running.
    ~HelperListener() override;

    // Makes sure the directory exists, is a real directory of the helper's
    // user and is closed to everyone else (mode 0700), then listens in it.
    bool listenIn(const QString& directory, QString* error);
    // Stops listening and closes every connection; checks still running end
    // at once and admit nobody.
    void stop();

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
    void admissionDone(int socketDescriptor, const std::shared_ptr<TrustedPeer>& peer);

    HelperDelegate& m_delegate;
    QHash<quint64, HelperConnection*> m_connections;
    quint64 m_lastConnectionId = 0;
    int m_pendingAdmissions = 0;
    bool m_stopped = false;
    // Last, so it is gone (its checks finished) before anything they use.
    QThreadPool m_admissions;
};
