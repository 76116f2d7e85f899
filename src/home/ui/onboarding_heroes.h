#pragma once

#include "core/ui/kit/app_icons.h"
#include "nodes/ui/world_map_paths.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppAnimation;
class AppLogo;
class ConnectButtonView;

// The picture of the first onboarding page: the shield whose glow follows
// the page's pulse through an ease-in-out curve, with the app's logo (76)
// centred in it, 6 below the middle. 160 × 180, scaled down when there is
// less room.
class OnboardingStartHero : public QWidget {
    Q_OBJECT

public:
    static constexpr QSizeF kSize{160, 180};
    static constexpr int kLogoSize = 76;
    static constexpr qreal kLogoDrop = 6;

    explicit OnboardingStartHero(AppAnimation* pulse, QWidget* parent = nullptr);

    // The eased pulse the shield shows now.
    double glow() const;
    // The shield's box in the widget, scaled to the room there is with its
    // glow around it.
    QRectF shieldRect() const;
    AppLogo* logo() const { return m_logo; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<AppAnimation> m_pulse;
    AppLogo* m_logo = nullptr;
    double m_paintedGlow = -1;
    int m_logoSize = 0;
};

// The picture of the second page: the world map's outline at most 480 wide
// at the outline's aspect ratio, with the animated routes over it on a
// 600-second clock. The outline shows once the run's one load of the map
// data has finished (at once when it already has).
class WorldMapBackdrop : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kMaxWidth = 480;
    static constexpr std::chrono::seconds kCycle{600};

    explicit WorldMapBackdrop(QWidget* parent = nullptr);

    WorldMapPath path() const { return m_path; }
    // The map's box in the widget.
    QRectF mapRect() const;
    AppAnimation* clock() const { return m_clock; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppAnimation* m_clock;
    WorldMapPath m_path;
};

// One chip of the orbit at a moment: where its centre lies from the
// square's centre, its scale and opacity; none while it has not entered.
struct OrbitChip {
    QPointF centre;
    double distance = 0;
    double scale = 0;
    double opacity = 0;
};

// The picture of the third page: the connect button in its connected state
// (0.58 of the side, decoration only) in a square of side at most 300, with
// eight chips circling it: each enters with an overshoot 0.07 of the
// entrance apart and wobbles on the 3200 ms orbit. Outside the three store
// channels the chips show well-known sites' logos, inside them generic icons.
class QuickLinksOrbitHero : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kMaxSide = 300;
    static constexpr std::chrono::milliseconds kEntranceDuration{1400};
    static constexpr std::chrono::milliseconds kOrbitDuration{3200};
    static constexpr int kChipCount = 8;

    explicit QuickLinksOrbitHero(QWidget* parent = nullptr);

    // Chip j of a square of `side` at the entrance and orbit values.
    static std::optional<OrbitChip> chip(int j, double entrance, double orbit, qreal side);
    static qreal chipSize(qreal side) { return 0.12 * side; }
    // The logo assets in chip order, and the generic icons of the store builds.
    static const QStringList& logoAssets();
    static const QList<AppIcon>& genericIcons();
    // Whether this build shows the generic icons.
    static bool usesGenericIcons();

    qreal side() const;
    QRectF square() const;
    ConnectButtonView* button() const { return m_button; }
    AppAnimation* entrance() const { return m_entrance; }
    AppAnimation* orbit() const { return m_orbit; }
    bool showsGenericIcons() const { return m_generic; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButton();

    AppAnimation* m_entrance;
    AppAnimation* m_orbit;
    ConnectButtonView* m_button;
    bool m_generic;
    QList<QImage> m_logos;
};
