#pragma once

#include <QCoro/QCoroTask>

// What the boot needs of the upgrade controller: the one update check of a
// start. The upgrade controller implements it and is registered under this
// type as well.
class UpgradeCheckInterface {
public:
    virtual ~UpgradeCheckInterface() = default;
    // Asks the service for an update; when there is one, shows the upgrade
    // dialog and, once it is closed, answers whether the update is forced.
    // False when there is none or the check fails.
    virtual QCoro::Task<bool> checkAtStartup() = 0;
};
