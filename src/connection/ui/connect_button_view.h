#pragma once

#include "connection/connection_enums.h"
#include "connection/ui/connect_button_painter.h"
#include "connection/ui/connect_button_style.h"
#include "core/ui/kit/intro_targets.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class AppAnimation;
class ConnectButtonDisc;

// The home screen's connect button: a square of the given size with the
// animated rings (ConnectButtonPainter) at the bottom and the round face
// (ConnectButtonDisc, 0.78 of the side, scaled by the press and the burst)
// on top. It owns six animations:
// press (180 ms, follows the finger), the connected burst (650 ms, once when
// the status turns connected), breathing (2.8 s there and back), ring
// (2.4 s) and spin (1.6 s), which repeat from the first build, each taking
// frames only while the status draws it, and the error shake (420 ms, once
// when the status turns error). The panels give it a new configuration on
// every rebuild.
class ConnectButtonView : public QWidget, public IntroTargetShape {
    Q_OBJECT

public:
    // The tour key (IntroTargets) through which the intro tour finds the button.
    static constexpr char kConnectButtonKey[] = "intro_connect";
    static constexpr double kFaceRatio = 0.78;

    static constexpr std::chrono::milliseconds kPressDuration{180};
    static constexpr std::chrono::milliseconds kBurstDuration{650};
    static constexpr std::chrono::milliseconds kBreathingDuration{2800};
    static constexpr std::chrono::milliseconds kRingDuration{2400};
    static constexpr std::chrono::milliseconds kSpinDuration{1600};
    static constexpr std::chrono::milliseconds kShakeDuration{420};

    struct Config {
        VpnStatus status = VpnStatus::disconnected;
        std::function<void()> onTap;
        qreal size = 180;
        // Shown on the face while connected (the running time).
        std::optional<QString> connectedTime;
        bool compact = false;
        // A tap would cancel the connect in progress.
        bool cancellable = false;
    };

    // A decorative copy (onboarding) is no tour target.
    explicit ConnectButtonView(QWidget* parent = nullptr, bool tourTarget = true);
    ~ConnectButtonView() override;

    void setConfig(Config config);
    const Config& config() const { return m_config; }
    const ConnectButtonStyle& style() const { return m_style; }

    // The animations; each is made at its first use.
    AppAnimation* press();
    AppAnimation* burst();
    AppAnimation* breathing();
    AppAnimation* ring();
    AppAnimation* spin();
    AppAnimation* shake();

    ConnectButtonDisc* disc() const { return m_disc; }
    // The rings and the face's shadows reach beyond the button's square: the
    // widget is larger by this margin on every side. Place it with
    // placeAt(); box() is the square in the parent's coordinates.
    int overflow() const;
    static int overflowFor(qreal size);
    void placeAt(QPoint topLeft);
    QRect box() const;
    // The tour points at the button's square, not at its rings' margin.
    QRect introTargetRect() const override { return box().translated(-pos()); }
    // What the ring layer paints now.
    ConnectButtonPainter::Inputs painterInputs() const;
    // (1 − 0.04 × press) × the burst's swell.
    qreal faceScale() const;
    // The sideways offset of the error shake, in pixels.
    qreal shakeOffset() const;
    static qreal shakeOffsetFor(double value);
    static qreal burstScaleFor(double value, bool running);

protected:
    void changeEvent(QEvent* event) override;

private:
    class RingLayer;
    AppAnimation* make(QPointer<AppAnimation>& slot, std::chrono::milliseconds duration);
    // The box of the rings' picture now, in the ring layer's coordinates.
    QRect ringsBounds() const;
    void updateRings();
    void rebuildFace();
    void applyMotion();

    Config m_config;
    std::optional<VpnStatus> m_shownStatus;
    ConnectButtonStyle m_style;
    QPointer<AppAnimation> m_press;
    QPointer<AppAnimation> m_burst;
    QPointer<AppAnimation> m_breathing;
    QPointer<AppAnimation> m_ring;
    QPointer<AppAnimation> m_spin;
    QPointer<AppAnimation> m_shake;
    RingLayer* m_rings;
    // The box of the rings' picture the layer was last asked to show.
    QRect m_ringsShown;
    QWidget* m_faceHolder;
    ConnectButtonDisc* m_disc;
};
