#include "shell/apple_vpn_control.h"

#include "shell/apple_vpn_stand_in.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

// Lines longer than this end the connection: commands are short.
constexpr qsizetype kMaxLine = 16 * 1024;

std::optional<AppleVpnStandIn::NextConnect> courseNamed(const QString& name) {
    using C = AppleVpnStandIn::NextConnect;
    if (name == u"normal") return C::normal;
    if (name == u"neverConnect") return C::neverConnect;
    if (name == u"reassert") return C::reassert;
    if (name == u"replayThenConnect") return C::replayThenConnect;
    if (name == u"replayThenSettle") return C::replayThenSettle;
    if (name == u"invalid") return C::invalid;
    return std::nullopt;
}

// The compact form holds no line breaks, which the protocol of one reply per line depends on.
QByteArray reply(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray refused(const QString& why) {
    return reply({{"ok", false}, {"error", why}});
}

}  // namespace

AppleVpnControl::AppleVpnControl(AppleVpnStandIn& standIn, QObject* parent)
    : QObject(parent), m_standIn(&standIn), m_server(new QLocalServer(this)) {
    // Qt applies the socket options when listening starts, so they have to be set before listen().
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &AppleVpnControl::onConnection);
}

AppleVpnControl::~AppleVpnControl() = default;

bool AppleVpnControl::listen(const QString& path) {
    // On Unix a process that crashed leaves its socket file behind, and listen() would then fail
    // because the address is in use.
    QLocalServer::removeServer(path);
    return m_server->listen(path);
}

QString AppleVpnControl::errorString() const {
    return m_server->errorString();
}

void AppleVpnControl::onConnection() {
    // One newConnection signal may stand for several waiting connections, hence the loop.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void AppleVpnControl::onReadable(QLocalSocket* socket) {
    // An unfinished line stays in the socket's buffer until the rest arrives and readyRead fires
    // again.
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxLine).trimmed();
        if (line.isEmpty()) continue;
        socket->write(run(line) + "\n");
    }
    // What is left after the loop has no line end yet; past 16384 bytes the connection is cut, so
    // the buffer cannot grow without end.
    if (socket->bytesAvailable() > kMaxLine) socket->abort();
}

QByteArray AppleVpnControl::run(const QByteArray& line) {
    if (!m_standIn) return refused(QStringLiteral("the tunnel side is gone"));
    AppleVpnStandIn& standIn = *m_standIn;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    // Broken JSON gives a null document, so this test refuses it along with arrays.
    if (!document.isObject()) return refused(QStringLiteral("not a JSON object"));
    const QJsonObject command = document.object();
    const QString name = command.value("command").toString();
    if (name == u"failNext") {
        const QString method = command.value("method").toString();
        const QString code = command.value("code").toString();
        if (method.isEmpty() || code.isEmpty()) return refused(QStringLiteral("failNext needs a method and a code"));
        standIn.failNext(method, code, command.value("message").toString());
    } else if (name == u"nextConnect") {
        const std::optional<AppleVpnStandIn::NextConnect> course = courseNamed(command.value("course").toString());
        if (!course) return refused(QStringLiteral("unknown course"));
        standIn.setNextConnect(*course, command.value("ring").toString());
    } else if (name == u"crash") {
        standIn.setCrashMarker(command.value("line").toString(QStringLiteral("core crashed")));
    } else if (name == u"drop") {
        // toInteger() would turn a missing value into 0, so the type is tested first.
        if (!command.value("raw").isDouble()) return refused(QStringLiteral("drop needs a raw stop reason"));
        standIn.drop(command.value("raw").toInteger(), command.value("src").toString(QStringLiteral("provider")),
                     command.value("error").toString());
    } else if (name == u"sysex") {
        if (!standIn.setSysexWireState(command.value("state").toString()))
            return refused(QStringLiteral("unknown system-extension state"));
    } else if (name == u"approveSysex") {
        standIn.approveSysex();
    } else if (name == u"removeProfile") {
        standIn.removeProfile();
    } else if (name != u"state") {
        return refused(QStringLiteral("unknown command"));
    }
    // Accepted commands share this reply, which shows the state after the command; "state" changes
    // nothing and only reads it.
    return reply({{"ok", true},
                  {"tunnel", standIn.tunnelState()},
                  {"profile", standIn.profileInstalled()},
                  {"sysex", standIn.sysexWireState()},
                  {"mixedPortBound", standIn.isMixedPortBound()}});
}

#include "moc_apple_vpn_control.cpp"
