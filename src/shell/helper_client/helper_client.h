#pragma once

#include "client_message.h"
#include "helper_frame.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

class QLocalSocket;

// The helper could not be reached, went away mid-call or broke the protocol.
class HelperClientError : public std::runtime_error {
public:
    explicit HelperClientError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

struct HelperStatus {
    bool ok = false;
    std::optional<QString> error;
};

struct HelperProxy {
    std::optional<QString> host;
    qint64 port = 0;
};

struct HelperVersion {
    QString version;
    qint64 protocolVersion = 0;
};

// The client side of the helper's socket: the calls of its interface as
// awaitable tasks and its tamper callback as a signal. Event-driven on the
// caller's thread; it connects on the first call and again after a loss.
class HelperClient : public QObject {
    Q_OBJECT

public:
    // Gives up on a connect that has not completed by then.
    static constexpr int kConnectTimeoutMs = 5000;

    explicit HelperClient(QString socketPath, QObject* parent = nullptr);
    // Calls still waiting fail with HelperClientError.
    ~HelperClient() override;

    const QString& socketPath() const { return m_socketPath; }
    bool isConnected() const;

    // Throws HelperClientError when the helper is not there.
    QCoro::Task<> connectToHelper();
    // Closes the connection; waiting calls fail, the next call reconnects.
    void disconnectFromHelper();

    QCoro::Task<QString> ping();
    QCoro::Task<HelperVersion> getVersion();
    QCoro::Task<HelperStatus> setProxy(QString host, qint64 port);
    QCoro::Task<HelperStatus> setProxyForService(QString service, QString host, qint64 port);
    QCoro::Task<HelperStatus> clearProxy();
    QCoro::Task<HelperProxy> currentProxy();
    QCoro::Task<bool> prepareForRestart();
    // The services whose proxies the helper turned off because they still
    // pointed at host and port from an earlier run and nothing serves it.
    QCoro::Task<QStringList> clearLeftoverProxy(QString host, qint64 port);

    struct Pending;
    struct PendingConnect;
    // Sends a call on the open connection; the reply arrives in the result.
    std::shared_ptr<Pending> send(ClientMessage message);

signals:
    void proxyTampered();
    // The connection closed, by either side.
    void connectionLost();

private:
    void onReadyRead();
    void onConnected();
    void onSocketGone(const QString& reason);
    void dropConnection(const QString& reason);

    QString m_socketPath;
    QLocalSocket* m_socket = nullptr;
    std::shared_ptr<PendingConnect> m_connecting;
    QHash<qint64, std::shared_ptr<Pending>> m_pending;
    FrameReader m_reader;
    qint64 m_lastId = 0;
};
