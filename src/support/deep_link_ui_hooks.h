#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

// How the deep-link service asks the user without knowing widgets: the
// screens' layer installs the bind confirmation at start-up
// (installDeepLinkUi, src/support/ui/); tests install their own. Without one
// there is no screen to ask on.
class DeepLinkUi {
public:
    struct Presenter {
        // Whether a screen is up to show the question over.
        std::function<bool()> hasScreen;
        // Asks whether to bind the invite code; true when confirmed.
        std::function<QCoro::Task<bool>(QString code)> confirmBind;
    };

    static void setPresenter(Presenter presenter);
    static bool hasScreen();
    // False at once without a presenter.
    static QCoro::Task<bool> confirmBind(QString code);

    static void resetForTesting();
};
