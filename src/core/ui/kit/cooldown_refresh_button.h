#pragma once

#include "core/refresh_cooldown.h"
#include "core/ui/kit/tappable_widget.h"

#include <QCoro/QCoroTask>

#include <functional>

class IdleSpinner;

// A round refresh button for page headers. A tap runs the refresh unless
// one runs already or the last accepted tap is younger than the cooldown;
// those refusals are silent and the button never looks disabled. The icon
// turns while the refresh runs. A failed refresh forgets the cooldown and
// shows nothing: the action brings its own messages.
class CooldownRefreshButton : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kDiameter = 40;
    // One turn of the icon while a refresh runs.
    static constexpr std::chrono::milliseconds kTurn{800};

    CooldownRefreshButton(std::function<QCoro::Task<>()> onRefresh,
                          std::chrono::milliseconds cooldown = std::chrono::seconds(60), QWidget* parent = nullptr);

    bool isRunning() const { return m_running; }
    // The icon's turn, 0 (upright) … 1 (one full turn).
    double turn() const;

    QSize sizeHint() const override { return QSize(kDiameter, kDiameter); }

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    void start();
    static QCoro::Task<> run(QPointer<CooldownRefreshButton> button, std::function<QCoro::Task<>()> onRefresh);

    std::function<QCoro::Task<>()> m_onRefresh;
    RefreshCooldown m_cooldown;
    bool m_running = false;
    IdleSpinner* m_turn;
};
