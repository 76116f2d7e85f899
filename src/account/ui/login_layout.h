#pragma once

#include "account/account_enums.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class AppAnimation;
class AppTextField;
class IconBadgeButton;
class LinkButton;
class LoginController;
class LoginForm;
class PrimaryButton;
class SecondaryButton;

// The sign-in screen, the page of "/login": one form per mode of its
// LoginController (sign-in, registration, quick registration, password
// reset) with the links between them. Every control follows the
// controller's values; a mode change slides the new form in from one side
// while the old one leaves to the other, fading, over 360 ms.
class LoginLayout : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kModeTransition{360};
    static constexpr int kMaxContentWidth = 520;
    static constexpr int kPagePadding = 24;

    explicit LoginLayout(LoginController& controller, QWidget* parent = nullptr);
    ~LoginLayout() override;

    LoginController& controller() const { return m_controller; }
    // The mode shown last, and whether the last change slid forward (the new
    // form came from the right).
    AuthMode shownMode() const { return m_shownMode; }
    bool slidesForward() const { return m_forward; }
    bool isTransitioning() const;

    // A back request: true when the route may be left (sign-in mode, not
    // busy). In another mode it goes back to sign-in (unless busy) and stays.
    bool handleBackRequest();
    // The registration choice; its answer becomes the mode.
    QCoro::Task<> openRegisterChoice();

    // The controls of the form shown now (nullptr where the mode has none).
    AppTextField* emailField() const;
    AppTextField* passwordField() const;
    AppTextField* confirmField() const;
    AppTextField* inviteField() const;
    AppTextField* codeField() const;
    SecondaryButton* sendCodeButton() const;
    PrimaryButton* submitButton() const;
    SecondaryButton* switchButton() const;
    IconBadgeButton* backButton() const;
    LinkButton* forgetLink() const;
    LinkButton* quickRegisterLink() const;
    QWidget* currentForm() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showMode(AuthMode mode, bool animate);
    void applyTransition(double progress);
    void endTransition();

    LoginController& m_controller;
    QPointer<LoginForm> m_form;
    QPointer<QWidget> m_outgoing;
    AppAnimation* m_transition;
    AuthMode m_shownMode = AuthMode::login;
    bool m_forward = true;
};

// Removes the keyboard focus and, when something held it, waits 150 ms
// before running `action` (not waited for), so the keyboard is away first.
QCoro::Task<> unfocusThen(std::function<void()> action);
