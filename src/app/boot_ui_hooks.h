#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

// How the boot controller reaches the screen without knowing widgets: the
// composition installs the alert, the question, the clipboard and the legal
// consent (installBootUi and installLegalConsentUi, src/app/ui/); tests
// install their own. Without a presenter the alert completes at once, the
// question answers false, the consent counts as not shown and nothing is
// copied.
class BootUi {
public:
    using AlertPresenter = std::function<QCoro::Task<>(QString title, QString message, QString button)>;
    using ConfirmPresenter = std::function<QCoro::Task<bool>(QString title, QString message, QString confirmLabel)>;
    // Answers true once the consent was shown and accepted, false when it
    // could not be shown (no window). A refusal never answers.
    using ConsentPresenter = std::function<QCoro::Task<bool>()>;
    using ClipboardWriter = std::function<void(const QString& text)>;

    static void setAlertPresenter(AlertPresenter presenter);
    static void setConfirmPresenter(ConfirmPresenter presenter);
    static void setConsentPresenter(ConsentPresenter presenter);
    static void setClipboardWriter(ClipboardWriter writer);

    // A message with one button; completes when it is closed.
    static QCoro::Task<> showAlert(QString title, QString message, QString button);
    // A question; true when confirmed.
    static QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel);
    static QCoro::Task<bool> showLegalConsent();
    // Puts `text` on the clipboard as plain text.
    static void copyText(const QString& text);

    // Forgets every presenter.
    static void resetForTesting();
};
