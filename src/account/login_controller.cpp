/*
 * Drives the sign-in form through login, registration, quick registration and password reset.
 * submit picks the flow for m_mode; the flow calls the session service through runWhileBusy, then
 * updates the saved credentials and opens the shell, or after a reset goes back to the login mode.
 * A failed login is classified and may lead to a migration question, a code step or the
 * device-limit dialog, which can log in again. The screen may close during an await, so flows copy
 * the fields they send and check a QPointer before they touch members again.
 */
#include "account/login_controller.h"

#include "account/auth_result.h"
#include "account/auth_validators.h"
#include "account/credentials_store.h"
#include "account/run_while_busy.h"
#include "account/session_clear.h"
#include "account/session_service.h"
#include "account/sign_in_ui_hooks.h"
#include "account/user_controller.h"
#include "api/api_errors.h"
#include "api/site_config_service.h"
#include "core/app_navigator.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/local_storage.h"
#include "core/route_scope.h"
#include "core/timer_service.h"
#include "support/deep_link_service_interface.h"
#include "support/invite_code_validator.h"

#include <QPointer>

namespace {
// What a login's failure asks for next.
struct LoginFailure {
    enum class Kind { migrate, twoFactor, deviceLimit, other };
    Kind kind = Kind::other;
    // Filled for Kind::deviceLimit alone, so the kind has to be checked before it is dereferenced.
    std::optional<DeviceLimitException> deviceLimit;
    std::exception_ptr error;
};

// Rethrows the stored error to sort it by type, as an exception_ptr cannot be inspected directly.
// Returning a plain value lets the flows await their next step outside a catch block, where
// co_await is not allowed.
LoginFailure classify(const std::exception_ptr& error) {
    LoginFailure failure;
    failure.error = error;
    try {
        std::rethrow_exception(error);
    } catch (const MigrateRequiredException&) {
        failure.kind = LoginFailure::Kind::migrate;
    } catch (const TotpRequiredException&) {
        failure.kind = LoginFailure::Kind::twoFactor;
    } catch (const DeviceLimitException& limit) {
        failure.kind = LoginFailure::Kind::deviceLimit;
        failure.deviceLimit = limit;
    } catch (...) {
        failure.kind = LoginFailure::Kind::other;
    }
    return failure;
}

// Null when no deep-link service is registered; the callers then skip their invite step.
DeepLinkServiceInterface* deepLinks() {
    return ServiceRegistry::instance().find<DeepLinkServiceInterface>();
}

void goToShell() {
    if (AppNavigator* navigator = AppNavigator::instance())
        navigator->replaceAll(QString::fromLatin1(LoginController::kShellRoute));
}

// Used after a registration, where afterRegistration has already dealt with the invite and just
// the user's records are left to fetch.
void refreshUserInBackground() {
    if (UserController* user = ServiceRegistry::instance().find<UserController>()) fireAndForget(user->refresh());
}

// After a sign-in: the user's records first, then the pending invite.
QCoro::Task<> refreshUserThenBindInvite() {
    if (UserController* user = ServiceRegistry::instance().find<UserController>()) {
        QCoro::Task<bool> refreshing = user->refresh();
        co_await refreshing;
    }
    // Reached when the refresh ended without an exception; its bool is ignored, so a refresh that
    // answers false still binds the invite.
    if (DeepLinkServiceInterface* links = deepLinks()) {
        QCoro::Task<> binding = links->bindPendingInvite();
        co_await binding;
    }
}

std::optional<QString> nonEmptyText(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}
}  // namespace

LoginController::LoginController(LocalStorage& storage, SessionService& session, SiteConfigService& siteConfig,
                                 CredentialsStore& credentials, QObject* parent)
    : QObject(parent), m_storage(storage), m_session(session), m_siteConfig(siteConfig), m_credentials(credentials) {}

// Covers a controller destroyed without onClose. After onClose the connection is empty, and
// disconnecting it again does nothing.
LoginController::~LoginController() {
    disconnect(m_inviteListener);
}

// Fills the form from what is stored first, then listens: a code that arrives later goes through
// onDeepLinkInviteCode, which compares it with what the prefill left.
void LoginController::onInit() {
    prefillCredentials();
    prefillInviteCode();
    if (DeepLinkServiceInterface* links = deepLinks()) {
        QPointer<LoginController> self(this);
        m_inviteListener = links->subscribePendingInviteCode(this, [self](const std::optional<QString>& code) {
            if (self) self->onDeepLinkInviteCode(code);
        });
    }
}

// The listener goes before the fields are emptied, so a late code cannot fill the invite field
// again. Emptying the password also drops its filled mark.
void LoginController::onClose() {
    disconnect(m_inviteListener);
    m_inviteListener = {};
    setEmailText({});
    setPasswordText({});
    setInviteText({});
}

void LoginController::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged(busy);
}

void LoginController::setEmailText(const QString& text) {
    if (m_emailText == text) return;
    m_emailText = text;
    emit emailTextChanged(text);
}

// Text that comes in here counts as typed: the filled mark goes even when the text equals the
// saved password.
void LoginController::setPasswordText(const QString& text) {
    setPassword(text, false);
}

// Both members are set before either signal, and the mark is announced first, so a listener to
// passwordTextChanged already finds the right m_passwordFilled. Typing "a" over a prefilled
// password sends both signals; prefilling the same text the user had typed sends only the one for
// the mark.
void LoginController::setPassword(const QString& text, bool filled) {
    const bool textChanged = m_passwordText != text;
    m_passwordText = text;
    if (m_passwordFilled != filled) {
        m_passwordFilled = filled;
        emit passwordFilledChanged(filled);
    }
    if (textChanged) emit passwordTextChanged(text);
}

// Works out the field's next value without storing it. While the password is a prefilled one the
// edit goes through insertedText; a typed password takes the edit as it stands.
TextEditValue LoginController::passwordEdit(const TextEditValue& before, const TextEditValue& after) const {
    return m_passwordFilled ? insertedText(before, after) : after;
}

void LoginController::setInviteText(const QString& text) {
    if (m_inviteText == text) return;
    m_inviteText = text;
    emit inviteTextChanged(text);
}

void LoginController::setConfirmation(const QString& text) {
    if (m_confirmation == text) return;
    m_confirmation = text;
    emit confirmationChanged(text);
}

// This is the value that is checked and sent; m_inviteText is set apart from it, and
// applyInviteCode keeps the two alike when a code is filled in.
void LoginController::setInviteCode(const QString& code) {
    if (m_inviteCode == code) return;
    m_inviteCode = code;
    emit inviteCodeChanged(code);
}

void LoginController::setEmailCode(const QString& code) {
    if (m_emailCode == code) return;
    m_emailCode = code;
    emit emailCodeChanged(code);
}

void LoginController::togglePasswordVisible() {
    // Nothing to show: the saved password never appears in the clear.
    if (m_passwordFilled) return;
    m_passwordVisible = !m_passwordVisible;
    emit passwordVisibleChanged(m_passwordVisible);
}

void LoginController::setCodeCountdown(int seconds) {
    if (m_codeCountdown == seconds) return;
    m_codeCountdown = seconds;
    emit codeCountdownChanged(seconds);
}

void LoginController::setCodeSending(bool sending) {
    if (m_codeSending == sending) return;
    m_codeSending = sending;
    emit codeSendingChanged(sending);
}

// The five errors share one signal, which is sent only when at least one differs. The parameters
// are taken by value, so setCodeError and setInviteError can pass the members back in: they are
// copied before the moves below overwrite them.
void LoginController::setErrors(std::optional<QString> email, std::optional<QString> password,
                                std::optional<QString> confirmation, std::optional<QString> invite,
                                std::optional<QString> code) {
    if (m_emailError == email && m_passwordError == password && m_confirmationError == confirmation &&
        m_inviteError == invite && m_codeError == code)
        return;
    m_emailError = std::move(email);
    m_passwordError = std::move(password);
    m_confirmationError = std::move(confirmation);
    m_inviteError = std::move(invite);
    m_codeError = std::move(code);
    emit errorsChanged();
}

void LoginController::setCodeError(std::optional<QString> error) {
    setErrors(m_emailError, m_passwordError, m_confirmationError, m_inviteError, std::move(error));
}

void LoginController::setInviteError(std::optional<QString> error) {
    setErrors(m_emailError, m_passwordError, m_confirmationError, std::move(error), m_codeError);
}

// This and the two methods below ask the site config at each call and keep no copy of the answer.
bool LoginController::emailVerifyRequired() const {
    return m_siteConfig.config().isEmailVerify;
}

bool LoginController::inviteCodeRequired() const {
    return m_siteConfig.config().isInviteForce;
}

bool LoginController::quickRegisterEnabled() const {
    return m_siteConfig.config().isAnonymousRegister;
}

// The most recent saved pair fills both fields and marks the password as filled, which keeps
// togglePasswordVisible from revealing it. Without a saved pair only the last e-mail is offered,
// and a password left from before is emptied.
void LoginController::prefillCredentials() {
    if (const std::optional<SavedCredentials> saved = m_credentials.mostRecent()) {
        setEmailText(saved->email);
        setPassword(saved->password, true);
        return;
    }
    setEmailText(m_storage.getString(QString::fromLatin1(kLastEmailKey)));
    setPassword({}, false);
}

void LoginController::prefillInviteCode() {
    if (!m_inviteCode.isEmpty()) return;
    std::optional<QString> code;
    if (DeepLinkServiceInterface* links = deepLinks()) code = links->storedInviteCode();
    // The match code is the second choice, taken when the deep link gives no code, gives an empty
    // one or has no service.
    if (!code || code->isEmpty()) code = storedMatchCode();
    if (code && !code->isEmpty()) applyInviteCode(*code);
}

void LoginController::applyInviteCode(const QString& code) {
    // Remembers which code the client filled in, so that onDeepLinkInviteCode can tell it from a
    // typed one. With "AAA" prefilled, a later "BBB" replaces it; once the user has changed the
    // code to "CCC", "BBB" is ignored.
    m_prefilledInviteCode = code;
    setInviteCode(code);
    setInviteText(code);
}

void LoginController::onDeepLinkInviteCode(const std::optional<QString>& code) {
    // A cleared pending code is no reason to empty the field.
    if (!code || code->isEmpty()) return;
    // What the user typed wins over a code that arrives later.
    if (!m_inviteCode.isEmpty() && m_inviteCode != m_prefilledInviteCode) return;
    applyInviteCode(*code);
}

std::optional<QString> LoginController::storedMatchCode() const {
    return nonEmptyText(m_storage.getString(QString::fromLatin1(kMatchCodeKey)));
}

// An empty code goes out as none and not as an empty text.
std::optional<QString> LoginController::inviteCodeToSend() const {
    return nonEmptyText(m_inviteCode);
}

// Old messages are cleared even when the mode stays the same, but the fields change only with the
// mode. Login takes its e-mail and password from the saved pair, while the other modes start
// blank. modeChanged comes last, so its listeners find the fields already set for the new mode.
void LoginController::setMode(AuthMode mode) {
    const AuthMode previous = m_mode;
    m_mode = mode;
    setErrors(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    if (previous == mode) return;
    if (mode == AuthMode::login) {
        prefillCredentials();
    } else {
        setEmailText({});
        setPasswordText({});
        setInviteText({});
        setConfirmation({});
        // Has to be empty before prefillInviteCode runs, which leaves a present code alone.
        setInviteCode({});
        setEmailCode({});
        prefillInviteCode();
    }
    emit modeChanged(mode);
}

// Stores the outcome of the checks as the form's messages and answers from them. The invite and
// code messages are carried over and do not count towards the result, as the registration and
// reset flows check those values themselves. Without requireConfirmation an earlier mismatch
// message is cleared.
bool LoginController::validateForm(bool requireConfirmation) {
    std::optional<QString> confirmationError;
    if (requireConfirmation && m_passwordText != m_confirmation)
        confirmationError = appText(QStringLiteral("auth.passwordMismatch"));
    setErrors(validateEmail(trimmedEmail()), validatePassword(m_passwordText), std::move(confirmationError),
              m_inviteError, m_codeError);
    return !m_emailError && !m_passwordError && !m_confirmationError;
}

QCoro::Task<> LoginController::sendCode() {
    if (m_codeSending) co_return;
    // The address that was checked is the one sent, even if the field is edited during the
    // request.
    const QString email = trimmedEmail();
    // Only the e-mail message is renewed; a code can be asked for before the password is filled
    // in.
    setErrors(validateEmail(email), m_passwordError, m_confirmationError, m_inviteError, m_codeError);
    if (m_emailError) co_return;
    QPointer<LoginController> self(this);
    setCodeSending(true);
    bool sent = false;
    std::exception_ptr failure;
    try {
        // The second argument is true for a password reset. It is worked out before the await, so
        // a change of mode meanwhile does not alter the request.
        QCoro::Task<bool> sending = m_session.sendEmailCode(email, m_mode == AuthMode::forget);
        sent = co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Reached after a failure too, because the exception was caught above; otherwise the flag
    // would stay set and the first check would refuse each later request.
    setCodeSending(false);
    if (failure) {
        showErrorToast(failure);
    } else if (!sent) {
        // The service did not confirm the code: no countdown for a code that never went out.
        AppToast::error(appText(QStringLiteral("error.generic")));
    } else {
        AppToast::success(appText(QStringLiteral("auth.codeSent")));
        startCodeCountdown();
    }
}

void LoginController::startCodeCountdown() {
    setCodeCountdown(kCodeCountdownSeconds);
    fireAndForget(countDown(QPointer<LoginController>(this)));
}

// Takes one off the countdown after each second and ends at zero: a value of 2 sleeps twice,
// showing 1 and then 0. It is static and holds a guarded pointer because it runs detached and the
// controller may go during a sleep.
QCoro::Task<> LoginController::countDown(QPointer<LoginController> self) {
    while (self && self->m_codeCountdown >= 1) {
        QCoro::Task<> waiting = TimerService::instance().sleepFor(std::chrono::seconds(1));
        co_await waiting;
        if (!self) co_return;
        self->setCodeCountdown(self->m_codeCountdown - 1);
    }
}

QCoro::Task<> LoginController::submit() {
    // One submission at a time: Enter during a running login starts nothing.
    if (m_busy) co_return;
    SignInUi::clearFocus();
    // The lambda is a plain function that returns the chosen flow's task, not a coroutine, so it
    // may end with this statement while the flow runs on.
    QCoro::Task<> flow = [this]() -> QCoro::Task<> {
        switch (m_mode) {
            case AuthMode::login:
                return submitLogin(false);
            case AuthMode::register_:
                return submitRegister();
            case AuthMode::quickRegister:
                return submitQuickRegister();
            case AuthMode::forget:
                return submitReset();
        }
        // Reached only for a value that none of the cases names; the lambda has to return a task
        // there too.
        return submitLogin(false);
    }();
    co_await flow;
}

// confirmMigrate is true only for the repeat that confirmMigration starts. The form is validated
// on that repeat as well, since the fields are read anew.
QCoro::Task<> LoginController::submitLogin(bool confirmMigrate) {
    if (!validateForm()) co_return;
    QPointer<LoginController> self(this);
    // The request's lambda holds the session and copies of the fields instead of this. The same
    // copies later tell forgetRefusedSignIn which pair was refused.
    SessionService* session = &m_session;
    const QString email = trimmedEmail();
    const QString password = m_passwordText;
    std::exception_ptr error;
    try {
        QCoro::Task<AuthResult> login = runWhileBusy<AuthResult>(this, [session, email, password, confirmMigrate] {
            return session->login(email, password, confirmMigrate);
        });
        co_await login;
    } catch (...) {
        // Kept for after the block, because the steps that follow a failure have to be awaited and
        // a handler cannot do that.
        error = std::current_exception();
    }
    if (!self) co_return;
    if (!error) {
        QCoro::Task<> finishing = finishSignIn();
        co_await finishing;
        co_return;
    }
    LoginFailure failure = classify(error);
    switch (failure.kind) {
        case LoginFailure::Kind::migrate: {
            QCoro::Task<> confirming = confirmMigration();
            co_await confirming;
            break;
        }
        case LoginFailure::Kind::twoFactor: {
            QCoro::Task<> step = runTwoFactorStep();
            co_await step;
            break;
        }
        case LoginFailure::Kind::deviceLimit: {
            // classify fills deviceLimit together with this kind, so the dereference holds.
            QCoro::Task<> resolving = resolveDeviceLimit(std::move(*failure.deviceLimit));
            co_await resolving;
            break;
        }
        case LoginFailure::Kind::other: {
            // The message is shown first and does not wait for the credentials store.
            showErrorToast(error);
            QCoro::Task<> forgetting = forgetRefusedSignIn(error, email, password);
            co_await forgetting;
            break;
        }
    }
}

// A refusal ends the login without a message and leaves the form as it is. After a yes,
// submitLogin starts over from the current fields.
QCoro::Task<> LoginController::confirmMigration() {
    QPointer<LoginController> self(this);
    QCoro::Task<bool> asking = SignInUi::confirmMigration();
    const bool confirmed = co_await asking;
    if (!self || !confirmed) co_return;
    QCoro::Task<> again = submitLogin(true);
    co_await again;
}

// Catches nothing: a failure travels through submitCode to the two-factor step, which can then
// report a device limit in its outcome.
QCoro::Task<> LoginController::loginWithCode(QString code) {
    SessionService* session = &m_session;
    const QString email = trimmedEmail();
    const QString password = m_passwordText;
    QCoro::Task<AuthResult> login = runWhileBusy<AuthResult>(
        this, [session, email, password, code] { return session->login(email, password, false, code); });
    co_await login;
}

QCoro::Task<> LoginController::runTwoFactorStep() {
    QPointer<LoginController> self(this);
    // Handed to the two-factor step, which calls it with the code entered. The lambda is not a
    // coroutine, so the StateError for a closed screen leaves the call itself and not the task it
    // would return.
    SignInUi::TwoFactorSubmit submitCode = [self](QString code) -> QCoro::Task<> {
        if (!self) throw StateError("the sign-in screen has closed");
        return self->loginWithCode(std::move(code));
    };
    QCoro::Task<std::optional<TwoFactorOutcome>> step = SignInUi::showTwoFactorStep(std::move(submitCode));
    std::optional<TwoFactorOutcome> outcome = co_await step;
    // No outcome means the step ended without a result: the login stops there and the form stays.
    if (!self || !outcome) co_return;
    // A device limit is looked at before signedIn; an outcome with neither changes nothing.
    if (outcome->deviceLimit) {
        QCoro::Task<> resolving = resolveDeviceLimit(std::move(*outcome->deviceLimit));
        co_await resolving;
    } else if (outcome->signedIn) {
        QCoro::Task<> finishing = finishSignIn();
        co_await finishing;
    }
}

// The exception is taken by value, so it lives in the coroutine's frame and its info stays valid
// while the dialog is awaited.
QCoro::Task<> LoginController::resolveDeviceLimit(DeviceLimitException exception) {
    QPointer<LoginController> self(this);
    QCoro::Task<bool> dialog = SignInUi::showDeviceLimitDialog(exception.info());
    const bool removed = co_await dialog;
    // Without a removal the limit still stands, so the login is not repeated.
    if (!self || !removed) co_return;
    SessionService* session = &m_session;
    const QString email = trimmedEmail();
    const QString password = m_passwordText;
    std::exception_ptr error;
    try {
        // The repeat carries no two-factor code, even when the limit came up after one was
        // entered, so the service may ask for a code again; the branch below handles that.
        QCoro::Task<AuthResult> login =
            runWhileBusy<AuthResult>(this, [session, email, password] { return session->login(email, password); });
        co_await login;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return;
    if (!error) {
        QCoro::Task<> finishing = finishSignIn();
        co_await finishing;
        co_return;
    }
    LoginFailure failure = classify(error);
    if (failure.kind == LoginFailure::Kind::twoFactor) {
        QCoro::Task<> step = runTwoFactorStep();
        co_await step;
    } else if (failure.kind == LoginFailure::Kind::deviceLimit) {
        // Starts another round with the new exception, so the dialog shows the devices and uses
        // the token of the latest answer. The rounds end when the user removes nothing, the login
        // succeeds or it fails for another reason.
        QCoro::Task<> again = resolveDeviceLimit(std::move(*failure.deviceLimit));
        co_await again;
    } else {
        showErrorToast(error);
        QCoro::Task<> forgetting = forgetRefusedSignIn(error, email, password);
        co_await forgetting;
    }
}

// Acts only on an error that isRefusalByService recognises; other failures say nothing about the
// password, and the saved pairs stay. The e-mail and password are the ones that were sent. They
// are compared with the fields after the await, so a form edited meanwhile is not emptied.
QCoro::Task<> LoginController::forgetRefusedSignIn(std::exception_ptr error, QString email, QString password) {
    if (!isRefusalByService(error)) co_return;
    QPointer<LoginController> self(this);
    QCoro::Task<> forgetting = forgetRefusedPassword(m_credentials, email, password);
    co_await forgetting;
    // The field offers it no more; what the user typed stays for correcting.
    if (self && self->m_passwordFilled && self->m_passwordText == password && self->trimmedEmail() == email)
        self->setPassword({}, false);
}

// Shared end of the logins, with or without a code step. The pair is saved before the screen is
// left. goToShell comes last because replacing the routes may release this controller, and nothing
// here uses a member after it.
QCoro::Task<> LoginController::finishSignIn() {
    QPointer<LoginController> self(this);
    QCoro::Task<> remembering = rememberCredentials(m_credentials, trimmedEmail(), m_passwordText);
    co_await remembering;
    if (!self) co_return;
    // The sign-in uses up the match code; left in the store, it would be prefilled as an invite
    // code again.
    startKeyRemoval(m_storage, QString::fromLatin1(kMatchCodeKey));
    // Runs detached, so the shell opens without waiting for the user's records or the invite.
    fireAndForget(refreshUserThenBindInvite());
    goToShell();
}

// A registration has already sent the invite code, so both places prefillInviteCode reads from are
// cleared. The callers run this before they save the credentials, so a failing store cannot skip
// it.
void LoginController::afterRegistration() {
    if (DeepLinkServiceInterface* links = deepLinks()) clearPendingInviteCode(*links);
    startKeyRemoval(m_storage, QString::fromLatin1(kMatchCodeKey));
}

// The checks run from the form to the e-mail code to the invite code, and the first that fails
// sets its message and ends the flow before anything is sent.
QCoro::Task<> LoginController::submitRegister() {
    if (!validateForm(true)) co_return;
    if (emailVerifyRequired() && m_emailCode.isEmpty()) {
        setCodeError(appText(QStringLiteral("auth.emailCodeRequired")));
        co_return;
    }
    if (inviteCodeRequired() && m_inviteCode.isEmpty()) {
        setInviteError(appText(QStringLiteral("auth.inviteCodeRequired")));
        co_return;
    }
    // An invite code that is not required is still checked once one is given; an empty one goes
    // out as none.
    if (!m_inviteCode.isEmpty()) {
        if (std::optional<QString> invalid = validateInviteCode(m_inviteCode, false)) {
            setInviteError(std::move(invalid));
            co_return;
        }
    }
    // validateForm keeps the invite and code messages, so those of an earlier attempt are cleared
    // here, once both values have passed.
    setErrors(m_emailError, m_passwordError, m_confirmationError, std::nullopt, std::nullopt);

    QPointer<LoginController> self(this);
    SessionService* session = &m_session;
    const QString email = trimmedEmail();
    const QString password = m_passwordText;
    const std::optional<QString> code = nonEmptyText(m_emailCode);
    const std::optional<QString> invite = inviteCodeToSend();
    // One block covers the registration and the saving of the pair, so a failure of either ends in
    // a toast and the shell is not opened. The handler awaits nothing, so it needs no stored
    // exception as submitLogin does.
    try {
        QCoro::Task<AuthResult> registering = runWhileBusy<AuthResult>(this, [session, email, code, invite, password] {
            return session->register_(email, code, invite, password);
        });
        co_await registering;
        if (!self) co_return;
        afterRegistration();
        QCoro::Task<> remembering = rememberCredentials(m_credentials, email, password);
        co_await remembering;
        if (!self) co_return;
        refreshUserInBackground();
        goToShell();
    } catch (...) {
        showErrorToast(std::current_exception());
    }
}

// Validates no fields, since the e-mail and password come back in the result; the invite code is
// the one form value sent.
QCoro::Task<> LoginController::submitQuickRegister() {
    QPointer<LoginController> self(this);
    SessionService* session = &m_session;
    const std::optional<QString> invite = inviteCodeToSend();
    try {
        QCoro::Task<QuickRegisterResult> registering =
            runWhileBusy<QuickRegisterResult>(this, [session, invite] { return session->quickRegister(invite); });
        const QuickRegisterResult result = co_await registering;
        if (!self) co_return;
        afterRegistration();
        // Saved before they are shown: the user did not choose this password, and closing the
        // screen during the next step must not lose it.
        QCoro::Task<> remembering = rememberCredentials(m_credentials, result.email, result.password);
        co_await remembering;
        if (!self) co_return;
        QCoro::Task<> shown = SignInUi::showQuickRegisterResult(result.email, result.password);
        // The shell waits for this step to end, so the result is not replaced by the new route
        // while the user is reading it.
        co_await shown;
        if (!self) co_return;
        refreshUserInBackground();
        goToShell();
    } catch (...) {
        showErrorToast(std::current_exception());
    }
}

QCoro::Task<> LoginController::submitReset() {
    if (!validateForm(true)) co_return;
    // A reset needs the code whatever the site config says, unlike a registration, which asks
    // emailVerifyRequired first.
    if (m_emailCode.isEmpty()) {
        setCodeError(appText(QStringLiteral("auth.emailCodeRequired")));
        co_return;
    }
    // Clears the message of an earlier attempt, which validateForm has kept.
    setCodeError(std::nullopt);
    QPointer<LoginController> self(this);
    SessionService* session = &m_session;
    const QString email = trimmedEmail();
    const QString code = m_emailCode;
    const QString password = m_passwordText;
    bool reset = false;
    std::exception_ptr error;
    try {
        QCoro::Task<bool> resetting = runWhileBusy<bool>(
            this, [session, email, code, password] { return session->resetPassword(email, code, password); });
        reset = co_await resetting;
    } catch (...) {
        error = std::current_exception();
    }
    // A thrown error and an answer of false both leave the mode and the fields as they are, so the
    // user can correct them and submit again.
    if (!self) co_return;
    if (error) {
        showErrorToast(error);
        co_return;
    }
    if (!reset) {
        // Not confirmed by the service: the old password still holds, so stay here.
        AppToast::error(appText(QStringLiteral("error.generic")));
        co_return;
    }
    // The sign-in form that follows offers the saved pair of this account:
    // it must hold the new password, not the one the reset replaced.
    QCoro::Task<> remembering = rememberResetPassword(m_credentials, email, password);
    co_await remembering;
    if (!self) co_return;
    AppToast::success(appText(QStringLiteral("auth.resetDone")));
    // Comes after the store has been updated, because the change to login runs prefillCredentials,
    // which reads that list. The reset pair keeps its place there, so if another account is the
    // most recent, that one is filled in.
    setMode(AuthMode::login);
}

void addLoginRouteDependencies(RouteScope& scope) {
    // The services are looked up inside the factory, so they need to be registered by the time the
    // controller is made, not when the route is set up.
    scope.addLazy<LoginController>([] {
        ServiceRegistry& registry = ServiceRegistry::instance();
        return std::make_shared<LoginController>(registry.get<LocalStorage>(), registry.get<SessionService>(),
                                                 registry.get<SiteConfigService>(), registry.get<CredentialsStore>());
    });
}

#include "moc_login_controller.cpp"
