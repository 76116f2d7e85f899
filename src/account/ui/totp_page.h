#pragma once

#include "core/service_registry.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class UserApi;
class UserController;

// The state of the two-factor page, made per visit of "/profile/totp" and
// shared by its views through the registry: the setup in progress (secret
// and otpauth URL; while the URL is set the page shows the setup), the
// typed confirmation code and its error, and one busy flag for setup,
// confirmation and disabling alike. After each change the user record is
// refreshed; its totp_enabled decides between the intro and enabled views.
class TotpPage : public QObject, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(std::optional<QString> secret READ secret NOTIFY secretChanged)
    Q_PROPERTY(std::optional<QString> otpauthUrl READ otpauthUrl NOTIFY otpauthUrlChanged)
    Q_PROPERTY(QString codeInput READ codeInput WRITE setCodeInput NOTIFY codeInputChanged)
    Q_PROPERTY(std::optional<QString> codeError READ codeError NOTIFY codeErrorChanged)

public:
    static constexpr int kCodeLength = 6;

    TotpPage(UserApi& api, UserController& controller, QObject* parent = nullptr);

    bool busy() const { return m_busy; }
    const std::optional<QString>& secret() const { return m_secret; }
    const std::optional<QString>& otpauthUrl() const { return m_otpauthUrl; }
    const QString& codeInput() const { return m_codeInput; }
    void setCodeInput(const QString& code);
    const std::optional<QString>& codeError() const { return m_codeError; }
    UserController& userController() const { return m_controller; }
    // Whether the user record says two-factor is on (false without a record).
    bool enabled() const;

    QCoro::Task<> startSetup();
    QCoro::Task<> confirmSetup();
    void cancelSetup();
    void copySecret();
    QCoro::Task<> openDisableDialog();
    // Sends the disable request unless busy; true when it succeeded.
    QCoro::Task<bool> disableTwoFactor(std::optional<QString> password, std::optional<QString> code);

    // Leaving the route clears the typed code.
    void onClose() override;

signals:
    void busyChanged(bool busy);
    void secretChanged(const std::optional<QString>& secret);
    void otpauthUrlChanged(const std::optional<QString>& url);
    void codeInputChanged(const QString& code);
    void codeErrorChanged(const std::optional<QString>& error);

private:
    static QCoro::Task<> runStartSetup(QPointer<TotpPage> self, UserApi* api);
    static QCoro::Task<> runConfirm(QPointer<TotpPage> self, UserApi* api, QPointer<UserController> controller);
    static QCoro::Task<bool> runDisable(QPointer<TotpPage> self, UserApi* api, QPointer<UserController> controller,
                                        std::optional<QString> password, std::optional<QString> code);
    void setBusy(bool busy);
    void setSetup(std::optional<QString> secret, std::optional<QString> url);
    void setCodeError(std::optional<QString> error);

    UserApi& m_api;
    UserController& m_controller;
    bool m_busy = false;
    std::optional<QString> m_secret;
    std::optional<QString> m_otpauthUrl;
    QString m_codeInput;
    std::optional<QString> m_codeError;
};

// The route's registrations: the TotpPage over the registered UserApi and
// UserController.
void addTotpRouteDependencies(class RouteScope& scope);
