#pragma once

#include "account/auth_result.h"
#include "api/session_service_interface.h"
#include "core/async.h"
#include "core/service_registry.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

class AuthRepository;
class SecureStore;

// The signed-in session: the session token every request carries, the
// logged-in flag the whole client reads, and the ways a session starts
// (stored token, sign-in), is recovered (a stalled secure store at start-up)
// and ends (logout, forced clear). Ending a session always runs the session
// clear and, unless held, returns to "/login" after the current frame.
class SessionService : public QObject, public RegistryLifecycle, public SessionServiceInterface {
    Q_OBJECT
    Q_PROPERTY(QString sessionToken READ sessionToken NOTIFY sessionTokenChanged)
    Q_PROPERTY(QString secondToken READ secondToken NOTIFY secondTokenChanged)
    Q_PROPERTY(bool loggedIn READ loggedIn NOTIFY loggedInChanged)

public:
    // How long the logout waits for the service to sign the device out.
    static constexpr std::chrono::seconds kDeviceLogoutLimit{3};
    // The waits of the token recovery after a storage stall, each from the end of the previous step.
    static constexpr std::chrono::seconds kRecoveryDelays[] = {std::chrono::seconds(10), std::chrono::seconds(30),
                                                               std::chrono::seconds(120)};

    SessionService(AuthRepository& authRepository, SecureStore& secureStore, QObject* parent = nullptr);

    // The start hook: starts the token load (not awaited here).
    void onInit() override;

    QString sessionToken() const override { return m_sessionToken; }
    const QString& secondToken() const { return m_secondToken; }
    bool loggedIn() const { return m_loggedIn; }
    bool isSignedIn() const override { return m_loggedIn; }
    bool holdLoginRedirect() const { return m_holdLoginRedirect; }
    // Set by the boot sequence while it runs and by the local data reset:
    // a clear then leaves the route alone.
    void setHoldLoginRedirect(bool hold) { m_holdLoginRedirect = hold; }
    bool sessionEnded() const { return m_sessionEnded; }

    // The start-up token load; none before the start hook ran.
    const std::optional<SharedTask<>>& tokenLoad() const { return m_tokenLoad; }
    // Restores a stored token; never fails.
    QCoro::Task<> loadToken();
    // Re-reads the stored token after 10 s, 30 s and 120 s while the store
    // stalls and no session began or ended meanwhile (runs in the background).
    void recoverTokenAfterStall();
    // Installs a successful sign-in: the fields at once, then the stored token.
    QCoro::Task<> applySignIn(AuthResult result);

    // The sign-in requests. Failures reach the caller unchanged and apply nothing.
    QCoro::Task<AuthResult> login(QString email, QString password, bool confirmMigrate = false,
                                  std::optional<QString> totpCode = std::nullopt);
    QCoro::Task<bool> sendEmailCode(QString email, bool isForget);
    QCoro::Task<bool> resetPassword(QString email, QString code, QString password);
    QCoro::Task<QuickRegisterResult> quickRegister(std::optional<QString> inviteCode);
    // `register` is a keyword.
    QCoro::Task<AuthResult> register_(QString email, std::optional<QString> code, std::optional<QString> inviteCode,
                                      QString password);

    // The user's logout: signs the device out at the service (at most 3 s),
    // deletes the stored token, clears the session data, then "/login". Runs
    // whatever the state.
    QCoro::Task<> logout();
    // The forced end of a session (an authentication error, a local reset);
    // nothing unless signed in. Runs synchronously and never fails.
    QCoro::Task<> clearSession(std::optional<QString> reason = std::nullopt,
                               std::optional<QString> path = std::nullopt) override;
    // Replaces the whole navigation stack with "/login" (nothing without a navigator).
    void goToLogin();
    // Resets every registered per-user service and removes the per-user
    // keys, synchronously; starts the tunnel's teardown without waiting.
    void clearSessionData();

signals:
    void sessionTokenChanged(const QString& sessionToken);
    void secondTokenChanged(const QString& secondToken);
    void loggedInChanged(bool loggedIn);

private:
    static QCoro::Task<> recoverToken(QPointer<SessionService> self, SecureStore* store);
    void setSessionToken(QString token);
    void setSecondToken(QString token);
    void setLoggedIn(bool loggedIn);
    void goToLoginAfterFrame();

    AuthRepository& m_authRepository;
    SecureStore& m_secureStore;
    QString m_sessionToken;
    QString m_secondToken;
    bool m_loggedIn = false;
    bool m_holdLoginRedirect = false;
    bool m_sessionEnded = false;
    std::optional<SharedTask<>> m_tokenLoad;
};

// "auth_token" of the secure store; failures are the store's.
QCoro::Task<std::optional<QString>> readAuthToken(SecureStore& store);
QCoro::Task<> writeAuthToken(SecureStore& store, QString token);

// Stops the tunnel when the connection controller is registered and
// connected or connecting; otherwise nothing.
QCoro::Task<> disconnectTunnelIfActive();
