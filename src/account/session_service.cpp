/*
 * Starts, recovers and ends the signed-in session, keeping the tokens and the logged-in flag in
 * memory and the session token in the secure store. A stored token is loaded at start, with
 * delayed retries if the store stalls; the requests that return an auth result pass it to
 * applySignIn; logout and clearSession both end in clearSessionData. The service may be destroyed
 * while a coroutine is suspended, so each one holds a QPointer and tests it before touching
 * members again. Once m_sessionEnded is set it stays set here, which keeps a late recovery from
 * bringing the old token back.
 */
#include "account/session_service.h"

#include "account/account_devices_api.h"
#include "account/auth_repository.h"
#include "account/user_controller.h"
#include "api/vpn_connection_interface.h"
#include "core/app_log.h"
#include "core/app_navigator.h"
#include "core/errors.h"
#include "core/frame_scheduler.h"
#include "core/log_redaction.h"
#include "core/secure_store.h"
#include "core/timer_service.h"
#include "platform/telemetry.h"

#include <QPointer>

namespace {
// An exception_ptr can only be sorted by type by rethrowing it. The pointer must not be null, so
// callers test it first.
bool isStorageStall(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const StorageUnavailableException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Takes a QPointer because clearSession does not wait for this. A store already gone is turned
// into an exception, so it ends in the same log line as a failed delete.
QCoro::Task<> deleteTokenForClear(QPointer<SecureStore> store) {
    try {
        if (!store) throw StateError("the secure store is gone");
        QCoro::Task<> deleting = store->deleteAuthToken();
        co_await deleting;
    } catch (...) {
        AppLog::warn("session clear: token delete failed: " + exceptionText(std::current_exception()));
    }
}

}  // namespace

QCoro::Task<std::optional<QString>> readAuthToken(SecureStore& store) {
    return store.read(QString::fromLatin1(SecureStore::kAuthToken));
}

QCoro::Task<> writeAuthToken(SecureStore& store, QString token) {
    return store.write(QString::fromLatin1(SecureStore::kAuthToken), std::move(token));
}

// Any status other than connected or connecting returns without calling the controller.
QCoro::Task<> disconnectTunnelIfActive() {
    VpnConnectionInterface* vpn = ServiceRegistry::instance().find<VpnConnectionInterface>();
    if (!vpn) co_return;
    const VpnStatus status = vpn->status();
    if (status != VpnStatus::connected && status != VpnStatus::connecting) co_return;
    QCoro::Task<> disconnecting = vpn->disconnectTunnel();
    co_await disconnecting;
}

SessionService::SessionService(AuthRepository& authRepository, SecureStore& secureStore, QObject* parent)
    : QObject(parent), m_authRepository(authRepository), m_secureStore(secureStore) {}

void SessionService::onInit() {
    // Kept as a shared task so that others can wait for this same read through tokenLoad().
    m_tokenLoad.emplace(loadToken());
}

QCoro::Task<> SessionService::loadToken() {
    QPointer<SessionService> self(this);
    std::optional<QString> token;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<QString>> reading = readAuthToken(m_secureStore);
        token = co_await reading;
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is only recorded in the catch block and handled after this check, since the
    // recovery needs a live service.
    if (!self) co_return;
    if (failure) {
        AppLog::error(QStringLiteral("auth token load failed, treating as logged out"), LogError(failure));
        // Other failures are not retried: the client simply stays signed out.
        if (isStorageStall(failure)) self->recoverTokenAfterStall();
        co_return;
    }
    // An empty stored token counts as none. The service checks the token
    // with the first request; the boot loads the user data for it.
    if (token && !token->isEmpty()) {
        // The token goes in before the flag, so a slot directly connected to loggedInChanged
        // already reads the new token.
        self->setSessionToken(*token);
        self->setLoggedIn(true);
    }
}

// Static, because the coroutine may outlive the service. The raw store pointer is used only after
// self was found alive, so the store must live at least as long as the service.
QCoro::Task<> SessionService::recoverToken(QPointer<SessionService> self, SecureStore* store) {
    // Each delay counts from the end of the previous attempt: with reads that fail at once, the
    // attempts come 10, 40 and 160 seconds after the start.
    for (const std::chrono::seconds delay : SessionService::kRecoveryDelays) {
        QCoro::Task<> waiting = TimerService::instance().sleepFor(delay);
        co_await waiting;
        // A session that began during the wait must not be overwritten by the stored token. The
        // ended flag is tested separately because after a logout the token and the logged-in flag
        // look just as they did before any sign-in.
        if (!self || self->m_sessionEnded || !self->sessionToken().isEmpty() || self->loggedIn()) co_return;

        std::optional<QString> token;
        std::exception_ptr failure;
        try {
            QCoro::Task<std::optional<QString>> reading = readAuthToken(*store);
            token = co_await reading;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            // Only a store that still stalls is worth another try.
            if (isStorageStall(failure)) continue;
            co_return;
        }
        // Tested again because the session may have ended during the read, which could still
        // deliver the token of that session.
        if (self->m_sessionEnded) co_return;
        if (token && !token->isEmpty() && self->sessionToken().isEmpty() && !self->loggedIn()) {
            self->setSessionToken(*token);
            self->setLoggedIn(true);
            AppLog::info(QStringLiteral("auth token recovered after storage stall"));
            // The start-up load leaves the user data to the boot; a token found this late has to
            // start the refresh itself.
            if (UserController* user = ServiceRegistry::instance().find<UserController>())
                fireAndForget(user->refresh());
        }
        // A read that succeeds ends the recovery even if it found no token; only a stall leads to
        // the next delay.
        co_return;
    }
}

void SessionService::recoverTokenAfterStall() {
    fireAndForget(recoverToken(QPointer<SessionService>(this), &m_secureStore));
}

// Changes the memory first and the store second, so a failed write still leaves the user signed in
// until the process ends.
QCoro::Task<> SessionService::applySignIn(AuthResult result) {
    QPointer<SessionService> self(this);
    setSessionToken(result.authData);
    setSecondToken(result.token);
    setLoggedIn(true);
    try {
        QCoro::Task<> writing = writeAuthToken(m_secureStore, result.authData);
        co_await writing;
    } catch (...) {
        AppLog::error(QStringLiteral("auth token persist failed (session-only login)"),
                      LogError(std::current_exception()));
    }
    if (!self) co_return;
    if (result.userId) Telemetry::instance().setUserId(QString::number(*result.userId));
}

QCoro::Task<AuthResult> SessionService::login(QString email, QString password, bool confirmMigrate,
                                              std::optional<QString> totpCode) {
    QPointer<SessionService> self(this);
    QCoro::Task<AuthResult> requesting =
        m_authRepository.login(confirmMigrate, std::move(email), std::move(password), std::move(totpCode));
    const AuthResult result = co_await requesting;
    // If the service is gone, the caller still gets the answer, but nothing is installed or
    // stored. A failed request throws at the co_await above and never reaches applySignIn.
    if (!self) co_return result;
    QCoro::Task<> applying = self->applySignIn(result);
    co_await applying;
    co_return result;
}

// Passes the repository's task straight on and leaves the session state alone, as resetPassword
// does.
QCoro::Task<bool> SessionService::sendEmailCode(QString email, bool isForget) {
    return m_authRepository.sendEmailCode(std::move(email), isForget);
}

QCoro::Task<bool> SessionService::resetPassword(QString email, QString code, QString password) {
    return m_authRepository.resetPassword(std::move(email), std::move(code), std::move(password));
}

QCoro::Task<QuickRegisterResult> SessionService::quickRegister(std::optional<QString> inviteCode) {
    QPointer<SessionService> self(this);
    QCoro::Task<QuickRegisterResult> requesting = m_authRepository.quickRegister(std::move(inviteCode));
    const QuickRegisterResult result = co_await requesting;
    if (!self) co_return result;
    // Only the auth part is installed; the caller receives the whole result.
    QCoro::Task<> applying = self->applySignIn(result.auth);
    co_await applying;
    co_return result;
}

QCoro::Task<AuthResult> SessionService::register_(QString email, std::optional<QString> code,
                                                  std::optional<QString> inviteCode, QString password) {
    QPointer<SessionService> self(this);
    QCoro::Task<AuthResult> requesting =
        m_authRepository.register_(std::move(email), std::move(code), std::move(inviteCode), std::move(password));
    const AuthResult result = co_await requesting;
    if (!self) co_return result;
    QCoro::Task<> applying = self->applySignIn(result);
    co_await applying;
    co_return result;
}

// The flag drops before the first wait, so a clearSession call arriving meanwhile returns at its
// first check and does not clear twice. The tokens stay until the device sign-out and the store
// delete have ended, and a failure of either is only logged.
QCoro::Task<> SessionService::logout() {
    QPointer<SessionService> self(this);
    m_sessionEnded = true;
    setLoggedIn(false);
    // Sent while the token is still set, so the service knows whose device it is.
    if (AccountDevicesApi* devices = ServiceRegistry::instance().find<AccountDevicesApi>()) {
        try {
            QCoro::Task<bool> signingOut = withTimeout(devices->logout(), kDeviceLogoutLimit);
            co_await signingOut;
        } catch (...) {
            AppLog::warn("server-side device logout failed: " + redactForLog(exceptionText(std::current_exception())));
        }
    }
    if (!self) co_return;
    try {
        QCoro::Task<> deleting = self->m_secureStore.deleteAuthToken();
        co_await deleting;
    } catch (...) {
        AppLog::error(QStringLiteral("logout: token delete failed (continuing)"), LogError(std::current_exception()));
    }
    if (!self) co_return;
    self->setSessionToken(QString());
    self->setSecondToken(QString());
    Telemetry::instance().setUserId(QString());
    self->clearSessionData();
    self->goToLoginAfterFrame();
}

QCoro::Task<> SessionService::clearSession(std::optional<QString> reason, std::optional<QString> path) {
    // When several requests fail authentication together, the first call clears the session and
    // the later ones stop here.
    if (!m_loggedIn) co_return;
    m_sessionEnded = true;
    AppLog::warn("session cleared: reason=" + reason.value_or(QStringLiteral("http_401")) +
                 " path=" + path.value_or(QStringLiteral("null")));
    setSessionToken(QString());
    setLoggedIn(false);
    // Not awaited, so this coroutine never suspends and the in-memory clear is complete when the
    // call returns.
    fireAndForget(deleteTokenForClear(QPointer<SecureStore>(&m_secureStore)));
    clearSessionData();
    if (!m_holdLoginRedirect) goToLoginAfterFrame();
}

void SessionService::goToLogin() {
    if (AppNavigator* navigator = AppNavigator::instance()) navigator->replaceAll(QStringLiteral("/login"));
}

// The callback may run after the service is destroyed, hence the QPointer in the capture.
void SessionService::goToLoginAfterFrame() {
    QPointer<SessionService> self(this);
    FrameScheduler::instance().addPostFrameCallback([self] {
        if (self) self->goToLogin();
    });
}

// Stores the value before emitting, so slots that read the property see the new token. An equal
// value emits nothing, which makes repeated clears silent.
void SessionService::setSessionToken(QString token) {
    if (m_sessionToken == token) return;
    m_sessionToken = std::move(token);
    emit sessionTokenChanged(m_sessionToken);
}

void SessionService::setSecondToken(QString token) {
    if (m_secondToken == token) return;
    m_secondToken = std::move(token);
    emit secondTokenChanged(m_secondToken);
}

void SessionService::setLoggedIn(bool loggedIn) {
    if (m_loggedIn == loggedIn) return;
    m_loggedIn = loggedIn;
    emit loggedInChanged(loggedIn);
}

#include "moc_session_service.cpp"
