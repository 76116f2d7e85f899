#pragma once

#include "fake_answer.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class FakeService;
class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
class QTcpServer;
class QTcpSocket;

// One address of the fake service, with the way it behaves:
// - http, https: the service's answers (https with a certificate of the test CA);
// - httpsUntrusted: the same with a self-signed certificate nobody trusts;
// - hang: accepts connections, never reads from them and never answers;
// - reset: accepts connections and resets them at once;
// - closed: nothing listens on its port.
class FakeEndpoint : public QObject {
    Q_OBJECT
public:
    enum class Kind { http, https, httpsUntrusted, hang, reset, closed };

    FakeEndpoint(FakeService& service, Kind kind, QHostAddress address);
    ~FakeEndpoint() override;

    // Starts listening (port 0 picks one); answers the port, 0 on failure.
    quint16 listen(quint16 port = 0);
    // Stops listening; the address then behaves as closed.
    void close();

    Kind kind() const { return m_kind; }
    const QHostAddress& address() const { return m_address; }
    quint16 port() const { return m_port; }
    // "https" for the TLS kinds, else "http".
    QString scheme() const;
    // scheme://address:port
    QString url() const;

    // Every request on this address gets this answer while it is set.
    void setForcedAnswer(std::optional<FakeAnswer> answer) { m_forcedAnswer = std::move(answer); }
    const std::optional<FakeAnswer>& forcedAnswer() const { return m_forcedAnswer; }
    // The hello probe on this address gets this answer while it is set (a
    // slow or refusing candidate among healthy ones).
    void setHelloAnswer(std::optional<FakeAnswer> answer) { m_helloAnswer = std::move(answer); }
    // Every request but the hello probe gets this answer while it is set (a
    // candidate that says hello and then drops the connections).
    void setAnswerOutsideHello(std::optional<FakeAnswer> answer) { m_answerOutsideHello = std::move(answer); }

    // Connections accepted by a hang or reset endpoint.
    int acceptedConnections() const { return m_acceptedConnections; }

signals:
    void connectionAccepted();

private:
    void handle(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void acceptRaw();

    FakeService& m_service;
    Kind m_kind;
    QHostAddress m_address;
    quint16 m_port = 0;
    std::optional<FakeAnswer> m_forcedAnswer;
    std::optional<FakeAnswer> m_helloAnswer;
    std::optional<FakeAnswer> m_answerOutsideHello;
    std::unique_ptr<QHttpServer> m_http;
    std::unique_ptr<QTcpServer> m_raw;
    QList<QPointer<QTcpSocket>> m_held;
    int m_acceptedConnections = 0;
};
