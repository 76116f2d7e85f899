/*
 * Times TCP connects to candidate addresses and measures download speed over a raw HTTP request
 * sent to one address. tcpPingAll runs tcpPing group by group; speedTestAddress wraps download and
 * turns its exceptions into 0. download connects, adds TLS if the URL asks for it, writes the
 * request and then waits on a shared Download, which socket signals, two timers and the cancel
 * hook all feed. Whichever ends it first sets the result and resumes the coroutine. The hooks let
 * the caller stop a run and watch its progress.
 */
#include "nodes/cdn_address_probe.h"

#include "api/endpoint_overrides.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/timer_service.h"
#include "nodes/socket_step.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

#include <coroutine>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using std::chrono::milliseconds;

milliseconds now() {
    return Clock::instance().monotonic();
}

// Peer verification against the system's authorities and, with an override,
// its extra ones (the system store is read once, on the first such download).
QSslConfiguration tlsConfiguration(const QList<QSslCertificate>& extra) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!extra.isEmpty()) {
        static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        // setCaCertificates replaces the whole list, so the system's authorities have to be joined
        // to the extra ones.
        config.setCaCertificates(system + extra);
    }
    return config;
}

// One download after the request was written: counts the body, runs the
// two timers and completes once, with the first value that reaches it.
struct Download {
    QPointer<QSslSocket> socket;
    milliseconds startedAt{0};
    qint64 bodyBytes = 0;
    bool warmUpPassed = false;
    qint64 warmUpStartMs = 0;
    qint64 bytesAfterWarmUp = 0;
    bool headerDone = false;
    QByteArray header;
    bool complete = false;
    double result = 0;
    ScopedTimer hard;
    ScopedTimer check;
    // Set only once the coroutine suspends; settle empties it before resuming, so it is resumed at
    // most once.
    std::coroutine_handle<> waiter;

    ~Download() { dropConnection(); }

    qint64 elapsedMs() const { return (now() - startedAt).count(); }

    // The average in Mbit/s, leaving out the warm-up once bytes have arrived beyond it. With the
    // warm-up passed at 500 ms and 20,971,520 bytes in at 2,500 ms, 18,874,368 bytes over 2 s give
    // about 75.5. Before the warm-up passes, all body bytes over all the time are used.
    double currentSpeed() const {
        const bool afterWarmUp = warmUpPassed && bytesAfterWarmUp > 0;
        const double seconds = double(afterWarmUp ? elapsedMs() - warmUpStartMs : elapsedMs()) / 1000.0;
        if (seconds <= 0) return 0;
        return double(afterWarmUp ? bytesAfterWarmUp : bodyBytes) * 8 / 1'000'000 / seconds;
    }

    void onData(const QByteArray& chunk) {
        if (complete || chunk.isEmpty()) return;
        if (headerDone) {
            bodyBytes += chunk.size();
        } else {
            header += chunk;
            const qsizetype end = header.indexOf("\r\n\r\n");
            if (end >= 0) {
                headerDone = true;
                // Body bytes that shared a chunk with the header count too: 1,000 bytes with the
                // marker at 296 leave 700.
                bodyBytes += header.size() - end - 4;
                header.clear();
            }
        }
        if (!warmUpPassed && bodyBytes >= CdnAddressProbe::kWarmUpBytes) {
            warmUpPassed = true;
            warmUpStartMs = elapsedMs();
            // The part of this chunk beyond the warm-up limit already counts as measured bytes;
            // the branch below adds later chunks whole.
            bytesAfterWarmUp = bodyBytes - CdnAddressProbe::kWarmUpBytes;
        } else if (warmUpPassed) {
            bytesAfterWarmUp += chunk.size();
        }
        if (bodyBytes >= CdnAddressProbe::kStopBytes) {
            hard.cancel();
            finish(currentSpeed());
        }
    }

    void readPending() {
        if (socket && socket->bytesAvailable() > 0) onData(socket->readAll());
    }

    void endOfStream() {
        // Takes in bytes still buffered before the speed is worked out. If they reach kStopBytes,
        // the download completes in here and the finish below changes nothing.
        readPending();
        hard.cancel();
        finish(currentSpeed());
    }

    // The awaiting coroutine resumes last, once the connection is gone.
    void failed() {
        hard.cancel();
        check.cancel();
        dropConnection();
        settle(0);
    }

    // Leaves the hard timer to the callers, which cancel it unless it is the one that fired.
    void finish(double value) {
        check.cancel();
        dropConnection();
        settle(value);
    }

    void settle(double value) {
        if (complete) return;
        // Marked before resuming, because resume runs the rest of download inside this call. With
        // no waiter yet, await_ready sees the flag and the coroutine does not suspend.
        complete = true;
        result = value;
        if (waiter) std::exchange(waiter, nullptr).resume();
    }

    void dropConnection() {
        if (!socket) return;
        QSslSocket* gone = socket;
        // Cleared and disconnected before abort, so signals that abort emits can't come back into
        // this Download. Deletion waits for the event loop, as the caller may be running inside
        // one of the socket's own signals.
        socket.clear();
        gone->disconnect();
        gone->abort();
        gone->deleteLater();
    }
};

struct DownloadAwaiter {
    std::shared_ptr<Download> download;
    bool await_ready() const noexcept { return download->complete; }
    void await_suspend(std::coroutine_handle<> handle) { download->waiter = handle; }
    void await_resume() const noexcept {}
};

// Deletes a socket on a later turn: it may be inside one of its own signals.
struct LaterDelete {
    void operator()(QSslSocket* socket) const {
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    }
};

}  // namespace

QByteArray CdnDownloadRequest::bytes() const {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host.toUtf8() + "\r\nConnection: close\r\n\r\n";
}

std::optional<CdnDownloadRequest> CdnDownloadRequest::fromUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return std::nullopt;
    CdnDownloadRequest request;
    request.host = parsed.host();
    request.tls = parsed.scheme() == u"https";
    request.port = quint16(parsed.port(request.tls ? 443 : 80));
    request.target = parsed.path(QUrl::FullyEncoded).toUtf8();
    if (request.target.isEmpty()) request.target = "/";
    if (parsed.hasQuery()) request.target += "?" + parsed.query(QUrl::FullyEncoded).toUtf8();
    return request;
}

CdnAddressProbe::Settings CdnAddressProbe::Settings::fromDeployment() {
    const EndpointOverrides& deployment = EndpointOverrides::current();
    Settings settings;
    settings.pingPort = deployment.cdnPingPort;
    settings.extraCaCertificates = deployment.extraCaCertificates;
    return settings;
}

CdnAddressProbe::CdnAddressProbe(Settings settings, Hooks hooks)
    : m_settings(std::move(settings)), m_hooks(std::move(hooks)) {}

bool CdnAddressProbe::stopRequested() const {
    return m_hooks.stopRequested && m_hooks.stopRequested();
}

QCoro::Task<QList<CdnPingResult>> CdnAddressProbe::tcpPingAll(QList<CdnCandidate> candidates) {
    QList<CdnPingResult> answers;
    const qsizetype total = candidates.size();
    // A stop request is seen between groups only; a group under way runs to its end.
    for (qsizetype offset = 0; offset < total && !stopRequested(); offset += kPingGroup) {
        std::vector<QCoro::Task<std::optional<CdnPingResult>>> group;
        for (const CdnCandidate& candidate : candidates.mid(offset, kPingGroup)) group.push_back(tcpPing(candidate));
        QCoro::Task<std::vector<std::optional<CdnPingResult>>> pinging = whenAll(std::move(group));
        const std::vector<std::optional<CdnPingResult>> results = co_await pinging;
        for (const std::optional<CdnPingResult>& result : results)
            if (result) answers.append(*result);
        // The last group may be short, so the count is capped: 120 candidates report 50, 100 and
        // 120.
        if (m_hooks.pingProgress) m_hooks.pingProgress(int(std::min(offset + kPingGroup, total)), int(total));
    }
    co_return answers;
}

QCoro::Task<std::optional<CdnPingResult>> CdnAddressProbe::tcpPing(CdnCandidate candidate) {
    const QHostAddress address(candidate.ip);
    // Only literal addresses parse here; a host name gives a null address and no ping.
    if (address.isNull()) co_return std::nullopt;
    const milliseconds started = now();
    auto socket = std::make_unique<QTcpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    QTcpSocket* raw = socket.get();
    const quint16 port = m_settings.pingPort;
    QCoro::Task<SocketStepResult> connecting = awaitSocketStep(
        raw, SocketStep::connected, kPingTimeout, [raw, address, port] { raw->connectToHost(address, port); });
    const SocketStepResult result = co_await connecting;
    const int elapsed = int((now() - started).count());
    socket->abort();
    // The coroutine may have been resumed from one of the socket's signals, so deletion is put off
    // to the event loop.
    socket.release()->deleteLater();
    if (!result.reached()) co_return std::nullopt;
    co_return CdnPingResult{std::move(candidate), elapsed};
}

QCoro::Task<double> CdnAddressProbe::speedTestAddress(QString address, QString url) {
    if (url.isEmpty() || stopRequested()) co_return 0.0;
    // download reports bad input and failed steps by throwing std::exception types; here they all
    // become a speed of 0.
    try {
        QCoro::Task<double> downloading = download(std::move(address), std::move(url));
        const double speed = co_await downloading;
        co_return speed;
    } catch (const std::exception&) {
        co_return 0.0;
    }
}

QCoro::Task<double> CdnAddressProbe::download(QString address, QString url) {
    const std::optional<CdnDownloadRequest> request = CdnDownloadRequest::fromUrl(url);
    const QHostAddress target(address);
    if (!request || target.isNull()) throw std::invalid_argument("no download for this url or address");
    const quint16 port = request->port;

    // Until the socket is released to the Download, LaterDelete closes it on an early return or
    // throw.
    std::unique_ptr<QSslSocket, LaterDelete> socket(new QSslSocket());
    socket->setProxy(QNetworkProxy::NoProxy);
    QSslSocket* raw = socket.get();
    // Connects to the given address, not to the URL's host; the host serves only for the request
    // and the TLS name.
    QCoro::Task<SocketStepResult> connecting = awaitSocketStep(
        raw, SocketStep::connected, kConnectTimeout, [raw, target, port] { raw->connectToHost(target, port); });
    const SocketStepResult connected = co_await connecting;
    if (!connected.reached()) throw std::runtime_error("connect: " + connected.error.toStdString());
    if (request->tls) {
        raw->setSslConfiguration(tlsConfiguration(m_settings.extraCaCertificates));
        // The URL's host is both the server name sent and the name verified.
        raw->setPeerVerifyName(request->host);
        QCoro::Task<SocketStepResult> handshaking =
            awaitSocketStep(raw, SocketStep::encrypted, kTlsTimeout, [raw] { raw->startClientEncryption(); });
        const SocketStepResult encrypted = co_await handshaking;
        if (encrypted.outcome == SocketStepResult::Outcome::timedOut) throw std::runtime_error("tls handshake");
        if (!encrypted.reached()) throw std::runtime_error("tls: " + encrypted.error.toStdString());
    }
    if (stopRequested()) co_return 0.0;

    const QByteArray bytes = request->bytes();
    if (raw->write(bytes) != bytes.size()) throw std::runtime_error("write");

    auto state = std::make_shared<Download>();
    state->socket = socket.release();
    // The clock starts after connect and handshake, so neither lowers the speed.
    state->startedAt = now();
    // Callbacks hold weak references: a strong one in a timer that the Download owns would keep it
    // alive in a cycle. Locking also keeps it alive while a callback resumes the coroutine, whose
    // own reference may go meanwhile.
    const std::weak_ptr<Download> weak = state;
    QObject::connect(raw, &QIODevice::readyRead, raw, [weak] {
        if (auto d = weak.lock()) d->readPending();
    });
    QObject::connect(raw, &QAbstractSocket::errorOccurred, raw, [weak](QAbstractSocket::SocketError error) {
        auto d = weak.lock();
        if (!d) return;
        // The request asked for Connection: close, so the server closing is the normal end; other
        // errors give 0 whatever has arrived.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            d->endOfStream();
        } else {
            d->failed();
        }
    });
    QObject::connect(raw, &QAbstractSocket::disconnected, raw, [weak] {
        if (auto d = weak.lock()) d->endOfStream();
    });
    state->hard.startSingleShot(kHardLimit, [weak] {
        if (auto d = weak.lock()) d->finish(d->currentSpeed());
    });
    state->check.startSingleShot(kSlowCheck, [weak] {
        auto d = weak.lock();
        // Under 1,048,576 bytes after 3 s, so below about 2.8 Mbit/s, the download ends early with
        // the speed so far.
        if (!d || d->bodyBytes >= kSlowBytes) return;
        d->hard.cancel();
        d->finish(d->currentSpeed());
    });
    if (m_hooks.setCancelSpeedTest) {
        m_hooks.setCancelSpeedTest([weak] {
            auto d = weak.lock();
            if (!d) return;
            d->hard.cancel();
            d->finish(d->currentSpeed());
        });
    }
    // Bytes that came with the connection already.
    state->readPending();

    DownloadAwaiter awaiter{state};
    co_await awaiter;
    state->dropConnection();
    if (m_hooks.setCancelSpeedTest) m_hooks.setCancelSpeedTest({});
    co_return state->result;
}
