/*
 * Holds the two-factor state and runs the requests that change it. The setters emit only on a real
 * change, and the views follow those signals. Public actions pass guarded pointers to static
 * coroutines, which check the page again after each await because the route may have been left
 * meanwhile. Setup, confirmation and disabling share one busy flag, so one of them at a time talks
 * to the server. Failures end as error toasts and do not reach the caller.
 */
#include "account/ui/totp_page.h"

#include "account/ui/totp_disable_dialog.h"
#include "account/user_api.h"
#include "account/user_controller.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/route_scope.h"
#include "core/ui/kit/app_sheet.h"

#include <QClipboard>
#include <QGuiApplication>

TotpPage::TotpPage(UserApi& api, UserController& controller, QObject* parent)
    : QObject(parent), m_api(api), m_controller(controller) {}

bool TotpPage::enabled() const {
    return m_controller.userInfo() && m_controller.userInfo()->totpEnabled;
}

void TotpPage::setCodeInput(const QString& code) {
    // This check also ends the round trip with the code field: the field reports its text, the
    // signal goes back to the field, and an equal value stops here.
    if (code == m_codeInput) return;
    m_codeInput = code;
    emit codeInputChanged(m_codeInput);
}

void TotpPage::setBusy(bool busy) {
    if (busy == m_busy) return;
    m_busy = busy;
    emit busyChanged(m_busy);
}

void TotpPage::setSetup(std::optional<QString> secret, std::optional<QString> url) {
    // The secret first: the view turns to the setup once the URL is set.
    if (secret != m_secret) {
        m_secret = std::move(secret);
        emit secretChanged(m_secret);
    }
    if (url != m_otpauthUrl) {
        m_otpauthUrl = std::move(url);
        emit otpauthUrlChanged(m_otpauthUrl);
    }
}

void TotpPage::setCodeError(std::optional<QString> error) {
    if (error == m_codeError) return;
    m_codeError = std::move(error);
    emit codeErrorChanged(m_codeError);
}

QCoro::Task<> TotpPage::startSetup() {
    return runStartSetup(QPointer<TotpPage>(this), &m_api);
}

// The page is guarded but the api is a plain pointer, so the UserApi has to outlive the request.
QCoro::Task<> TotpPage::runStartSetup(QPointer<TotpPage> self, UserApi* api) {
    if (!self || self->m_busy) co_return;
    self->setBusy(true);
    try {
        QCoro::Task<UserApi::TwoFactorSetup> setting = api->setupTwoFactor();
        const UserApi::TwoFactorSetup setup = co_await setting;
        // Setting the URL is what makes the page view switch to the setup; after a failure both
        // values stay as they were and the intro remains.
        if (self) self->setSetup(setup.secret, setup.otpauthUrl);
    } catch (...) {
        showErrorToast(std::current_exception());
    }
    if (self) self->setBusy(false);
}

QCoro::Task<> TotpPage::confirmSetup() {
    return runConfirm(QPointer<TotpPage>(this), &m_api, QPointer<UserController>(&m_controller));
}

// Confirms the typed code, then leaves the setup and refreshes the user record. The length check
// comes before the busy check, so a code such as "12345" gets its error even while another request
// runs.
QCoro::Task<> TotpPage::runConfirm(QPointer<TotpPage> self, UserApi* api, QPointer<UserController> controller) {
    if (!self) co_return;
    const QString code = self->m_codeInput.trimmed();
    if (code.size() != kCodeLength) {
        self->setCodeError(appText(QStringLiteral("login.totp.invalid")));
        co_return;
    }
    self->setCodeError(std::nullopt);
    if (self->m_busy) co_return;
    self->setBusy(true);
    try {
        QCoro::Task<> confirming = api->confirmTwoFactor(code);
        co_await confirming;
        if (self) {
            // Clearing the URL leaves the setup view at once. Until the refreshed record says
            // two-factor is on, the view falls back to the intro, whose button shows loading
            // because busy is still set.
            self->setSetup(std::nullopt, std::nullopt);
            self->setCodeInput(QString());
        }
        // Shown even if the page is gone, since the change on the account has happened regardless.
        AppToast::success(appText(QStringLiteral("totp.enabled.toast")));
        if (controller) {
            QCoro::Task<> refreshing = refreshUserInfoIfCurrent(*controller);
            co_await refreshing;
        }
    } catch (...) {
        showErrorToast(std::current_exception());
    }
    // Placed after the catch so that success and failure both release the flag.
    if (self) self->setBusy(false);
}

// Drops local state only; no request is sent. Clearing the URL makes the page view replace the
// setup view.
void TotpPage::cancelSetup() {
    setSetup(std::nullopt, std::nullopt);
    setCodeInput(QString());
    setCodeError(std::nullopt);
}

void TotpPage::copySecret() {
    QGuiApplication::clipboard()->setText(m_secret.value_or(QString()));
    AppToast::success(appText(QStringLiteral("common.copied")));
}

QCoro::Task<> TotpPage::openDisableDialog() {
    auto* content = new TotpDisableDialog(QPointer<TotpPage>(this));
    QCoro::Task<std::optional<bool>> showing =
        showAppSheet<bool>(content, appText(QStringLiteral("totp.disable.title")), true, content->actionRow());
    // The answer is not needed: disableTwoFactor() has already refreshed the user record, and the
    // view follows that change.
    co_await showing;
}

QCoro::Task<bool> TotpPage::disableTwoFactor(std::optional<QString> password, std::optional<QString> code) {
    return runDisable(QPointer<TotpPage>(this), &m_api, QPointer<UserController>(&m_controller), std::move(password),
                      std::move(code));
}

// Gives false without a request when the page is gone or busy, which the dialog treats like a
// failure and stays open. Errors are caught and shown here, so the caller just gets the bool.
QCoro::Task<bool> TotpPage::runDisable(QPointer<TotpPage> self, UserApi* api, QPointer<UserController> controller,
                                       std::optional<QString> password, std::optional<QString> code) {
    if (!self || self->m_busy) co_return false;
    self->setBusy(true);
    bool disabled = false;
    try {
        // Passed on as received: the dialog fills either the password or the code and leaves the
        // other empty.
        QCoro::Task<> disabling = api->requestDisableTwoFactor(password, code);
        co_await disabling;
        AppToast::success(appText(QStringLiteral("totp.disabled.toast")));
        if (controller) {
            QCoro::Task<> refreshing = refreshUserInfoIfCurrent(*controller);
            co_await refreshing;
        }
        disabled = true;
    } catch (...) {
        showErrorToast(std::current_exception());
    }
    if (self) self->setBusy(false);
    co_return disabled;
}

void TotpPage::onClose() {
    setCodeInput(QString());
}

void addTotpRouteDependencies(RouteScope& scope) {
    scope.addLazy<TotpPage>([] {
        ServiceRegistry& registry = ServiceRegistry::instance();
        // The two services are looked up when the page is created, not when the route is
        // registered. The page keeps references to them, so both must be registered by then and
        // outlive it.
        return std::make_shared<TotpPage>(registry.get<UserApi>(), registry.get<UserController>());
    });
}

#include "moc_totp_page.cpp"
