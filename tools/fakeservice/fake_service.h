#pragma once

#include "fake_accounts.h"
#include "fake_activities.h"
#include "fake_answer.h"
#include "fake_cdn.h"
#include "fake_config.h"
#include "fake_debug_logs.h"
#include "fake_endpoint.h"
#include "fake_envelope.h"
#include "fake_events.h"
#include "fake_fund_logs.h"
#include "fake_giftcards.h"
#include "fake_invite_binding.h"
#include "fake_invites.h"
#include "fake_nodes.h"
#include "fake_notice_board.h"
#include "fake_reachability.h"
#include "fake_request.h"
#include "fake_shop.h"
#include "fake_ticket_desk.h"
#include "fake_upgrade.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class TestCertificates;

// The local stand-in for the service's servers. Each endpoint has an address
// of its own in 127.0.0.0/8 and a kind (plain, TLS, untrusted TLS, hanging,
// resetting, closed). Every request is logged; a test scripts the answer of
// any path (status, body, error code, "errors", "data", "terminal") or of a
// whole endpoint. It makes its own test CA and keys at start and writes the
// override file that points the client at it. Every answer, its own and a
// script's, is put in the language the request's Accept-Language names
// (FakeAnswer::speak).
class FakeService : public QObject {
    Q_OBJECT
public:
    explicit FakeService(QObject* parent = nullptr);
    ~FakeService() override;

    // A new endpoint listening on `address`; nullptr when it cannot listen.
    FakeEndpoint* addEndpoint(FakeEndpoint::Kind kind, const QHostAddress& address, quint16 port = 0);

    // `path` answers with `answer` for the next `times` requests (every
    // request when negative); later scripts for the same path wait their turn.
    void setAnswer(const QString& path, FakeAnswer answer, int times = -1);
    void clearAnswers();

    const QList<FakeRequest>& requests() const { return m_requests; }
    QList<FakeRequest> requestsTo(const QString& path) const;
    // The opened bodies of the signed connection reports
    // ("/api/v1/app/device/connection"), in the order they arrived.
    QList<FakeJson> connectionReports() const;
    // The opened bodies of the signed CDN reports ("/api/v1/app/cdn/report"),
    // in the order they arrived.
    QList<FakeJson> cdnReports() const;
    void clearRequests() { m_requests.clear(); }

    const TestCertificates& certificates() const { return *m_certificates; }
    // The test keys: Ed25519 handshake signing key (id "sig_s1") and rescue
    // signing key, raw 32 bytes each, and the 32-byte rescue AES key.
    const QByteArray& handshakeSigningPrivateKey() const { return m_handshakePrivate; }
    const QByteArray& handshakeSigningPublicKey() const { return m_handshakePublic; }
    const QByteArray& rescueSigningPrivateKey() const { return m_rescuePrivate; }
    const QByteArray& rescueSigningPublicKey() const { return m_rescuePublic; }
    const QByteArray& rescueKey() const { return m_rescueKey; }

    // The client's override document pointing every outside address at this
    // service: `https` serves the edge hosts and the https URLs, `http` the
    // plain ones; the DNS and time servers are the fixtures below, on the
    // plain endpoint's address.
    FakeJson overrideDocument(const FakeEndpoint& https, const FakeEndpoint& http);
    bool writeOverrideFile(const QString& path, const FakeEndpoint& https, const FakeEndpoint& http);

    // The service's half of the envelope and its switches.
    FakeEnvelope& envelope() { return *m_envelope; }
    // The accounts, sign-ins and sessions.
    FakeAccounts& accounts() { return *m_accounts; }
    // The configuration side: bundle, site, core configurations, rule sets.
    FakeConfig& config() { return m_config; }

    // The DNS and time servers the override document names, made on first
    // use on `address`; nullptr when they cannot listen there.
    FakeDnsServer* dnsServer(const QHostAddress& address);
    FakeNtpServer* ntpServer(const QHostAddress& address);
    // The node lists and the test seal key of the stand-in core.
    FakeNodes& nodes() { return *m_nodes; }
    // The event stream per account.
    FakeEvents& events() { return *m_events; }
    // The debug-log uploads and failure reports.
    FakeDebugLogs& debugLogs() { return *m_debugLogs; }
    // The CDN providers and reports.
    FakeCdn& cdn() { return m_cdn; }
    // The plan catalogue and the accounts' shop state (coupon wallets).
    FakeShop& shop() { return *m_shop; }
    // The gift-card codes and their redemption.
    FakeGiftcards& giftcards() { return *m_giftcards; }
    // The operator's notices and their switches.
    FakeNoticeBoard& noticeBoard() { return *m_notices; }
    FakeTicketDesk& ticketDesk() { return *m_ticketDesk; }
    // The activity centre and the daily check-in.
    FakeActivities& activities() { return *m_activities; }
    FakeInvites& invites() { return *m_invites; }
    FakeFundLogs& fundLogs() { return *m_fundLogs; }
    // The update check.
    FakeUpgrade& upgrade() { return m_upgrade; }
    // The late invite bind and the address match.
    FakeInviteBinding& inviteBinding() { return *m_inviteBinding; }

    // The port the override names for the CDN ping (the plain endpoint's
    // port while none is set).
    void setCdnPingPort(quint16 port) { m_cdnPingPort = port; }

    // The address the public-address echo ("/ip") answers.
    void setPublicAddress(const QString& address) { m_publicAddress = address; }

    // Used by the endpoints; the envelope notes in `request` what it opened.
    FakeAnswer answerFor(FakeRequest& request);
    void record(const FakeRequest& request);

signals:
    void requestReceived(const FakeRequest& request);

private:
    struct Script {
        FakeAnswer answer;
        int remaining;
    };

    std::optional<FakeAnswer> scriptedAnswer(const FakeRequest& request);
    // The answer of a path the service knows, before it is put in the request's language.
    FakeAnswer builtInAnswerFor(const FakeRequest& opened);
    QList<FakeJson> signedBodies(const QString& path) const;

    std::unique_ptr<TestCertificates> m_certificates;
    std::unique_ptr<FakeEnvelope> m_envelope;
    std::unique_ptr<FakeAccounts> m_accounts = std::make_unique<FakeAccounts>();
    FakeConfig m_config;
    FakeCdn m_cdn;
    std::unique_ptr<FakeNodes> m_nodes = std::make_unique<FakeNodes>();
    std::unique_ptr<FakeEvents> m_events = std::make_unique<FakeEvents>(*m_accounts);
    std::unique_ptr<FakeDebugLogs> m_debugLogs = std::make_unique<FakeDebugLogs>(*m_accounts);
    std::unique_ptr<FakeShop> m_shop = std::make_unique<FakeShop>(*m_accounts);
    std::unique_ptr<FakeGiftcards> m_giftcards = std::make_unique<FakeGiftcards>(*m_accounts, *m_shop);
    std::unique_ptr<FakeNoticeBoard> m_notices = std::make_unique<FakeNoticeBoard>(*m_accounts, *m_events);
    std::unique_ptr<FakeTicketDesk> m_ticketDesk = std::make_unique<FakeTicketDesk>(*m_accounts);
    std::unique_ptr<FakeActivities> m_activities = std::make_unique<FakeActivities>(*m_accounts, *m_events);
    std::unique_ptr<FakeInvites> m_invites = std::make_unique<FakeInvites>(*m_accounts);
    std::unique_ptr<FakeFundLogs> m_fundLogs = std::make_unique<FakeFundLogs>(*m_accounts, *m_nodes);
    FakeUpgrade m_upgrade;
    std::unique_ptr<FakeInviteBinding> m_inviteBinding = std::make_unique<FakeInviteBinding>(*m_accounts);
    QString m_publicAddress = QStringLiteral("203.0.113.7");
    quint16 m_cdnPingPort = 0;
    std::vector<std::unique_ptr<FakeEndpoint>> m_endpoints;
    QHash<QString, QList<Script>> m_scripts;
    QList<FakeRequest> m_requests;
    QByteArray m_handshakePrivate;
    QByteArray m_handshakePublic;
    QByteArray m_rescuePrivate;
    QByteArray m_rescuePublic;
    QByteArray m_rescueKey;
    std::unique_ptr<FakeDnsServer> m_dnsServer;
    std::unique_ptr<FakeNtpServer> m_ntpServer;
};
