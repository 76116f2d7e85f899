#pragma once

#include "core/in_flight_guard.h"

#include <QWidget>

class SecondaryButton;

// The profile's logout: a full-width outlined button in the error colour.
// A tap asks first ("profile.logout.confirm") and the confirmed dialog runs
// SessionService.logout. Its guard stays busy until the dialog has closed,
// so taps while it is open (or a second quick tap) open no second dialog.
class LogoutButton : public QWidget {
    Q_OBJECT

public:
    explicit LogoutButton(QWidget* parent = nullptr);

    SecondaryButton* button() const { return m_button; }
    bool isBusy() const { return m_guard.isBusy(); }
    // What a tap does.
    void tap();

private:
    InFlightGuard m_guard;
    SecondaryButton* m_button;
};
