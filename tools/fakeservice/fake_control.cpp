/*
 * Takes commands as lines of JSON from a local socket and applies them to a running FakeService. A
 * new connection is wired to onReadable, which cuts the input into lines, hands each non-blank one
 * to run and writes back one reply line. In run, commands that concern no single account are tried
 * first; the others get an account and a request id. Two of those act on the activities or the
 * shop, and the rest build a payload that is pushed as an event of the command's own name. Input
 * that cannot be used is answered with "ok": false and a reason.
 */
#include "fake_control.h"

#include "fake_json_fields.h"
#include "fake_service.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace {
using FakeJsonFields::wholeNumber;

// Lines longer than this end the connection: commands are short.
constexpr qsizetype kMaxLine = 16 * 1024;

// dump without an indent gives compact text with line breaks inside strings escaped, so a reply is
// always one line and the newline that onReadable adds marks its end.
QByteArray reply(const FakeJson& object) {
    const std::string text = object.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray refusedReply(const std::string& why) {
    return reply(FakeJson{{"ok", false}, {"error", why}});
}

// A value of another type counts as absent. {"title": 5} is therefore refused as a missing title,
// while {"email": 5} falls back to the default account.
std::optional<std::string> stdTextOf(const FakeJson& command, const char* key) {
    if (!command.contains(key) || !command[key].is_string()) return std::nullopt;
    return command[key].get<std::string>();
}
}  // namespace

FakeControl::FakeControl(FakeService& service, QObject* parent)
    : QObject(parent), m_service(service), m_server(new QLocalServer(this)) {
    // The access option takes effect when the socket is created, so it has to be set before listen
    // is called.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &FakeControl::onConnection);
}

FakeControl::~FakeControl() = default;

bool FakeControl::listen(const QString& path) {
    // On Unix a process that crashed leaves its socket file behind, and listen would then fail
    // because the address is in use.
    QLocalServer::removeServer(path);
    return m_server->listen(path);
}

QString FakeControl::errorString() const {
    return m_server->errorString();
}

void FakeControl::onConnection() {
    // One signal may stand for several waiting connections, so the queue is emptied until it gives
    // null.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket, false); });
        // A client that ends its input (socat, `nc -N`) is let go once it
        // has its replies; a last line without its newline is not a command.
        connect(socket, &QLocalSocket::readChannelFinished, this, [this, socket] { onReadable(socket, true); });
        // The server owns the sockets it hands out and would keep them until its own end; this
        // frees each one as its client leaves. It is deferred because the signal can arrive while
        // onReadable is still using the socket.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Lines that came with the connection.
        if (socket->bytesAvailable() > 0) onReadable(socket, false);
    }
}

// Runs from three places: new data, the end of the input, and once from onConnection for data that
// was there before the signals were connected. Calling it with nothing to read is harmless, as
// canReadLine is true only for a line whose newline has arrived.
void FakeControl::onReadable(QLocalSocket* socket, bool inputEnded) {
    bool answered = false;
    const auto answer = [&](const QByteArray& line) {
        if (line.isEmpty()) return;
        socket->write(run(line) + "\n");
        // Emitted for refused commands too, so a listener cannot take it as proof of a change.
        emit commandRun();
        answered = true;
    };
    while (socket->canReadLine()) answer(socket->readLine(kMaxLine).trimmed());
    // What remains here has no newline yet. Up to 16384 bytes are left buffered for the next call;
    // one byte more drops the connection, so a client that never ends its line cannot grow the
    // buffer without limit.
    if (socket->bytesAvailable() > kMaxLine) {
        socket->abort();
        return;
    }
    // Each reply goes out before the connection closes: written at once,
    // and a client that ended its input is let go once it has them all.
    if (answered) socket->flush();
    // disconnectFromServer still sends what is waiting to be written, unlike abort. The state
    // check skips a socket whose client has already gone.
    if (inputEnded && socket->state() == QLocalSocket::ConnectedState) socket->disconnectFromServer();
}

QByteArray FakeControl::run(const QByteArray& line) {
    // With exceptions switched off, malformed text gives a discarded value, which is not an
    // object, so the next check refuses it together with arrays and plain numbers.
    const FakeJson command = FakeJson::parse(line.constData(), line.constData() + line.size(), nullptr, false);
    if (!command.is_object()) return refusedReply("not a JSON object");
    const std::optional<std::string> name = stdTextOf(command, "command");
    if (!name) return refusedReply("no command");
    // The offer of the next update check; the client asks once per start.
    if (*name == "invite_match_delay") {
        // A missing key gives a null value, which fails the number check below. 6 passes, while
        // 6.0 and "6" are refused.
        const FakeJson& seconds = command.contains("seconds") ? command["seconds"] : FakeJson();
        if (!seconds.is_number_unsigned() && !seconds.is_number_integer())
            return refusedReply("invite_match_delay needs whole seconds");
        m_service.inviteBinding().setMatchDelay(std::chrono::seconds(seconds.get<qint64>()));
        return reply(FakeJson{{"ok", true}});
    }
    if (*name == "upgrade_mode") {
        const std::optional<FakeUpgrade::Mode> mode =
            FakeUpgrade::modeNamed(QString::fromStdString(stdTextOf(command, "mode").value_or("")));
        if (!mode) return refusedReply("upgrade_mode needs a known mode");
        m_service.upgrade().setMode(*mode);
        return reply(FakeJson{{"ok", true}});
    }

    // The notices are everybody's: no account is named.
    if (*name == "notice_add") {
        const std::optional<std::string> title = stdTextOf(command, "title");
        if (!title) return refusedReply("notice_add needs a title");
        // A notice without content shows its title as a paragraph: "Hello" becomes "<p>Hello</p>".
        const std::string content = stdTextOf(command, "content").value_or("<p>" + *title + "</p>");
        const qint64 id = m_service.noticeBoard().add(QString::fromStdString(*title), QString::fromStdString(content));
        return reply(FakeJson{{"ok", true}, {"id", id}});
    }
    if (*name == "notice_edit") {
        const std::optional<qint64> id = wholeNumber(command, "id");
        if (!id) return refusedReply("notice_edit needs a whole id");
        const std::optional<std::string> title = stdTextOf(command, "title");
        const std::optional<std::string> content = stdTextOf(command, "content");
        // Keeps a field the command did not name (no value) apart from one it names with an empty
        // text.
        const auto qtext = [](const std::optional<std::string>& value) -> std::optional<QString> {
            return value ? std::optional<QString>(QString::fromStdString(*value)) : std::nullopt;
        };
        if (!m_service.noticeBoard().edit(*id, qtext(title), qtext(content)))
            return refusedReply("no notice has this id");
        return reply(FakeJson{{"ok", true}, {"id", *id}});
    }
    if (*name == "notice_fail") {
        const std::optional<qint64> count = wholeNumber(command, "count");
        // Zero is accepted; a missing or negative count is refused.
        if (!count || *count < 0) return refusedReply("notice_fail needs a whole count");
        m_service.noticeBoard().failNext(static_cast<int>(*count));
        return reply(FakeJson{{"ok", true}});
    }

    FakeAccounts& accounts = m_service.accounts();
    QString email;
    // A named e-mail must belong to an account. Without one, the account of the last issued token
    // is used, or the demo account while no token has been issued.
    if (const std::optional<std::string> named = stdTextOf(command, "email")) {
        email = QString::fromStdString(*named);
        if (!accounts.account(email)) return refusedReply("no account uses this e-mail");
    } else {
        const QStringList tokens = accounts.issuedTokens();
        email = tokens.isEmpty() ? accounts.demoAccount().email : accounts.accountOfToken(tokens.last()).email;
    }
    // The argument of value_or is evaluated even when "req_id" is given, so each command that gets
    // here uses up a number. From a fresh start, a coupon_add without a code takes req-1 and then
    // names its coupon NEWCOUPON2. Generated numbers stay unique but have gaps.
    const std::string requestId = stdTextOf(command, "req_id").value_or("req-" + std::to_string(m_nextRequest++));

    if (*name == "activity_reward") {
        const std::optional<qint64> cents = wholeNumber(command, "cents");
        // Only an absent "cents" gets the default of 1500; a value that is present but unusable is
        // refused rather than replaced.
        if (command.contains("cents") && (!cents || *cents <= 0))
            return refusedReply("activity_reward needs whole cents");
        const qint64 id = m_service.activities().reward(email, cents.value_or(1500));
        return reply(FakeJson{{"ok", true}, {"grant_id", id}, {"email", email.toStdString()}});
    }

    if (*name == "coupon_add") {
        const std::string code = stdTextOf(command, "code").value_or("NEWCOUPON" + std::to_string(m_nextRequest++));
        const std::optional<qint64> minutes = wholeNumber(command, "minutes");
        // The shop's own clock is the base, in seconds: the default of 4320 minutes adds 259200.
        // Unlike "cents", unusable minutes silently become the default.
        const qint64 now = m_service.shop().now();
        const FakeJson added = m_service.shop().addCoupon(email, QString::fromStdString(code),
                                                          fakeDemoText("惊喜 75 折", "Surprise 25% off"), 2, 25,
                                                          FakeJson::array(), now + minutes.value_or(3 * 24 * 60) * 60);
        return reply(FakeJson{{"ok", true}, {"code", added["code"]}, {"email", email.toStdString()}});
    }

    // Starts as an empty object, so that device_kicked, which adds nothing, sends {} and not null.
    // Its empty branch below keeps it from ending as an unknown command.
    FakeJson payload = FakeJson::object();
    if (*name == "device_kicked") {
    } else if (*name == "force_switch_server") {
        const std::optional<qint64> server = wholeNumber(command, "server_id");
        if (!server) return refusedReply("force_switch_server needs a whole server_id");
        // The client ignores a switch to a node it does not list.
        bool listed = false;
        for (const FakeNodeEntry& node : m_service.nodes().catalogue()) listed = listed || node.id == *server;
        if (!listed) return refusedReply("no node has this server_id (the node ids start at 101)");
        payload["server_id"] = *server;
    } else if (*name == "log_capture_set") {
        const std::optional<qint64> hours = wholeNumber(command, "hours");
        if (!hours) return refusedReply("log_capture_set needs whole hours");
        payload["req_id"] = requestId;
        payload["hours"] = *hours;
    } else if (*name == "log_upload_request") {
        payload["req_id"] = requestId;
    } else {
        // Reached only after the account lookup, so an unknown command with an unknown e-mail is
        // refused for the e-mail.
        return refusedReply("unknown command");
    }
    // The command's name becomes the event's name unchanged, so renaming a command here also
    // renames what the client receives.
    const qint64 id = m_service.events().push(email, QString::fromStdString(*name), std::move(payload));
    return reply(FakeJson{{"ok", true}, {"id", id}, {"email", email.toStdString()}});
}

#include "moc_fake_control.cpp"
