#pragma once

#include "account/auth_exceptions.h"
#include "account/device_limit_info.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// How a two-factor step ended when it was not dismissed: the code signed the
// user in, or the login with it met the device limit.
struct TwoFactorOutcome {
    bool signedIn = false;
    std::optional<DeviceLimitException> deviceLimit;
};

// How the sign-in controller reaches the screen without knowing widgets: the
// sign-in screen's layer installs each presenter at start-up (installSignInUi,
// src/account/ui/); tests install their own. Without a presenter the
// migration question answers false, the two-factor step and the device-limit
// dialog count as dismissed, and the quick-registration result completes at once.
class SignInUi {
public:
    // The login of one two-factor code; its failures are the step's to show.
    using TwoFactorSubmit = std::function<QCoro::Task<>(QString code)>;

    using MigrationPresenter = std::function<QCoro::Task<bool>()>;
    using TwoFactorPresenter = std::function<QCoro::Task<std::optional<TwoFactorOutcome>>(TwoFactorSubmit submit)>;
    using DeviceLimitPresenter = std::function<QCoro::Task<bool>(DeviceLimitInfo info)>;
    using QuickRegisterResultPresenter = std::function<QCoro::Task<>(QString email, QString password)>;
    // Takes the keyboard focus from the focused element.
    using FocusClearer = std::function<void()>;

    static void setMigrationPresenter(MigrationPresenter presenter);
    static void setTwoFactorPresenter(TwoFactorPresenter presenter);
    static void setDeviceLimitPresenter(DeviceLimitPresenter presenter);
    static void setQuickRegisterResultPresenter(QuickRegisterResultPresenter presenter);
    static void setFocusClearer(FocusClearer clearer);

    // The migration consent: true when the user agreed.
    static QCoro::Task<bool> confirmMigration();
    // The two-factor step; none when the user dismissed it.
    static QCoro::Task<std::optional<TwoFactorOutcome>> showTwoFactorStep(TwoFactorSubmit submit);
    // The device-limit dialog: true only after a device was signed out.
    static QCoro::Task<bool> showDeviceLimitDialog(DeviceLimitInfo info);
    // The generated credentials, until the user closes them.
    static QCoro::Task<> showQuickRegisterResult(QString email, QString password);
    static void clearFocus();

    // Forgets every presenter.
    static void resetForTesting();
};
