/*
 * Serves two generated images over HTTPS and plain HTTP on ports the system picks, and can refuse,
 * stall or redirect the download. listen() opens both servers, accept() hands each request head to
 * answer(), and answer() sends either an empty reply or a paced body. The URLs and digests that
 * offer() gives out come from the listening ports and the current image bytes, so it belongs after
 * listen() and after setImageSize().
 */
#include "fake_artifact_server.h"

#include "fake_raw_http.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
constexpr qint64 kDefaultImageBytes = 3 * 1024 * 1024 + 4321;

// Bytes that do not repeat in any short period, made the same way every run.
QByteArray generatedBytes(qint64 size, quint64 seed) {
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    quint64 state = seed;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // A xorshift step: each state follows from the last alone, so the seed fixes every byte.
        // Zero would stay zero, so a seed must not be 0.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

QByteArray statusLine(int status) {
    switch (status) {
        case 302:
            return "302 Found";
        case 403:
            return "403 Forbidden";
        case 404:
            return "404 Not Found";
        case 405:
            return "405 Method Not Allowed";
        default:
            return "503 Service Unavailable";
    }
}

// Each line in `extraHeaders` must end with its own CRLF, as it is placed between two headers.
// disconnectFromHost() still sends what is buffered before it closes.
void answerEmpty(QTcpSocket* socket, int status, const QByteArray& extraHeaders = {}) {
    socket->write("HTTP/1.1 " + statusLine(status) + "\r\nContent-Length: 0\r\n" + extraHeaders +
                  "Connection: close\r\n\r\n");
    socket->disconnectFromHost();
}

// From "GET /a?b HTTP/1.1" this takes "/a?b"; the query stays on, so an image path with a query
// matches none of the exact comparisons in answer().
QByteArray requestPath(const QByteArray& head) {
    const QList<QByteArray> parts = head.left(head.indexOf("\r\n")).split(' ');
    return parts.size() >= 2 ? parts[1] : QByteArray();
}
}  // namespace

FakeArtifactServer::FakeArtifactServer(const QHostAddress& address, IssuedCertificate certificate, QObject* parent)
    : QObject(parent),
      m_address(address),
      m_certificate(std::move(certificate)),
      m_image(generatedBytes(kDefaultImageBytes, 0x5eed1e55)),
      m_tvImage(generatedBytes(64 * 1024, 0x7e1e7e1e)) {}

FakeArtifactServer::~FakeArtifactServer() = default;

bool FakeArtifactServer::listen() {
    auto tls = std::make_unique<QSslServer>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(m_certificate.certificate);
    config.setPrivateKey(m_certificate.key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls->setSslConfiguration(config);
    m_tls = std::move(tls);
    m_plain = std::make_unique<QTcpServer>();
    for (QTcpServer* server : {m_tls.get(), m_plain.get()}) {
        connect(server, &QTcpServer::pendingConnectionAvailable, this, [this, server] { accept(server); });
        // Port 0 lets the system choose; httpsUrl() and httpUrl() read the choice back, and give
        // port 0 before listen().
        if (!server->listen(m_address, 0)) return false;
    }
    return true;
}

QString FakeArtifactServer::httpsUrl(const QString& path) const {
    return QStringLiteral("https://%1:%2%3").arg(m_address.toString()).arg(m_tls ? m_tls->serverPort() : 0).arg(path);
}

QString FakeArtifactServer::httpUrl(const QString& path) const {
    return QStringLiteral("http://%1:%2%3")
        .arg(m_address.toString())
        .arg(m_plain ? m_plain->serverPort() : 0)
        .arg(path);
}

void FakeArtifactServer::setImageSize(qint64 bytes) {
    // The size goes into the seed, so a new size gives other bytes, not a longer or shorter cut of
    // the same image.
    m_image = generatedBytes(bytes, 0x5eed1e55 + static_cast<quint64>(bytes));
}

QByteArray FakeArtifactServer::imageSha256() const {
    return QCryptographicHash::hash(m_image, QCryptographicHash::Sha256).toHex();
}

QByteArray FakeArtifactServer::tvImageSha256() const {
    return QCryptographicHash::hash(m_tvImage, QCryptographicHash::Sha256).toHex();
}

FakeUpgrade::Artifacts FakeArtifactServer::offer(const QString& pageBaseUrl) const {
    FakeUpgrade::Artifacts offered;
    offered.imageHttpsUrl = httpsUrl(QString::fromLatin1(kImagePath));
    offered.imageHttpUrl = httpUrl(QString::fromLatin1(kImagePath));
    offered.imageSha256 = imageSha256();
    offered.tvHttpsUrl = httpsUrl(QString::fromLatin1(kTvImagePath));
    offered.tvSha256 = tvImageSha256();
    offered.pageBaseUrl = pageBaseUrl;
    return offered;
}

void FakeArtifactServer::accept(QTcpServer* server) {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The socket deletes itself once disconnected, so the callback checks a QPointer before
        // using it.
        QPointer<QTcpSocket> guarded(socket);
        onRequestHead(socket, [this, guarded](const QByteArray& head) {
            if (guarded) answer(guarded, head);
        });
    }
}

void FakeArtifactServer::answer(QTcpSocket* socket, const QByteArray& head) {
    m_requests.append(head);
    if (!head.startsWith("GET ")) return answerEmpty(socket, 405);
    const QByteArray path = requestPath(head);
    // Redirects come before the m_answer switch: with Answer::notFound the 302 still works and
    // only its target fails.
    if (path == kRedirectHttpsPath)
        return answerEmpty(socket, 302, "Location: " + httpsUrl(QString::fromLatin1(kImagePath)).toLatin1() + "\r\n");
    if (path == kRedirectHttpPath)
        return answerEmpty(socket, 302, "Location: " + httpUrl(QString::fromLatin1(kImagePath)).toLatin1() + "\r\n");
    const QByteArray* body = path == kImagePath ? &m_image : path == kTvImagePath ? &m_tvImage : nullptr;
    if (!body) return answerEmpty(socket, 404);
    switch (m_answer) {
        case Answer::notFound:
            return answerEmpty(socket, 404);
        case Answer::serverError:
            return answerEmpty(socket, 503);
        case Answer::forbidden:
            return answerEmpty(socket, 403);
        case Answer::serve:
        case Answer::stall:
            break;
    }
    // This implicitly shared copy keeps the download's bytes even if setImageSize() replaces
    // m_image midway.
    const QByteArray bytes = *body;
    QByteArray header = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    // Without the length, only the closing of the connection marks the end of the body.
    if (m_announcesLength) header += "Content-Length: " + QByteArray::number(bytes.size()) + "\r\n";
    header += "Connection: close\r\n\r\n";
    // A fraction of 0.5 of the default 3150049 bytes gives 1575024; -1 stands for no stall.
    const qint64 stallAfter = m_answer == Answer::stall ? static_cast<qint64>(bytes.size() * m_stallFraction) : -1;
    streamPacedBody(
        socket, header, bytes.size(), m_pace,
        [bytes](qint64 offset, qint64 size) { return bytes.mid(static_cast<qsizetype>(offset), size); }, stallAfter);
}

#include "moc_fake_artifact_server.cpp"
