/*
 * Drives SessionService over the account stack with a fake service and a clock the tests move by
 * hand. The tests load tokens, let the secret store stall, log out, and have the service end
 * sessions. A task is either driven to its end or held in a TaskProbe while the test advances time
 * and pumps events. Route changes need nextFrames() before they can be seen, and results are read
 * from log lines, navigator calls, storage and the requests the service received.
 */
#include "account/session_service.h"
#include "account/per_user_service.h"
#include "account_stack.h"
#include "core/encrypted_store.h"
#include "support/deep_link_service_interface.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kUserInfo = QString::fromLatin1(UserApi::kInfoPath);
const QString kDeviceLogout = QString::fromLatin1(AccountDevicesApi::kLogoutPath);

// Notes the order in which the session clear resets the services.
class RecordingReset final : public PerUserService {
public:
    RecordingReset(QString name, QStringList* order) : m_name(std::move(name)), m_order(order) {}
    void reset() override { m_order->append(m_name); }

private:
    QString m_name;
    // Borrowed from the test, which has to keep the list alive for as long as reset() can be
    // called.
    QStringList* m_order;
};

// Counts the calls that forget a pending code. There is no stored code, and the subscription is an
// empty connection, so a listener passed to it is not called.
class RecordingDeepLinks final : public DeepLinkServiceInterface {
public:
    void forgetPendingInviteCode() override { ++forgets; }
    std::optional<QString> storedInviteCode() const override { return std::nullopt; }
    QMetaObject::Connection subscribePendingInviteCode(QObject*,
                                                       std::function<void(const std::optional<QString>&)>) override {
        return {};
    }
    QCoro::Task<> bindPendingInvite() override { co_return; }
    int forgets = 0;
};

// A connection whose stop fails.
class FailingVpn final : public VpnConnectionInterface {
public:
    // Reports a tunnel that is being set up, so the session clear has one to stop.
    VpnStatus status() const override { return VpnStatus::connecting; }
    QCoro::Task<> disconnectTunnel() override {
        ++attempts;
        throw std::runtime_error("tunnel provider did not answer");
        // Not reached, but it makes the function a coroutine. Without it the exception would leave
        // the call itself instead of being kept in the task and thrown when the task is awaited.
        co_return;
    }
    int attempts = 0;
};

class SessionServiceTest : public ::testing::Test {
protected:
    SessionService& session() { return *m_stack.session; }
    FakeService& service() { return m_stack.envelope.service; }
    LocalStorage& storage() { return *m_stack.storage; }
    // Covers the log since the test began, so a test with several clears looks at the last line or
    // at those added after a remembered count.
    QStringList clearedLines() { return m_stack.logLinesContaining("session cleared: "); }
    std::optional<QString> storedToken() { return m_stack.envelope.stored(SecureStore::kAuthToken); }
    // Refreshes the user data and lets every answer come back.
    void refreshUser() {
        // The result of the refresh is not looked at, because the tests also call this when the
        // service refuses the requests.
        TaskProbe<bool> refresh(m_stack.user->refresh(true));
        m_stack.envelope.pumpUntil([&refresh] { return refresh.isDone(); });
    }
    // A session service of its own over a secret store that stalls until endStall().
    std::unique_ptr<SessionService> stalledSession() {
        // The store gets its directory from a function that reads a shared string. While that
        // string is empty the store cannot answer; once endStall() fills it, the same store object
        // works.
        LegacyMigrationSettings migration;
        migration.freshInstall = true;
        std::shared_ptr<QString> directory = m_stallDirectory;
        m_stalling =
            std::make_unique<SecureStore>(EncryptedStore::create([directory] { return *directory; }, migration));
        // The store stays with the fixture, which outlives the session returned here. A second
        // call replaces that store, so work with an earlier session has to be finished before
        // then.
        return std::make_unique<SessionService>(m_stack.authRepository, *m_stalling);
    }
    // This is the directory of the stack's own secret store, so a token written through that one
    // is found here after the stall.
    void endStall() { *m_stallDirectory = m_stack.envelope.support.path(); }

    AccountStack m_stack;
    std::shared_ptr<QString> m_stallDirectory = std::make_shared<QString>();
    std::unique_ptr<SecureStore> m_stalling;
};

TEST_F(SessionServiceTest, TheStoredTokenStartsTheSessionAndAnEmptyOneDoesNot) {
    EXPECT_FALSE(session().loggedIn()) << "nothing stored at the start";
    // A first load has already been started and has ended by the time the test gets the stack.
    ASSERT_TRUE(session().tokenLoad());
    EXPECT_TRUE(session().tokenLoad()->isDone());

    // An empty token that is stored counts like no token: the load succeeds and the session stays
    // signed out.
    m_stack.drive(writeAuthToken(*m_stack.envelope.secureStore, QString()));
    m_stack.drive(session().loadToken());
    EXPECT_FALSE(session().loggedIn());
    EXPECT_EQ(session().sessionToken(), "");

    m_stack.drive(writeAuthToken(*m_stack.envelope.secureStore, "sess_stored"));
    m_stack.drive(session().loadToken());
    EXPECT_TRUE(session().loggedIn());
    EXPECT_EQ(session().sessionToken(), "sess_stored");
    // The lines for a failed load, a failed persist and a recovery each contain these words, so
    // neither load took one of those paths.
    EXPECT_TRUE(m_stack.logLinesContaining("auth token").isEmpty());
}

TEST_F(SessionServiceTest, AStalledStoreIsReadAgainUntilItAnswers) {
    m_stack.drive(writeAuthToken(*m_stack.envelope.secureStore, "sess_stalled"));
    std::unique_ptr<SessionService> stalled = stalledSession();
    // The load fails without throwing and leaves a recovery waiting, with attempts 10 s and 40 s
    // after this failure.
    m_stack.drive(stalled->loadToken());
    EXPECT_FALSE(stalled->loggedIn());
    const QStringList failed = m_stack.logLinesContaining("auth token load failed, treating as logged out");
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.first().startsWith("[E]"));

    m_stack.envelope.time->advance(10s);  // the first attempt finds the store still stalled
    // The condition is never true, so the pump runs for its full 50 ms. That gives a wrong
    // recovery the chance to show itself.
    m_stack.envelope.pumpUntil([] { return false; }, 50ms);
    EXPECT_FALSE(stalled->loggedIn());
    endStall();
    // 10 s + 29 s is 39 s after the failure. The store answers by now, but the second attempt is
    // not due until 30 s after the first, so the session is still signed out.
    m_stack.envelope.time->advance(29s);
    m_stack.envelope.pumpUntil([] { return false; }, 50ms);
    EXPECT_FALSE(stalled->loggedIn());
    m_stack.envelope.time->advance(1s);  // 40 s after the failure
    m_stack.envelope.pumpUntil([&stalled] { return stalled->loggedIn(); });
    EXPECT_TRUE(stalled->loggedIn());
    EXPECT_EQ(stalled->sessionToken(), "sess_stalled");
    EXPECT_EQ(m_stack.logLinesContaining("auth token recovered after storage stall").size(), 1);
    // The recovered session also asks for the user data, which a start without a token had no
    // reason to load.
    m_stack.envelope.pumpUntil([this] { return service().requestsTo(kUserInfo).size() == 1; });
    EXPECT_EQ(service().requestsTo(kUserInfo).size(), 1) << "the user data is refreshed";
}

TEST_F(SessionServiceTest, ARecoveryNeverTouchesASessionThatBeganOrEndedMeanwhile) {
    m_stack.drive(writeAuthToken(*m_stack.envelope.secureStore, "sess_old"));

    // A sign-in within 10 s: the recovery stops at its first step.
    std::unique_ptr<SessionService> signedIn = stalledSession();
    m_stack.drive(signedIn->loadToken());
    AuthResult fresh;
    fresh.authData = QStringLiteral("sess_new");
    fresh.token = QStringLiteral("second");
    // A probe instead of drive(), so the fields can be checked before events are pumped and the
    // task goes on.
    TaskProbe<void> applying(signedIn->applySignIn(fresh));
    EXPECT_TRUE(signedIn->loggedIn()) << "the fields are set before anything is awaited";
    EXPECT_EQ(signedIn->sessionToken(), "sess_new");
    m_stack.envelope.pumpUntil([&applying] { return applying.isDone(); });
    // The store is still stalled, so the token cannot be saved. That is logged and not thrown, and
    // the sign-in holds in memory.
    EXPECT_NO_THROW(applying.result());
    EXPECT_EQ(m_stack.logLinesContaining("auth token persist failed (session-only login)").size(), 1);
    EXPECT_TRUE(signedIn->loggedIn()) << "signed in for this run only";
    endStall();
    // 200 s is well past both attempts at 10 s and 40 s, and the store now answers with sess_old.
    // A recovery still running would replace sess_new with it.
    m_stack.envelope.time->advance(200s);
    m_stack.envelope.pumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(signedIn->sessionToken(), "sess_new");

    // A logout during the wait stops it, though the store answers later.
    *m_stallDirectory = QString();
    std::unique_ptr<SessionService> loggedOut = stalledSession();
    m_stack.drive(loggedOut->loadToken());
    m_stack.drive(loggedOut->logout());
    endStall();
    m_stack.envelope.time->advance(200s);
    m_stack.envelope.pumpUntil([] { return false; }, 50ms);
    // The delete failed during the stall, so sess_old was left in the store. Signing in with it
    // now would undo the logout, hence the recovery has to stop even though a token can be read.
    EXPECT_FALSE(loggedOut->loggedIn());
    EXPECT_EQ(loggedOut->sessionToken(), "");
    EXPECT_TRUE(m_stack.logLinesContaining("auth token recovered").isEmpty());
    EXPECT_EQ(m_stack.logLinesContaining("logout: token delete failed (continuing)").size(), 1);
}

TEST_F(SessionServiceTest, LogoutWhileTheServiceIsUnreachableWaitsThreeSecondsAndClearsEverything) {
    const QString token = m_stack.signIn();
    refreshUser();
    // The user data must be loaded here, or its absence after the logout would prove nothing.
    ASSERT_TRUE(m_stack.user->userInfo());
    using Type = LocalStorage::ValueType;
    // One stored value and its fate: with kept set it must read back unchanged after the logout,
    // otherwise it must read as null.
    struct Key {
        const char* key;
        WireJson value;
        Type type;
        bool kept;
    };
    // The first 13 entries belong to the account and go with the session. The last four, among
    // them the last email and the device nicknames, stay.
    const Key keys[] = {
        {"selected_server_id", 17, Type::integer, false},
        {"server.deferred_select_id", 4, Type::integer, false},
        {"tickets_seen", WireJson{{"12", 1741350309}}, Type::map, false},
        {"activity.new_user_coupon_prompted", true, Type::boolean, false},
        {"coupon.announced_codes", WireJson::array({"WELCOME"}), Type::list, false},
        {"order_checkout_cache", WireJson{{"plan_id", 3}}, Type::map, false},
        {"invite.ip_match_code", "MATCH1", Type::text, false},
        {"invite.match_attempted", true, Type::boolean, false},
        {"deep_link.invite_code", "INV42", Type::text, false},
        {"partner.force_direct", true, Type::boolean, false},
        {"cdn.optimized_nodes", WireJson{{"JP", {{"country", "JP"}, {"tested_at", 1741350000000}}}}, Type::map, false},
        {"activity.celebrated_grant_id", 512, Type::integer, false},
        {"activity.celebrated_grant_id.set", true, Type::boolean, false},
        {"cdn.good_ips", WireJson{{"JP", {{"gcore|v4", {"104.16.0.7"}}}}}, Type::map, true},
        {"notices_read", WireJson{{"7", true}}, Type::map, true},
        {"last_email", "nora@veskvpn.example", Type::text, true},
        {"device.nicknames", R"({"dev-1":"Desk"})", Type::text, true},
    };
    for (const Key& key : keys) storage().write(key.key, key.value);
    // Kept out of the table because it fits neither case: after the logout it reads 0, not null
    // and not 812.
    storage().write("event.since_id", 812);
    m_stack.drive(
        m_stack.envelope.secureStore->write(SecureStore::kSavedCredentials, R"([{"email":"a","password":"b"}])"));

    QStringList resets;
    // Registered in a different order from the one expected below, so the check shows that the
    // clear follows its own order and not that of registration.
    const char* const registeredResets[] = {"OrderPaymentWatcher", "ServerListController", "EventPoller"};
    // Three services share one interface, so each is registered under its name, and that name is
    // needed again to remove it.
    for (const char* name : registeredResets)
        ServiceRegistry::instance().put<PerUserService>(std::make_shared<RecordingReset>(name, &resets), name);
    Registered<DeepLinkServiceInterface, RecordingDeepLinks> deepLinks;
    Registered<VpnConnectionInterface, RecordingVpn> vpn;
    vpn->current = VpnStatus::connected;

    // This endpoint does not answer, so the device logout can end just by its timeout.
    FakeEndpoint* unreachable = service().addEndpoint(FakeEndpoint::Kind::hang, QHostAddress::LocalHost);
    ASSERT_TRUE(unreachable);
    m_stack.envelope.api->setBaseUrl(unreachable->url());

    TaskProbe<void> logout(session().logout());
    // Read before events are pumped: the user is signed out straight away, while the token is held
    // back for the request to the service.
    EXPECT_FALSE(session().loggedIn()) << "signed out at once";
    EXPECT_EQ(session().sessionToken(), token) << "the device logout still carries the token";
    // Lets the logout get as far as its wait before time moves.
    m_stack.envelope.pumpUntil([] { return false; }, 100ms);
    // At 2999 ms the logout is still waiting, and the one millisecond added below makes the 3000
    // ms named in the log line.
    m_stack.envelope.time->advance(2999ms);
    m_stack.envelope.pumpUntil([] { return false; }, 50ms);
    EXPECT_FALSE(logout.isDone());
    m_stack.envelope.time->advance(1ms);
    m_stack.envelope.pumpUntil([&logout] { return logout.isDone(); });
    ASSERT_TRUE(logout.isDone());
    EXPECT_NO_THROW(logout.result());
    EXPECT_EQ(m_stack.logLinesContaining("server-side device logout failed: "),
              QStringList{"[W] server-side device logout failed: TimeoutException after 3000 ms"});

    EXPECT_TRUE(m_stack.navigator.calls.isEmpty()) << "the route changes after the current frame";
    m_stack.nextFrames();
    EXPECT_EQ(m_stack.navigator.calls, QStringList{"replaceAll /login"});

    EXPECT_EQ(session().sessionToken(), "");
    EXPECT_EQ(session().secondToken(), "");
    EXPECT_EQ(m_stack.telemetry.userIds.last(), "");
    EXPECT_EQ(storedToken(), std::nullopt);
    // Saved credentials sit in the same secure store as the token, so the logout has to delete by
    // key and not empty the store.
    EXPECT_TRUE(m_stack.envelope.stored(SecureStore::kSavedCredentials)) << "saved credentials survive";
    EXPECT_FALSE(m_stack.user->userInfo());
    EXPECT_EQ(resets, (QStringList{"ServerListController", "EventPoller", "OrderPaymentWatcher"}));
    EXPECT_EQ(deepLinks->forgets, 1);
    EXPECT_GE(vpn->disconnects, 1);

    EXPECT_EQ(storage().read("event.since_id", Type::integer), WireJson(0)) << "the cursor restarts at 0";
    for (const Key& key : keys)
        EXPECT_EQ(storage().read(key.key, key.type), key.kept ? key.value : WireJson()) << key.key;

    // The registry outlives this test, so services put in by hand are taken out by hand. Their
    // recorders point at a list that ends with the test.
    for (const char* name : registeredResets) ServiceRegistry::instance().remove<PerUserService>(name);
}

TEST_F(SessionServiceTest, ClearingIsIdempotentLogsItsLineAndKeepsTheSecondToken) {
    m_stack.signIn();
    const QString second = session().secondToken();
    ASSERT_FALSE(second.isEmpty());
    m_stack.drive(
        session().clearSession(QStringLiteral("APP_AUTH_INVALID_TOKEN"), QStringLiteral("/api/v1/app/user/info")));
    // The second call finds no session, so it adds neither a log line nor a route change.
    m_stack.drive(
        session().clearSession(QStringLiteral("APP_AUTH_INVALID_TOKEN"), QStringLiteral("/api/v1/app/user/info")));
    m_stack.nextFrames();
    EXPECT_EQ(clearedLines(),
              QStringList{"[W] session cleared: reason=APP_AUTH_INVALID_TOKEN path=/api/v1/app/user/info"});
    EXPECT_EQ(m_stack.navigator.calls, QStringList{"replaceAll /login"});
    EXPECT_FALSE(session().loggedIn());
    EXPECT_EQ(session().sessionToken(), "");
    EXPECT_EQ(session().secondToken(), second) << "only a logout or a new sign-in empties it";
    // The stored token may go a little after the clear has returned, so its removal is waited for.
    m_stack.envelope.pumpUntil([this] { return !storedToken(); });
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_TRUE(service().requestsTo(kDeviceLogout).isEmpty()) << "a clear does not tell the service";
    // The one entry comes from the sign-in. A logout would have added an empty user.
    EXPECT_EQ(m_stack.telemetry.userIds.size(), 1) << "nor reset the telemetry user";

    // Without reason and path, as the unauthorised callback calls it; held: no route change.
    m_stack.signIn();
    session().setHoldLoginRedirect(true);
    m_stack.drive(session().clearSession());
    m_stack.nextFrames();
    // Without arguments the line falls back to http_401 as the reason and null as the path.
    EXPECT_EQ(clearedLines().last(), "[W] session cleared: reason=http_401 path=null");
    // The one call is from the first clear. The held redirect added none, though the session did
    // end.
    EXPECT_EQ(m_stack.navigator.calls.size(), 1);
    EXPECT_FALSE(session().loggedIn());
}

TEST_F(SessionServiceTest, ATunnelThatFailsToStopIsLoggedAndTheClearGoesOn) {
    m_stack.signIn();
    refreshUser();
    Registered<VpnConnectionInterface, FailingVpn> vpn;
    m_stack.drive(session().clearSession(QStringLiteral("APP_DEV_STATUS_BANNED"), QStringLiteral("/x")));
    m_stack.nextFrames();
    // One attempt: a stop that fails is not tried again.
    EXPECT_EQ(vpn->attempts, 1);
    EXPECT_EQ(m_stack.logLinesContaining("tunnel teardown on session clear failed: "),
              QStringList{"[W] tunnel teardown on session clear failed: tunnel provider did not answer"});
    EXPECT_FALSE(m_stack.user->userInfo()) << "the resets after it still ran";
    EXPECT_EQ(m_stack.navigator.calls, QStringList{"replaceAll /login"});
}

TEST_F(SessionServiceTest, SessionEndingCodesClearTheSessionOnceAndANonTerminalOneDoesNot) {
    Registered<VpnConnectionInterface, RecordingVpn> vpn;
    const char* const codes[] = {"APP_AUTH_MISSING_TOKEN",   "APP_AUTH_INVALID_TOKEN", "APP_AUTH_DEVICE_MISMATCH",
                                 "APP_AUTH_SCOPE_FORBIDDEN", "APP_AUTH_USER_BANNED",   "APP_DEV_STATUS_KICKED",
                                 "APP_DEV_STATUS_BANNED"};
    // The navigator keeps its calls across the loop, so the expected number grows by one with each
    // code.
    int navigations = 0;
    for (const char* code : codes) {
        SCOPED_TRACE(code);
        const QString token = m_stack.signIn();
        // The clear of the previous round stopped the tunnel, so it is set to connected again and
        // its counter starts over.
        vpn->current = VpnStatus::connected;
        vpn->disconnects = 0;
        const qsizetype before = clearedLines().size();
        service().accounts().endSession(token, QString::fromLatin1(code));
        refreshUser();  // three requests, each refused
        m_stack.nextFrames();
        const QStringList cleared = clearedLines().mid(before);
        // Three requests are refused with the same code, yet the first refusal ends the session
        // and the others find nothing left to clear.
        ASSERT_EQ(cleared.size(), 1);
        // The path is compared up to the user prefix, so it does not matter which of the refused
        // requests is named.
        EXPECT_TRUE(cleared.first().startsWith("[W] session cleared: reason=" + QString::fromLatin1(code) +
                                               " path=/api/v1/app/user/"))
            << cleared.first().toStdString();
        EXPECT_FALSE(session().loggedIn());
        EXPECT_EQ(m_stack.navigator.calls.size(), ++navigations);
        EXPECT_GE(vpn->disconnects, 1) << "the clear stops the tunnel";
    }

    const QString token = m_stack.signIn();
    refreshUser();  // loaded once, so the failing refresh below is not retried
    // The same code ended the session in the loop above. Here the last argument marks the refusal
    // as not terminal, so the mark decides and not the code alone.
    service().accounts().endSession(token, QStringLiteral("APP_AUTH_INVALID_TOKEN"), false);
    const qsizetype before = clearedLines().size();
    refreshUser();
    m_stack.nextFrames();
    EXPECT_EQ(clearedLines().size(), before);
    EXPECT_TRUE(session().loggedIn());
    EXPECT_EQ(session().sessionToken(), token);
}

TEST_F(SessionServiceTest, ASignInWorksOnAfterAClearAndATokenDeviceLogoutEndsTheServersSession) {
    const QString first = m_stack.signIn();
    m_stack.drive(session().logout());
    EXPECT_FALSE(service().accounts().isSessionActive(first)) << "the device logout reached the service";
    ASSERT_EQ(service().requestsTo(kDeviceLogout).size(), 1);
    // The header carries the bare token, without a scheme in front.
    EXPECT_EQ(service().requestsTo(kDeviceLogout).first().header("Authorization"), first.toUtf8());
    // The route change of the logout runs here, before the next sign-in.
    m_stack.nextFrames();

    const QString second = m_stack.signIn();
    // A new sign-in gets a token of its own; the ended one is not handed out again.
    EXPECT_NE(second, first);
    EXPECT_TRUE(session().loggedIn());
    refreshUser();
    EXPECT_TRUE(m_stack.user->userInfo()) << "the new session loads its user again";
}

TEST_F(SessionServiceTest, TheTokenNeverReachesALogLineOrAFileInTheClear) {
    const QString token = m_stack.signIn();
    const QString second = session().secondToken();
    refreshUser();
    // The first session is ended by the service and the second by a logout that cannot reach it,
    // so the log holds lines from both ways out.
    service().accounts().endSession(token, QStringLiteral("APP_DEV_STATUS_KICKED"));
    refreshUser();
    const QString next = m_stack.signIn();
    m_stack.envelope.api->setBaseUrl(service().addEndpoint(FakeEndpoint::Kind::closed, QHostAddress::LocalHost)->url());
    m_stack.drive(session().logout());
    m_stack.nextFrames();

    const QString lines = m_stack.logLines().join(u'\n');
    // An empty log would pass the search below without showing anything.
    ASSERT_FALSE(lines.isEmpty());
    // Looks for three tokens and the password, both in the log and in the files the stack has
    // written.
    for (const QString& secret : {token, second, next, QStringLiteral("correct horse 7")}) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_FALSE(lines.contains(secret));
        EXPECT_EQ(m_stack.filesContaining(secret), QStringList());
    }
}

}  // namespace
