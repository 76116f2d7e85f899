/*
 * Gives one address of the fake service its behaviour on the wire. The HTTP kinds run a
 * QHttpServer whose catch-all route turns a request into a FakeRequest, picks a fixed answer or
 * asks the service, records the request and writes the answer at once or after its delay. The hang
 * and reset kinds use a bare QTcpServer and send no HTTP, while the closed kind only finds a port
 * and releases it. The port is known once listen() has run, so url() is useful only after that.
 */
#include "fake_endpoint.h"

#include "fake_reachability.h"
#include "fake_request.h"
#include "fake_service.h"
#include "test_certificates.h"

#include <QDateTime>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace {
QString methodName(QHttpServerRequest::Method method) {
    switch (method) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Post:
            return "POST";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        case QHttpServerRequest::Method::Head:
            return "HEAD";
        case QHttpServerRequest::Method::Options:
            return "OPTIONS";
        case QHttpServerRequest::Method::Patch:
            return "PATCH";
        default:
            return "OTHER";
    }
}

// The status line, the headers with the whole length, half the body, then
// the connection ends: the client sees a transfer cut off half way.
void writeHalf(const FakeAnswer& answer, QHttpServerResponder& responder) {
    const QByteArray body = answer.body();
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(answer.status));
    responder.writeHeader("Content-Type", answer.contentType);
    // The length is that of the whole body, so for 101 bytes the client is promised 101 and
    // receives 50. This is what lets it notice the cut.
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    for (const auto& [name, value] : answer.headers) responder.writeHeader(name, value);
    responder.writeBody(body.left(body.size() / 2));
    // disconnectFromHost still sends what is waiting to be written, so the first half arrives
    // before the connection ends.
    if (QTcpSocket* socket = responder.socket()) socket->disconnectFromHost();
}

void write(const FakeAnswer& answer, QHttpServerResponder&& responder) {
    if (answer.cutOffHalfWay) {
        writeHalf(answer, responder);
        return;
    }
    QHttpServerResponse response(answer.contentType, answer.body(),
                                 static_cast<QHttpServerResponder::StatusCode>(answer.status));
    for (const auto& [name, value] : answer.headers) response.setHeader(name, value);
    response.write(std::move(responder));
}
}  // namespace

FakeEndpoint::FakeEndpoint(FakeService& service, Kind kind, QHostAddress address)
    : m_service(service), m_kind(kind), m_address(std::move(address)) {}

FakeEndpoint::~FakeEndpoint() {
    close();
}

// Closes first, so calling it again replaces the running server instead of adding a second one. On
// failure the server object is dropped and the port is 0.
quint16 FakeEndpoint::listen(quint16 port) {
    close();
    switch (m_kind) {
        case Kind::http:
        case Kind::https:
        case Kind::httpsUntrusted: {
            m_http = std::make_unique<QHttpServer>();
            if (m_kind != Kind::http) {
                // Both certificates are issued for this endpoint's own address; the kinds differ
                // only in who signed.
                const IssuedCertificate issued = m_kind == Kind::https
                                                     ? m_service.certificates().issueServerCertificate({m_address})
                                                     : TestCertificates::selfSigned({m_address});
                m_http->sslSetup(issued.certificate, issued.key);
            }
            // The QUrl argument matches the rest of the path, slashes included, so one route
            // serves all paths.
            m_http->route("/<arg>",
                          [this](const QUrl&, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                              handle(request, std::move(responder));
                          });
            m_port = m_http->listen(m_address, port);
            if (m_port == 0) m_http.reset();
            break;
        }
        case Kind::hang:
        case Kind::reset:
            m_raw = std::make_unique<QTcpServer>();
            connect(m_raw.get(), &QTcpServer::newConnection, this, &FakeEndpoint::acceptRaw);
            m_port = m_raw->listen(m_address, port) ? m_raw->serverPort() : 0;
            if (m_port == 0) m_raw.reset();
            break;
        case Kind::closed: {
            // Take a free port and let it go: nothing listens there afterwards.
            QTcpServer probe;
            m_port = probe.listen(m_address, port) ? probe.serverPort() : 0;
            probe.close();
            break;
        }
    }
    return m_port;
}

// m_port keeps its value, so url() still names the address that has just stopped listening.
void FakeEndpoint::close() {
    m_http.reset();
    m_raw.reset();
    // Pending sockets are children of their server, so resetting m_raw normally deletes them
    // already and the QPointer reads null. Only a socket that is still alive is deleted here.
    for (const QPointer<QTcpSocket>& socket : std::as_const(m_held))
        if (socket) socket->deleteLater();
    m_held.clear();
}

QString FakeEndpoint::scheme() const {
    return m_kind == Kind::https || m_kind == Kind::httpsUntrusted ? QStringLiteral("https") : QStringLiteral("http");
}

QString FakeEndpoint::url() const {
    return scheme() + "://" + m_address.toString() + ":" + QString::number(m_port);
}

// A forced answer wins over the hello and non-hello ones, and the service is asked only when none
// of them is set. The request is recorded in all cases.
void FakeEndpoint::handle(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    FakeRequest received;
    received.endpoint = url();
    received.method = methodName(request.method());
    received.path = request.url().path();
    received.query = request.url().query(QUrl::FullyEncoded);
    received.headers = request.headers();
    received.body = request.body();
    received.receivedAt = QDateTime::currentDateTimeUtc();
    const bool hello = received.path == QLatin1String(kFakeHelloPath);
    const std::optional<FakeAnswer>& scripted = hello ? m_helloAnswer : m_answerOutsideHello;
    const FakeAnswer answer = m_forcedAnswer ? *m_forcedAnswer : (scripted ? *scripted : m_service.answerFor(received));
    // Recorded after the answer is chosen and before it is written, so by the time a client sees
    // the reply its request is already in the record.
    m_service.record(received);

    if (answer.delay.count() <= 0) {
        write(answer, std::move(responder));
        return;
    }
    // The client may give up meanwhile: write only while its socket is still there.
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    QPointer<QTcpSocket> socket = held->socket();
    // With this endpoint as the context object, the timer does not fire once the endpoint is
    // destroyed.
    QTimer::singleShot(answer.delay, this, [held, socket, answer] {
        if (socket) write(answer, std::move(*held));
    });
}

void FakeEndpoint::acceptRaw() {
    // Several connections may be waiting when the signal is handled, so the queue is emptied.
    while (QTcpSocket* socket = m_raw->nextPendingConnection()) {
        ++m_acceptedConnections;
        if (m_kind == Kind::reset) {
            // Reset once the request has arrived; linger 0 makes the close
            // a reset instead of an orderly shutdown.
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                const linger immediate{1, 0};
                ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &immediate,
                             sizeof immediate);
                // The linger option has to be set before this, because abort closes the
                // descriptor.
                socket->abort();
                // Deletion is deferred since this code runs inside the socket's own signal.
                socket->deleteLater();
            });
        } else {
            // Never read: a large upload fills the buffers and stalls.
            m_held.append(socket);
        }
        // For the reset kind this comes on acceptance, before the connection is reset.
        emit connectionAccepted();
    }
}

#include "moc_fake_endpoint.cpp"
