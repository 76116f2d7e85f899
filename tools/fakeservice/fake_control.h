#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class FakeService;
class QLocalServer;
class QLocalSocket;

// Lets a person at `make run` push server events: a local socket (only for
// this user), one JSON object per line, each answered by one JSON line
// {"ok": …}, written before the connection closes (a client may end its
// input right after its line, as `socat` does). The event goes to the account named by "email", else to the
// account of the newest session.
//
//   {"command": "device_kicked"}
//   {"command": "force_switch_server", "server_id": 103}   (a node of the list)
//   {"command": "log_capture_set", "hours": 2, "req_id": "…"}
//   {"command": "log_upload_request", "req_id": "…"}
//
// and changes the notices (every account's):
//
//   {"command": "notice_add", "title": "…", "content": "<p>…</p>"}   (queues "notice_pushed")
//   {"command": "notice_edit", "id": 1204, "title": "…"}              (a new updated_at)
//   {"command": "notice_fail", "count": 2}                            (the next fetches fail)
//   {"command": "activity_reward", "cents": 1500}   (a granted grant and "activity_reward")
//   {"command": "upgrade_mode", "mode": "forced"}   (see FakeUpgrade::modeNamed)
//   {"command": "coupon_add", "code": "…", "minutes": 4320}   (a new available wallet coupon)
//   {"command": "invite_match_delay", "seconds": 6}  (the address match answers late)
class FakeControl : public QObject {
    Q_OBJECT

public:
    explicit FakeControl(FakeService& service, QObject* parent = nullptr);
    ~FakeControl() override;

    // Listens at `path` (a stale socket file there is replaced); false when it cannot.
    bool listen(const QString& path);
    QString errorString() const;

    // Runs one command line and answers the reply object as JSON text.
    QByteArray run(const QByteArray& line);

signals:
    // A command line of a connection was run (the service's state may have changed).
    void commandRun();

private:
    void onConnection();
    // Answers the complete lines; once the client ended its input, the
    // rest too, and then closes.
    void onReadable(QLocalSocket* socket, bool inputEnded);

    FakeService& m_service;
    QLocalServer* m_server;
    int m_nextRequest = 1;
};
