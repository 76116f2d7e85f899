#pragma once

#include "connection/connection_enums.h"
#include "core/ui/kit/app_icons.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppAnimation;

// The connect button's status icon, in a box of the icon size. A status
// change switches icons in 260 ms (linear both ways): the incoming icon
// scales up from 0 and fades in while the outgoing one scales down and fades
// out. Per status: disconnected breathes (opacity 0.75 + 0.25 × the eased
// breathing value), connecting turns clockwise with the spin value,
// disconnecting turns anticlockwise by half a turn per spin and fades to
// 0.55 + 0.35 × (1 − spin); connected and error stand still.
class ConnectButtonCore : public QWidget {
    Q_OBJECT

public:
    struct Config {
        VpnStatus status = VpnStatus::disconnected;
        AppIcon icon;
        QColor color;
        qreal iconSize = 24;
        // The button's animations (owned by the button).
        QPointer<AppAnimation> spin;
        QPointer<AppAnimation> breathing;
    };

    explicit ConnectButtonCore(QWidget* parent = nullptr);

    // A rebuild: a new status starts the switch.
    void setConfig(Config config);
    const Config& config() const { return m_config; }

    // How one status draws its icon at the given animation values.
    struct Pose {
        qreal opacity = 1;
        // Degrees, clockwise.
        qreal rotation = 0;
    };
    static Pose poseFor(VpnStatus status, double spin, double breathing);
    // The current icon's pose, and the switch's progress (1 when idle).
    Pose pose() const;
    double switchProgress() const;
    bool isSwitching() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Shown {
        VpnStatus status;
        AppIcon icon;
        QColor color;
    };
    void follow(AppAnimation* animation);
    double spinValue() const;
    double breathingValue() const;
    void paintIcon(QPainter& painter, const Shown& icon, double presence) const;

    Config m_config;
    bool m_configured = false;
    std::optional<Shown> m_outgoing;
    AppAnimation* m_switch;
};
