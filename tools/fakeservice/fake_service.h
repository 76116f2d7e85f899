#pragma once

#include <QHostAddress>
#include <QObject>
#include <memory>

class QHttpServer;

// The local stand-in for the service's servers. It listens on loopback only.
class FakeService : public QObject {
    Q_OBJECT
public:
    explicit FakeService(QObject* parent = nullptr);
    ~FakeService() override;

    // Listens on 127.0.0.1; port 0 picks a free port. Answers the bound port, 0 on failure.
    quint16 listen(quint16 port = 0);
    quint16 port() const { return m_port; }

private:
    std::unique_ptr<QHttpServer> m_server;
    quint16 m_port = 0;
};
