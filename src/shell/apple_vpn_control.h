#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class AppleVpnStandIn;
class QLocalServer;
class QLocalSocket;

// Lets a test or a developer script the simulated tunnel side of a running
// shell: a local socket (only for this user) at a path given at start-up,
// one JSON object per line, each answered by one JSON line {"ok": …}.
//
//   {"command": "failNext", "method": "tun.start", "code": "tun_sysex_approval", "message": "…"}
//   {"command": "nextConnect", "course": "normal" | "neverConnect" | "reassert" |
//        "replayThenConnect" | "replayThenSettle" | "invalid", "ring": "…"}
//   {"command": "crash", "line": "…"}
//   {"command": "drop", "raw": 15, "src": "provider", "error": "…"}
//   {"command": "sysex", "state": "<wire state>"}     {"command": "approveSysex"}
//   {"command": "removeProfile"}                       {"command": "state"}
class AppleVpnControl : public QObject {
    Q_OBJECT

public:
    AppleVpnControl(AppleVpnStandIn& standIn, QObject* parent = nullptr);
    ~AppleVpnControl() override;

    // Listens at `path` (a stale socket file there is replaced); false when it cannot.
    bool listen(const QString& path);
    QString errorString() const;

    // Runs one command line and answers the reply object as JSON text.
    QByteArray run(const QByteArray& line);

private:
    void onConnection();
    void onReadable(QLocalSocket* socket);

    QPointer<AppleVpnStandIn> m_standIn;
    QLocalServer* m_server;
};
