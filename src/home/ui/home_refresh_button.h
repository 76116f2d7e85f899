#pragma once

#include "core/refresh_cooldown.h"
#include "home/ui/home_entry_button.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <chrono>

class HomeController;
class IdleSpinner;

// The entries bar's refresh: a refresh icon that turns (800 ms a turn)
// while the home controller's full refresh runs. A tap while it turns, or
// within 60 s of the last accepted tap, does nothing; a refresh that
// succeeds shows "home.refreshDone". A failed one has shown its own toast
// and keeps the cooldown.
class HomeRefreshButton : public HomeEntryButton {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kTurn{800};
    static constexpr std::chrono::seconds kCooldown{60};

    explicit HomeRefreshButton(HomeController& home, QWidget* parent = nullptr);

    bool isSpinning() const;
    // The icon's turn, 0 (upright) … 1.
    double turn() const;

protected:
    void paintIcon(QPainter& painter, const AppPalette& palette) override;

private:
    void start();
    static QCoro::Task<> run(QPointer<HomeRefreshButton> button, QPointer<HomeController> home);

    QPointer<HomeController> m_home;
    RefreshCooldown m_cooldown;
    IdleSpinner* m_spin;
};
