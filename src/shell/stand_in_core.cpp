/*
 * Opens sealed node credentials and measures the nodes behind them over plain TCP, answering three
 * calls on a method channel. Each measurement first turns an outbound into a host and port through
 * dialTargetOf, which does the decryption and the destination check, and only then opens a socket.
 * The file-local coroutines share one elapsed clock per attempt, so connecting and reading draw on
 * the same time budget. Malformed arguments raise a PlatformException, while anything wrong with a
 * single node comes back as an "error" entry in its result. The settings are fixed at construction
 * and only read afterwards.
 */
#include "shell/stand_in_core.h"

#include "api/envelope_crypto.h"
#include "core/async.h"
#include "platform/method_channel.h"
#include "platform/platform_exception.h"

#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroIODevice>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

namespace {

using std::chrono::milliseconds;

// Never returns less than 1 ms, because a timeout of -1 means "wait for ever" to the socket waits.
// With a limit of 5000 and 5001 ms elapsed, the plain difference would be exactly that -1.
milliseconds remainingOf(const QElapsedTimer& clock, milliseconds limit) {
    return std::max(milliseconds(1), limit - milliseconds(clock.elapsed()));
}

QVariantMap pingFailure(const QString& error) {
    return {{QStringLiteral("ms"), -1}, {QStringLiteral("error"), error}};
}

// A wait that merely ran out of time can leave the socket without an error of its own, so the
// fallback text stands in for it.
QString socketError(const QTcpSocket& socket, const char* fallback) {
    return socket.error() == QAbstractSocket::UnknownSocketError || socket.errorString().isEmpty()
               ? QString::fromLatin1(fallback)
               : socket.errorString();
}

// Connects within the time left on `clock`; throws with the socket's reason.
QCoro::Task<> connectWithin(QTcpSocket& socket, const StandInCore::DialTarget& target, const QElapsedTimer& clock,
                            milliseconds limit) {
    // Connects directly, since the socket would otherwise follow the application-wide proxy and
    // the timing would cover that proxy too.
    socket.setProxy(QNetworkProxy::NoProxy);
    auto io = qCoro(socket);
    // The literal address spares "localhost" a name lookup. Other names leave `address` null below
    // and are resolved as part of connecting, within the same time limit.
    const QString host = target.host == u"localhost" ? QStringLiteral("127.0.0.1") : target.host;
    const QHostAddress address(host);
    QCoro::Task<bool> connecting =
        address.isNull() ? io.connectToHost(host, target.port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol,
                                            remainingOf(clock, limit))
                         : io.connectToHost(address, target.port, QIODevice::ReadWrite, remainingOf(clock, limit));
    const bool connected = co_await connecting;
    if (!connected) throw std::runtime_error(socketError(socket, "connect timed out").toStdString());
}

// Reads until `bytes` holds `marker`; false when the time is up or the peer closed first.
QCoro::Task<bool> readUntil(QTcpSocket& socket, QByteArray& bytes, QByteArrayView marker, const QElapsedTimer& clock,
                            milliseconds limit) {
    auto io = qCoro(socket);
    while (!bytes.contains(marker)) {
        // Buffered bytes are taken before the clock or the connection is looked at, so an answer
        // that arrived just before the peer closed still counts.
        if (socket.bytesAvailable() == 0) {
            if (clock.elapsed() >= limit.count() || socket.state() != QAbstractSocket::ConnectedState) co_return false;
            QCoro::Task<bool> waiting = io.waitForReadyRead(remainingOf(clock, limit));
            const bool ready = co_await waiting;
            if (!ready && socket.bytesAvailable() == 0) co_return false;
        }
        // Takes everything available, so `bytes` may run past the marker. The speed test relies on
        // this and counts the surplus as body.
        bytes += socket.readAll();
    }
    co_return true;
}

// "Connection: close" asks the peer to close after its answer, which lets a download shorter than
// the byte cap end without waiting for the time limit.
QByteArray requestLine(const QString& method, const QString& target, const QString& host) {
    return (method + " " + target + " HTTP/1.1\r\nHost: " + host +
            "\r\nUser-Agent: vesk-core\r\nConnection: close\r\n\r\n")
        .toUtf8();
}

}  // namespace

StandInCore::Settings StandInCore::Settings::fromEnvironment() {
    Settings settings;
    const QString keyFile = qEnvironmentVariable("VESK_CORE_SEAL_KEY_FILE");
    if (!keyFile.isEmpty()) {
        try {
            // A key file that cannot be used costs only a warning: the assignment does not happen,
            // and `settings` keeps its empty id and key.
            settings = fromKeyFile(keyFile);
        } catch (const std::exception& error) {
            qWarning("stand-in core: %s", error.what());
        }
    }
    // Set after the key file is read, because fromKeyFile returns a whole new Settings that would
    // overwrite it.
    settings.allowOutsideLoopback = qEnvironmentVariable("VESK_CORE_ALLOW_OUTSIDE") == u"1";
    return settings;
}

StandInCore::Settings StandInCore::Settings::fromKeyFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the seal key file " + path.toStdString());
    const WireJson document = tryParseWire(file.readAll()).value_or(WireJson());
    const WireJson& id = jsonMember(document, "key_id");
    const WireJson& key = jsonMember(document, "key");
    if (!id.is_string() || !key.is_string()) throw std::runtime_error("the seal key file needs \"key_id\" and \"key\"");
    const std::optional<QByteArray> raw = EnvelopeCrypto::decodeBase64Strict(key.get<QString>());
    // The length is checked after decoding, so it counts key bytes and not base64 characters.
    if (!raw || raw->size() != EnvelopeCrypto::kKeyBytes)
        throw std::runtime_error("the seal key must be 32 bytes in base64");
    Settings settings;
    settings.keyId = id.get<QString>();
    settings.key = *raw;
    return settings;
}

StandInCore::StandInCore(Settings settings) : m_settings(std::move(settings)) {}

// The handlers capture `this`, so this object must stay alive and in place for as long as the
// channel can call them.
void StandInCore::registerOn(MethodChannel& vpnChannel) {
    vpnChannel.setHandler(QStringLiteral("getSealKeyId"),
                          [this](QVariantMap args) { return getSealKeyId(std::move(args)); });
    vpnChannel.setHandler(QStringLiteral("ping.run"), [this](QVariantMap args) { return pingRun(std::move(args)); });
    vpnChannel.setHandler(QStringLiteral("speedtest.run"),
                          [this](QVariantMap args) { return speedTestRun(std::move(args)); });
}

QCoro::Task<QVariant> StandInCore::getSealKeyId(QVariantMap) {
    co_return QVariant(m_settings.keyId);
}

bool StandInCore::isAllowedDestination(const QString& host) const {
    return m_settings.allowOutsideLoopback || isLoopbackDestination(host);
}

bool StandInCore::isLoopbackDestination(const QString& host) {
    if (host == u"localhost") return true;
    // Only literal addresses parse here. A host name gives a null address and is refused without a
    // lookup, whatever it would resolve to.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

StandInCore::DialTarget StandInCore::dialTargetOf(const WireJson& outbound) const {
    if (m_settings.key.size() != EnvelopeCrypto::kKeyBytes) throw std::runtime_error("no seal key");
    if (jsonInt(outbound, "v") != 1) throw std::runtime_error("unknown sealed payload version");
    // Comparing the key id before decrypting gives a payload meant for another key its own message
    // instead of a general failure to open.
    if (jsonString(outbound, "e") != m_settings.keyId) throw std::runtime_error("sealed for another key");
    const std::optional<QByteArray> sealed = EnvelopeCrypto::decodeBase64Strict(jsonString(outbound, "c"));
    // The payload must be longer than nonce and tag together, so at least one byte of ciphertext
    // is left. With 40 bytes beyond the overhead, the 40 bytes after the nonce are decrypted.
    const qsizetype overhead = EnvelopeCrypto::kNonceBytes + EnvelopeCrypto::kTagBytes;
    if (!sealed || sealed->size() <= overhead) throw std::runtime_error("malformed sealed payload");
    // The associated data ties the payload to its key and node: key id "k1" and node 7 give
    // "vesk-core-seal/v1|k1|7". A payload copied to an outbound with another node_id fails
    // authentication.
    const QByteArray aad =
        QByteArray(kAadPrefix) + m_settings.keyId.toUtf8() + "|" + QByteArray::number(jsonInt(outbound, "node_id"));
    QByteArray plain;
    try {
        plain = EnvelopeCrypto().aesGcmDecrypt(
            m_settings.key, sealed->mid(EnvelopeCrypto::kNonceBytes, sealed->size() - overhead),
            sealed->left(EnvelopeCrypto::kNonceBytes), sealed->right(EnvelopeCrypto::kTagBytes), aad);
    } catch (const std::exception&) {
        throw std::runtime_error("sealed payload does not open");
    }
    const std::optional<WireJson> dial = tryParseWire(plain);
    if (!dial || !jsonMember(*dial, "server").is_string()) throw std::runtime_error("sealed payload has no server");
    const qint64 port = jsonInt(*dial, "port");
    // Checked at full width before the cast to 16 bits, which would turn 65537 into port 1.
    if (port < 1 || port > 65535) throw std::runtime_error("sealed payload has no port");

    DialTarget target;
    // The override replaces the host only; the port still comes from the sealed data, which must
    // name a server even when that is not used.
    const WireJson& override = jsonMember(outbound, "address_override");
    target.host = override.is_string() ? override.get<QString>() : jsonMember(*dial, "server").get<QString>();
    target.port = static_cast<quint16>(port);
    // Tests the final host, so an override is held to the same rule as a sealed server.
    if (!isAllowedDestination(target.host)) throw std::runtime_error("destination outside loopback refused");
    return target;
}

QCoro::Task<QVariant> StandInCore::pingRun(QVariantMap args) {
    const std::optional<WireJson> outbounds =
        tryParseWire(args.value(QStringLiteral("outboundsJson")).toString().toUtf8());
    if (!outbounds || !outbounds->is_array())
        throw PlatformException(QStringLiteral("invalid_arguments"),
                                QStringLiteral("outboundsJson is not a JSON array"));
    // A missing value gives 2 rounds; 9 becomes 5, and text that is no number converts to 0 and
    // becomes 1.
    const int rounds = std::clamp(args.value(QStringLiteral("rounds"), 2).toInt(), 1, 5);
    std::vector<QCoro::Task<QVariant>> probes;
    // pingOutbound takes its outbound by value, so each probe keeps its own copy across
    // suspensions.
    for (const WireJson& outbound : *outbounds) probes.push_back(pingOutbound(outbound, rounds));
    QCoro::Task<std::vector<QVariant>> all = whenAll(std::move(probes));
    const std::vector<QVariant> results = co_await all;
    co_return QVariant(QVariantList(results.begin(), results.end()));
}

// Runs the rounds one after another and reports their sum, not an average: rounds of 40 and 35 ms
// give 75. The first failed round ends the probe with -1 and discards the earlier times.
QCoro::Task<QVariant> StandInCore::pingOutbound(WireJson outbound, int rounds) {
    DialTarget target;
    try {
        target = dialTargetOf(outbound);
    } catch (const std::exception& error) {
        co_return QVariant(pingFailure(QString::fromUtf8(error.what())));
    }
    const milliseconds limit = m_settings.roundTimeout;
    qint64 total = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each round has a fresh clock and socket, so each pays for a new connection. With a 5000
        // ms limit, a connect that takes 4800 leaves 200 for the answer.
        QElapsedTimer clock;
        clock.start();
        QTcpSocket socket;
        QString failure;
        try {
            QCoro::Task<> connecting = connectWithin(socket, target, clock, limit);
            co_await connecting;
            socket.write(requestLine(QStringLiteral("GET"), QStringLiteral("/generate_204"), target.host));
            QByteArray answer;
            // The first line end is enough, since only the status line is examined; any status
            // code counts as an answer.
            QCoro::Task<bool> reading = readUntil(socket, answer, "\r\n", clock, limit);
            const bool answered = co_await reading;
            if (!answered)
                // A socket still open ran out of time (the wait's timer may end a
                // little before the elapsed clock says the limit is reached).
                failure = socket.state() == QAbstractSocket::ConnectedState
                              ? QStringLiteral("no answer in time")
                              : QStringLiteral("the node closed the connection");
            else if (!answer.startsWith("HTTP/1."))
                failure = QStringLiteral("the node did not answer HTTP");
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        socket.abort();
        if (!failure.isEmpty()) co_return QVariant(pingFailure(failure));
        total += clock.elapsed();
    }
    co_return QVariant(QVariantMap{{QStringLiteral("ms"), total}});
}

QCoro::Task<QVariant> StandInCore::speedTestRun(QVariantMap args) {
    const std::optional<WireJson> outbound =
        tryParseWire(args.value(QStringLiteral("outboundJson")).toString().toUtf8());
    if (!outbound || !outbound->is_object())
        throw PlatformException(QStringLiteral("invalid_arguments"),
                                QStringLiteral("outboundJson is not a JSON object"));
    const QUrl url(args.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    const qint64 maxBytes = std::max<qint64>(1, args.value(QStringLiteral("maxBytes"), 20971520).toLongLong());

    // Starts with zeros so that early failures still return every measurement key.
    QVariantMap result{
        {QStringLiteral("speed_bps"), 0}, {QStringLiteral("downloaded_bytes"), 0}, {QStringLiteral("duration_ms"), 0}};
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty()) {
        result.insert(QStringLiteral("error"), QStringLiteral("invalid speed test url"));
        co_return QVariant(result);
    }
    DialTarget target;
    try {
        target = dialTargetOf(*outbound);
    } catch (const std::exception& error) {
        result.insert(QStringLiteral("error"), QString::fromUtf8(error.what()));
        co_return QVariant(result);
    }

    const milliseconds limit = m_settings.speedTestDuration;
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    QString failure;
    qint64 body = 0;
    qint64 transferMs = 0;
    try {
        // Connecting is bound by the round timeout, but the same clock goes on to limit the
        // download: with the defaults, a 2 s connect leaves 8 s of the 10.
        QCoro::Task<> connecting = connectWithin(socket, target, clock, m_settings.roundTimeout);
        co_await connecting;
        // An absolute-form request, as a client asks an HTTP proxy.
        socket.write(requestLine(QStringLiteral("GET"), url.toString(QUrl::FullyEncoded), url.authority()));
        QByteArray head;
        QCoro::Task<bool> reading = readUntil(socket, head, "\r\n\r\n", clock, limit);
        const bool headed = co_await reading;
        if (!headed) throw std::runtime_error("no answer from the node");
        if (!head.startsWith("HTTP/1.1 200") && !head.startsWith("HTTP/1.0 200"))
            throw std::runtime_error("download refused: " + head.left(head.indexOf('\r')).toStdString());
        // Started once the head is in, so connecting and waiting for the answer do not lower the
        // measured speed.
        QElapsedTimer transfer;
        transfer.start();
        // Body bytes that came with the head count too: 1500 bytes with the blank line found at
        // 200 give 1500 - 204 = 1296.
        body = head.size() - (head.indexOf("\r\n\r\n") + 4);
        auto io = qCoro(socket);
        while (body < maxBytes && clock.elapsed() < limit.count()) {
            if (socket.bytesAvailable() == 0) {
                if (socket.state() != QAbstractSocket::ConnectedState) break;
                QCoro::Task<bool> waiting = io.waitForReadyRead(remainingOf(clock, limit));
                const bool ready = co_await waiting;
                // A fruitless wait goes back to the loop conditions, which decide whether time is
                // up or the peer has closed.
                if (!ready && socket.bytesAvailable() == 0) continue;
            }
            body += socket.read(std::max<qint64>(0, maxBytes - body)).size();
        }
        // At least 1 ms, so a transfer that finishes within the clock's resolution still has a
        // divisor.
        transferMs = std::max<qint64>(1, transfer.elapsed());
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    socket.abort();
    // The read loop respects the cap, but the bytes that came with the head may already exceed it.
    body = std::min(body, maxBytes);
    result.insert(QStringLiteral("downloaded_bytes"), body);
    result.insert(QStringLiteral("duration_ms"), transferMs);
    if (!failure.isEmpty()) {
        result.insert(QStringLiteral("error"), failure);
        co_return QVariant(result);
    }
    // Bytes per second: 5,000,000 bytes in 2000 ms give 2,500,000. Multiplying first keeps the
    // precision that an integer division would lose.
    result.insert(QStringLiteral("speed_bps"), transferMs > 0 ? body * 1000 / transferMs : 0);
    co_return QVariant(result);
}
