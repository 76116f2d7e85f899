#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QTcpServer;

// The proxy core's mixed inbound as this machine can play it: one port on
// 127.0.0.1 that speaks HTTP CONNECT, plain HTTP forwarding (absolute-form
// requests) and SOCKS5 (no authentication, CONNECT only). There is no node
// to tunnel through, so it dials the destination itself, and only those the
// rule allows (the stand-in core's: loopback unless the environment allows
// more); a refused destination gets 403 or the SOCKS "not allowed" reply.
// Its own sockets never use a proxy.
class MixedProxyServer : public QObject {
    Q_OBJECT

public:
    using DestinationRule = std::function<bool(const QString& host)>;

    explicit MixedProxyServer(DestinationRule allowed, QObject* parent = nullptr);
    ~MixedProxyServer() override;

    // Listens on 127.0.0.1 at the port; false with bindError() set when the
    // port cannot be bound.
    bool listen(quint16 port);
    // The bind failure in the proxy core's words: "listen tcp
    // 127.0.0.1:<port>: bind: address already in use".
    const QString& bindError() const { return m_bindError; }
    bool isListening() const;
    // Stops listening and ends every connection.
    void close();

private:
    void accept();

    DestinationRule m_allowed;
    QPointer<QTcpServer> m_server;
    QString m_bindError;
};
