#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

class QTcpServer;
class QTcpSocket;

// A node of the service as the stand-in core reaches it, on a loopback
// address: a probe request ("GET /generate_204") is answered 204 after the
// node's delay; a request for an absolute URL, as a client asks a proxy, is
// answered with a download of `downloadBytes` paced at `bytesPerSecond`. A
// silent node accepts connections and never answers.
class FakeNodeServer : public QObject {
    Q_OBJECT
public:
    enum class Mode { answer, silent };

    explicit FakeNodeServer(QHostAddress address, QObject* parent = nullptr);
    ~FakeNodeServer() override;

    // Port 0 picks one; answers the port, 0 on failure.
    quint16 listen(quint16 port = 0);
    void close();

    const QHostAddress& address() const { return m_address; }
    quint16 port() const { return m_port; }

    void setMode(Mode mode) { m_mode = mode; }
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }
    void setBytesPerSecond(qint64 rate) { m_bytesPerSecond = rate; }
    void setDownloadBytes(qint64 bytes) { m_downloadBytes = bytes; }

    int probeRequests() const { return m_probeRequests; }
    int downloadRequests() const { return m_downloadRequests; }

private:
    void accept();
    void handle(QTcpSocket* socket, const QByteArray& head);
    void streamDownload(QTcpSocket* socket);

    QHostAddress m_address;
    quint16 m_port = 0;
    Mode m_mode = Mode::answer;
    std::chrono::milliseconds m_delay{0};
    qint64 m_bytesPerSecond = 4 * 1024 * 1024;
    qint64 m_downloadBytes = 20 * 1024 * 1024;
    std::unique_ptr<QTcpServer> m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    int m_probeRequests = 0;
    int m_downloadRequests = 0;
};
