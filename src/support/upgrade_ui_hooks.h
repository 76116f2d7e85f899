#pragma once

#include "support/upgrade_info.h"

#include <QCoro/QCoroTask>

#include <functional>

class UpgradeController;

// How the upgrade controller reaches the screen without knowing widgets:
// the screens' layer installs the sheet at start-up (installUpgradeUi,
// src/support/ui/); tests install their own. Without one there is no
// screen to show the sheet on.
class UpgradeUi {
public:
    struct Presenter {
        // Whether a screen is up to show the sheet over.
        std::function<bool()> hasScreen;
        // Shows the sheet; completes when it has closed.
        std::function<QCoro::Task<>(UpgradeController& controller, UpgradeInfo info, bool forced)> showSheet;
    };

    static void setPresenter(Presenter presenter);
    static bool hasScreen();
    static QCoro::Task<> showSheet(UpgradeController& controller, UpgradeInfo info, bool forced);

    static void resetForTesting();
};
