// A client of the helper for the end-to-end tests; the tests copy it and sign
// the copies (or not). Reads "<tag> <command> [arguments]" lines on standard
// input and answers each with one JSON line {"tag": ..., ...} on standard
// output; helper callbacks and status events come as {"event": ...} lines.
//
// Commands: connect, ping, version, set <host> <port>, clear, current,
// restart, disconnect (through HelperClient); probe [hex bytes] (a raw
// connection that sends the bytes, by default a ping frame, and reports what
// came back); quit. Built a second time with the Linux shell inside
// (VESK_TEST_CLIENT_SHELL), it also takes shell <method> [json arguments],
// a call on the shell's native channel. Without the shell it loads no App,
// so it starts much faster.

#include "client_message.h"
#include "helper_client/helper_client.h"
#include "helper_frame.h"

#ifdef VESK_TEST_CLIENT_SHELL
#include "platform/event_channel.h"
#include "platform/method_channel.h"
#include "platform/platform_exception.h"
#include "shell/linux_native_host.h"
#endif

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <unistd.h>
#include <cstdio>

namespace {

constexpr int kProbeLimitMs = 10000;

void emitLine(const QJsonObject& object) {
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n";
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QCoro::Task<> runHelperCommand(HelperClient* client, QString tag, QStringList words) {
    QJsonObject out{{"tag", tag}};
    const QString verb = words.value(0);
    try {
        if (verb == "connect") {
            co_await client->connectToHelper();
            out.insert("ok", true);
        } else if (verb == "ping") {
            out.insert("version", co_await client->ping());
        } else if (verb == "version") {
            const HelperVersion version = co_await client->getVersion();
            out.insert("version", version.version);
            out.insert("protocol", version.protocolVersion);
        } else if (verb == "set") {
            const HelperStatus status = co_await client->setProxy(words.value(1), words.value(2).toLongLong());
            out.insert("ok", status.ok);
            out.insert("error", optionalText(status.error));
        } else if (verb == "clear") {
            const HelperStatus status = co_await client->clearProxy();
            out.insert("ok", status.ok);
            out.insert("error", optionalText(status.error));
        } else if (verb == "current") {
            const HelperProxy proxy = co_await client->currentProxy();
            out.insert("host", optionalText(proxy.host));
            out.insert("port", proxy.port);
        } else if (verb == "restart") {
            out.insert("ok", co_await client->prepareForRestart());
        } else if (verb == "disconnect") {
            client->disconnectFromHelper();
            out.insert("ok", true);
        } else {
            out.insert("error", "unknown command " + verb);
        }
    } catch (const HelperClientError& error) {
        out.insert("error", QString::fromStdString(error.what()));
    }
    emitLine(out);
}

#ifdef VESK_TEST_CLIENT_SHELL
QCoro::Task<> runShellCommand(QString tag, QString method, QString argumentsJson) {
    QJsonObject out{{"tag", tag}};
    const QVariantMap arguments = QJsonDocument::fromJson(argumentsJson.toUtf8()).object().toVariantMap();
    try {
        const QVariant result =
            co_await NativeHost::instance()->methodChannel(NativeHost::kAppleVpnChannel).invoke(method, arguments);
        out.insert("result", QJsonValue::fromVariant(result));
    } catch (const PlatformException& error) {
        out.insert("error", QJsonObject{{"code", error.code()}, {"message", error.message()}});
    } catch (const std::exception& error) {
        out.insert("error", QJsonObject{{"code", "exception"}, {"message", QString::fromStdString(error.what())}});
    }
    emitLine(out);
}
#endif

// A raw connection: sends the bytes and reports how many came back and
// whether the helper closed it, once it closed, a whole frame arrived, or
// kProbeLimitMs passed (long enough for a loaded machine: a test that sees
// "closed" false knows the helper kept the connection open).
void probe(const QString& socketPath, const QString& tag, const QByteArray& bytes) {
    auto* socket = new QLocalSocket;
    auto* received = new QByteArray;
    auto finished = std::make_shared<bool>(false);
    auto finish = [socket, received, finished, tag](bool closed) {
        if (*finished) return;
        *finished = true;
        emitLine(QJsonObject{{"tag", tag}, {"bytes", received->size()}, {"closed", closed}});
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
        delete received;
    };
    QObject::connect(socket, &QLocalSocket::readyRead, [socket, received, finish] {
        received->append(socket->readAll());
        if (received->size() >= HelperFrame::kHeaderSize) {
            const quint32 length = qFromBigEndian<quint32>(received->constData());
            if (received->size() >= HelperFrame::kHeaderSize + qsizetype(length)) finish(false);
        }
    });
    QObject::connect(socket, &QLocalSocket::disconnected, [finish] { finish(true); });
    QObject::connect(socket, &QLocalSocket::errorOccurred, [finish](QLocalSocket::LocalSocketError) { finish(true); });
    QObject::connect(socket, &QLocalSocket::connected, [socket, bytes] { socket->write(bytes); });
    QTimer::singleShot(kProbeLimitMs, socket, [finish] { finish(false); });
    socket->connectToServer(socketPath);
}

QByteArray pingFrame() {
    ClientMessage ping;
    ping.kind = ClientMessage::Kind::ping;
    ping.id = 1;
    return HelperFrame::encode(ping.toJson());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype socketFlag = arguments.indexOf("--socket");
    const QString socketPath = socketFlag >= 0 ? arguments.value(socketFlag + 1) : QString();

    HelperClient client(socketPath);
    QObject::connect(&client, &HelperClient::proxyTampered, [] { emitLine({{"event", "tampered"}}); });
    QObject::connect(&client, &HelperClient::connectionLost, [] { emitLine({{"event", "lost"}}); });

#ifdef VESK_TEST_CLIENT_SHELL
    LinuxNativeHost host;
    host.registerChannels();
    NativeHost::setInstance(&host);
    EventChannel& status = host.eventChannel(NativeHost::kAppleVpnStatusChannel);
    QObject::connect(&status, &EventChannel::received, [](const QVariant& value) {
        emitLine({{"event", "status"}, {"value", value.toString()}});
    });
    status.listen();
#endif

    QByteArray pendingInput;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QCoreApplication::quit();
            return;
        }
        pendingInput.append(buffer, got);
        qsizetype end;
        while ((end = pendingInput.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pendingInput.left(end)).trimmed();
            pendingInput.remove(0, end + 1);
            const QString tag = line.section(' ', 0, 0);
            const QString verb = line.section(' ', 1, 1);
            if (verb == "quit") {
                QCoreApplication::quit();
            } else if (verb == "probe") {
                const QString hex = line.section(' ', 2, 2);
                probe(socketPath, tag, hex.isEmpty() ? pingFrame() : QByteArray::fromHex(hex.toLatin1()));
#ifdef VESK_TEST_CLIENT_SHELL
            } else if (verb == "shell") {
                runShellCommand(tag, line.section(' ', 2, 2), line.section(' ', 3));
#endif
            } else {
                // A task nobody awaits runs to its end; these catch their own errors.
                runHelperCommand(&client, tag, line.section(' ', 1).split(' ', Qt::SkipEmptyParts));
            }
        }
    });
    const int code = QCoreApplication::exec();
#ifdef VESK_TEST_CLIENT_SHELL
    NativeHost::setInstance(nullptr);
#endif
    return code;
}
