#pragma once

#include "account/account_enums.h"
#include "account/auth_exceptions.h"
#include "core/input_formatters.h"
#include "core/service_registry.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

class CredentialsStore;
class LocalStorage;
class RouteScope;
class SessionService;
class SiteConfigService;

// The controller behind the sign-in screen ("/login"): the screen's whole
// state, the prefill of the e-mail, password and invite code, the e-mail code
// with its resend countdown, and one submission flow per mode. Password login
// runs the chain migration consent → two-factor step → device limit; every
// flow that signs in saves the credentials, cleans up the invite state and
// replaces the navigation stack with "/shell".
//
// The dialogs of the chain are reached through SignInUi. Every value the
// screen shows is a property with a change signal; the five field errors
// share one signal.
class LoginController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString emailText READ emailText WRITE setEmailText NOTIFY emailTextChanged)
    Q_PROPERTY(QString passwordText READ passwordText WRITE setPasswordText NOTIFY passwordTextChanged)
    Q_PROPERTY(QString inviteText READ inviteText WRITE setInviteText NOTIFY inviteTextChanged)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY confirmationChanged)
    Q_PROPERTY(QString inviteCode READ inviteCode WRITE setInviteCode NOTIFY inviteCodeChanged)
    Q_PROPERTY(QString emailCode READ emailCode WRITE setEmailCode NOTIFY emailCodeChanged)
    Q_PROPERTY(bool passwordVisible READ passwordVisible NOTIFY passwordVisibleChanged)
    Q_PROPERTY(bool passwordFilled READ passwordFilled NOTIFY passwordFilledChanged)
    Q_PROPERTY(int codeCountdown READ codeCountdown NOTIFY codeCountdownChanged)
    Q_PROPERTY(bool codeSending READ codeSending NOTIFY codeSendingChanged)

public:
    // Seconds until another e-mail code may be asked for.
    static constexpr int kCodeCountdownSeconds = 60;
    static constexpr char kLastEmailKey[] = "last_email";
    static constexpr char kMatchCodeKey[] = "invite.ip_match_code";
    static constexpr char kShellRoute[] = "/shell";

    LoginController(LocalStorage& storage, SessionService& session, SiteConfigService& siteConfig,
                    CredentialsStore& credentials, QObject* parent = nullptr);
    ~LoginController() override;

    // Prefills the fields and starts listening for deep-link invite codes.
    void onInit() override;
    // Ends the invite listener and empties the three inputs.
    void onClose() override;

    bool busy() const { return m_busy; }
    // Set only through runWhileBusy.
    void setBusy(bool busy);
    AuthMode mode() const { return m_mode; }

    const QString& emailText() const { return m_emailText; }
    void setEmailText(const QString& text);
    const QString& passwordText() const { return m_passwordText; }
    // What the user put in the password field.
    void setPasswordText(const QString& text);
    const QString& inviteText() const { return m_inviteText; }
    void setInviteText(const QString& text);
    // The confirm-password field's text, untrimmed.
    const QString& confirmation() const { return m_confirmation; }
    void setConfirmation(const QString& text);
    // The invite field's text, trimmed by the screen.
    const QString& inviteCode() const { return m_inviteCode; }
    void setInviteCode(const QString& code);
    // The e-mail-code field's text, trimmed by the screen.
    const QString& emailCode() const { return m_emailCode; }
    void setEmailCode(const QString& code);
    bool passwordVisible() const { return m_passwordVisible; }
    // Does nothing while the password is filled in.
    void togglePasswordVisible();
    // The password field holds the saved password that the prefill put
    // there, not something the user typed on this visit. Such a password is
    // never shown in the clear, and the user's first edit replaces it whole.
    bool passwordFilled() const { return m_passwordFilled; }
    // Whether the password field shows its text: visible, and typed.
    bool passwordRevealed() const { return m_passwordVisible && !m_passwordFilled; }
    // The content an edit of the password field leaves: while the password
    // is filled in, only what the edit put in (a deletion leaves the field
    // empty); otherwise the edit as it is.
    TextEditValue passwordEdit(const TextEditValue& before, const TextEditValue& after) const;

    const std::optional<QString>& emailError() const { return m_emailError; }
    const std::optional<QString>& passwordError() const { return m_passwordError; }
    const std::optional<QString>& confirmationError() const { return m_confirmationError; }
    const std::optional<QString>& inviteError() const { return m_inviteError; }
    const std::optional<QString>& codeError() const { return m_codeError; }

    int codeCountdown() const { return m_codeCountdown; }
    bool codeSending() const { return m_codeSending; }

    // The site configuration's switches, read each time.
    bool emailVerifyRequired() const;
    bool inviteCodeRequired() const;
    bool quickRegisterEnabled() const;

    // Switches the mode: clears the errors; back to login refills the saved
    // credentials, another mode empties the form and refills the invite code.
    void setMode(AuthMode mode);
    // Asks for an e-mail code for the e-mail field's address; then counts down.
    QCoro::Task<> sendCode();
    // Runs the flow of the current mode; nothing while a submission runs.
    QCoro::Task<> submit();
    // Writes the three field errors; true when all are absent.
    bool validateForm(bool requireConfirmation = false);

    void prefillCredentials();
    void prefillInviteCode();
    void applyInviteCode(const QString& code);
    void onDeepLinkInviteCode(const std::optional<QString>& code);
    // The stored "invite.ip_match_code" when it is a non-empty text.
    std::optional<QString> storedMatchCode() const;
    // The invite code when one is entered.
    std::optional<QString> inviteCodeToSend() const;

    // The flows (submit picks one by mode).
    QCoro::Task<> submitLogin(bool confirmMigrate);
    QCoro::Task<> submitRegister();
    QCoro::Task<> submitQuickRegister();
    QCoro::Task<> submitReset();

signals:
    void busyChanged(bool busy);
    void modeChanged(AuthMode mode);
    void emailTextChanged(const QString& text);
    void passwordTextChanged(const QString& text);
    void inviteTextChanged(const QString& text);
    void confirmationChanged(const QString& text);
    void inviteCodeChanged(const QString& code);
    void emailCodeChanged(const QString& code);
    void passwordVisibleChanged(bool visible);
    void passwordFilledChanged(bool filled);
    void errorsChanged();
    void codeCountdownChanged(int seconds);
    void codeSendingChanged(bool sending);

private:
    QCoro::Task<> confirmMigration();
    QCoro::Task<> runTwoFactorStep();
    QCoro::Task<> resolveDeviceLimit(DeviceLimitException exception);
    QCoro::Task<> finishSignIn();
    // The two-factor step's login of one code.
    QCoro::Task<> loginWithCode(QString code);
    void afterRegistration();
    // A sign-in the service refused with a saved password: that pair goes,
    // and a filled-in copy leaves the field.
    QCoro::Task<> forgetRefusedSignIn(std::exception_ptr error, QString email, QString password);
    void setPassword(const QString& text, bool filled);
    void startCodeCountdown();
    static QCoro::Task<> countDown(QPointer<LoginController> self);
    void setCodeCountdown(int seconds);
    void setCodeSending(bool sending);
    void setErrors(std::optional<QString> email, std::optional<QString> password, std::optional<QString> confirmation,
                   std::optional<QString> invite, std::optional<QString> code);
    void setCodeError(std::optional<QString> error);
    void setInviteError(std::optional<QString> error);
    QString trimmedEmail() const { return m_emailText.trimmed(); }

    LocalStorage& m_storage;
    SessionService& m_session;
    SiteConfigService& m_siteConfig;
    CredentialsStore& m_credentials;

    bool m_busy = false;
    AuthMode m_mode = AuthMode::login;
    QString m_emailText;
    QString m_passwordText;
    QString m_inviteText;
    QString m_confirmation;
    QString m_inviteCode;
    QString m_emailCode;
    bool m_passwordVisible = false;
    bool m_passwordFilled = false;
    std::optional<QString> m_emailError;
    std::optional<QString> m_passwordError;
    std::optional<QString> m_confirmationError;
    std::optional<QString> m_inviteError;
    std::optional<QString> m_codeError;
    int m_codeCountdown = 0;
    bool m_codeSending = false;
    std::optional<QString> m_prefilledInviteCode;
    QMetaObject::Connection m_inviteListener;
};

// The "/login" route's dependency: a LoginController made from the
// registered LocalStorage, SessionService, SiteConfigService and
// CredentialsStore when the route is entered, released with it.
void addLoginRouteDependencies(RouteScope& scope);
