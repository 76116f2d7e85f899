#pragma once

// The reachability fixtures of the fake service: the hello answer, DNS-over-
// HTTPS answers, a plain DNS server and a time server on UDP, each with the
// faults a client must survive.

#include "fake_answer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QUdpSocket;

// The path of the unsealed hello probe and its answer, {"hello": true}.
extern const char kFakeHelloPath[];
FakeAnswer fakeHelloAnswer();

// One record of a DNS-over-HTTPS JSON answer; no TTL leaves the member out.
struct FakeDohRecord {
    QString data;
    std::optional<int> ttl = 300;
    int type = 1;
};
// {"Status": 0, "Answer": [{"name", "type", "TTL", "data"}, …]} for `records`.
FakeAnswer fakeDohAnswer(const QList<FakeDohRecord>& records, int status = 200);
// The answer the fake's own DNS-over-HTTPS paths ("/dns-query", "/resolve")
// give without a script: no records. None for other paths.
std::optional<FakeAnswer> builtInDohAnswer(const QString& path);

// A plain DNS server on UDP. Each query gets the scripted replies in order
// (none at all: silence); the addresses are answered as A records whose
// name is a compression pointer to the question.
class FakeDnsServer : public QObject {
    Q_OBJECT
public:
    enum class Reply {
        answer,         // the A records
        noAnswers,      // ANCOUNT 0, "no such name"
        cnameThenA,     // a CNAME record, then the A records under the alias's full name
        wrongId,        // the A records under another ID
        shortReply,     // the first 11 bytes of the answer
        notAnAnswer,    // the A records without the answer bit
        fromOtherPort,  // the A records, sent from another port
    };

    // Listens on address:port (0 picks a port).
    explicit FakeDnsServer(const QHostAddress& address, quint16 port = 0);
    ~FakeDnsServer() override;

    bool isListening() const;
    QHostAddress address() const { return m_address; }
    quint16 port() const;

    void setAddresses(QStringList ips, quint32 ttl = 300);
    void setReplies(QList<Reply> replies) { m_replies = std::move(replies); }

    int queryCount() const { return static_cast<int>(m_queries.size()); }
    const QList<QByteArray>& queries() const { return m_queries; }
    // The question names of the queries, as dotted texts.
    QStringList queriedNames() const;

private:
    void readPending();
    QByteArray reply(const QByteArray& query, Reply kind) const;

    QHostAddress m_address;
    std::unique_ptr<QUdpSocket> m_socket;
    std::unique_ptr<QUdpSocket> m_otherSocket;
    QStringList m_ips;
    quint32 m_ttl = 300;
    QList<Reply> m_replies{Reply::answer};
    QList<QByteArray> m_queries;
};

// A time server on UDP answering client-mode requests with its clock plus a
// chosen skew. Each request gets the scripted replies in order (none:
// silence).
class FakeNtpServer : public QObject {
    Q_OBJECT
public:
    enum class Reply {
        valid,           // mode 4, stratum 2, the request's transmit as originate
        clientMode,      // mode 3
        stratumZero,     // a "kiss of death"
        stratumSixteen,  // unsynchronised stratum
        leapAlarm,       // leap indicator 3
        wrongOriginate,  // an originate time stamp of another request
        zeroTransmit,    // transmit time stamp 0
        fromOtherPort,   // valid, sent from another port
    };

    explicit FakeNtpServer(const QHostAddress& address, quint16 port = 0);
    ~FakeNtpServer() override;

    bool isListening() const;
    QHostAddress address() const { return m_address; }
    quint16 port() const;

    // The server's idea of now, before the skew; the system clock by default.
    void setClock(std::function<qint64()> epochMicros) { m_clock = std::move(epochMicros); }
    // True time minus the client's clock, as the client should measure it.
    void setSkew(std::chrono::milliseconds skew) { m_skew = skew; }
    void setReplies(QList<Reply> replies) { m_replies = std::move(replies); }
    // While held, requests wait; release() answers them with the clock of that moment.
    void setHeld(bool held) { m_held = held; }
    void release();

    int requestCount() const { return m_requests; }

private:
    struct Pending {
        QByteArray request;
        QHostAddress sender;
        quint16 port = 0;
    };

    void readPending();
    void answer(const Pending& pending);
    QByteArray reply(const QByteArray& request, Reply kind) const;

    QHostAddress m_address;
    std::unique_ptr<QUdpSocket> m_socket;
    std::unique_ptr<QUdpSocket> m_otherSocket;
    std::function<qint64()> m_clock;
    std::chrono::milliseconds m_skew{0};
    QList<Reply> m_replies{Reply::valid};
    bool m_held = false;
    QList<Pending> m_pending;
    int m_requests = 0;
};
