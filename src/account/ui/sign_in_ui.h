#pragma once

class QWidget;

// Installs the sign-in screen's presenters (SignInUi): the migration
// question, the two-factor step, the device-limit sheet, the
// quick-registration result and the keyboard-focus removal.
void installSignInUi();

// The page of "/login": a LoginLayout over the LoginController that the
// route's dependencies registered (addLoginRouteDependencies).
QWidget* createLoginPage(QWidget* parent = nullptr);
