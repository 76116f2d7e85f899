#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

// How the event poller reaches the screen without knowing widgets: the
// screens' layer installs the presenter at start-up (installEventUi,
// src/referral/ui/); tests install their own. Without one nothing is shown.
class EventUi {
public:
    // A one-button alert of the two translation keys; completes when closed.
    using AlertPresenter = std::function<QCoro::Task<>(QString titleKey, QString messageKey)>;

    static void setAlertPresenter(AlertPresenter presenter);
    static QCoro::Task<> showAlert(QString titleKey, QString messageKey);

    static void resetForTesting();
};
