/*
 * Paints the pictures of the three onboarding pages, each scaled to the room its widget has. Every
 * widget works out its box from its current size, and painting and the placing of a child widget
 * both use that box, so they stay together after a resize. Motion comes from AppAnimation values:
 * a change only asks for a repaint, and the paint code reads the value afresh. The first picture
 * borrows its animation from the caller, while the other two start their own on construction.
 */
#include "home/ui/onboarding_heroes.h"

#include "connection/ui/connect_button_view.h"
#include "core/app_config.h"
#include "core/distribution_channel.h"
#include "core/ui/kit/app_logo.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/box_shadow.h"
#include "core/ui/paint/shield_painter.h"
#include "core/ui/paint/world_map_outline_painter.h"
#include "core/ui/paint/world_map_routes_painter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
bool isDark(const QWidget* widget) {
    return AppPalette::of(widget) == AppPalette::dark();
}

// The chips' overshooting entrance.
const QEasingCurve& overshootCurve() {
    // The control value 1.275 lies above 1, so the curve runs past its end before it settles at 1.
    static const QEasingCurve curve = cubicCurve(0.175, 0.885, 0.32, 1.275);
    return curve;
}
}  // namespace

// ---- OnboardingStartHero

OnboardingStartHero::OnboardingStartHero(AppAnimation* pulse, QWidget* parent) : QWidget(parent), m_pulse(pulse) {
    setObjectName(QStringLiteral("OnboardingStartHero"));
    if (pulse)
        connect(pulse, &AppAnimation::valueChanged, this, [this] {
            // Repaints only when the eased glow differs from the painted one. m_paintedGlow starts
            // at -1, which glow() does not return, so the first change gets through.
            if (glow() != m_paintedGlow)
                update(shieldRect()
                           .adjusted(-ShieldPainter::kGlowReach, -ShieldPainter::kGlowReach, ShieldPainter::kGlowReach,
                                     ShieldPainter::kGlowReach)
                           .toAlignedRect());
        });
}

// The pulse belongs to the caller: with none given, or once it is destroyed, the QPointer is null
// and the glow stays at 0.
double OnboardingStartHero::glow() const {
    static const QEasingCurve curve = easeInOutCurve();
    return m_pulse ? curve.valueForProgress(m_pulse->value()) : 0;
}

QRectF OnboardingStartHero::shieldRect() const {
    // The glow around the shield stays inside the widget too, so that a low
    // window scales the shield down instead of cutting its glow flat.
    const qreal reach = 2 * ShieldPainter::kGlowReach;
    // One scale for both sides keeps the proportions. If the glow leaves 200 × 90, the sides give
    // 1.25 and 0.5, so the shield is 80 × 90. With less room than the glow itself takes, the scale
    // is 0 instead of negative.
    const qreal scale =
        std::max(0.0, std::min({1.0, (width() - reach) / kSize.width(), (height() - reach) / kSize.height()}));
    const QSizeF size = kSize * scale;
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void OnboardingStartHero::resizeEvent(QResizeEvent*) {
    const QRectF shield = shieldRect();
    const qreal scale = shield.width() / kSize.width();
    const int logoSize = std::max(1, qRound(kLogoSize * scale));
    // The logo gets its size when it is built, so a new rounded size needs a new logo. At scale
    // 0.5 it is 38 wide and sits 3 below the middle.
    if (!m_logo || logoSize != m_logoSize) {
        delete m_logo;
        m_logo = new AppLogo(logoSize, false, false, this);
        m_logoSize = logoSize;
        // A child made after its parent was shown stays hidden until it is shown itself.
        m_logo->show();
    }
    m_logo->resize(logoSize, logoSize);
    const QPointF centre = shield.center() + QPointF(0, kLogoDrop * scale);
    m_logo->move(qRound(centre.x() - logoSize / 2.0), qRound(centre.y() - logoSize / 2.0));
}

void OnboardingStartHero::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF shield = shieldRect();
    m_paintedGlow = glow();
    painter.translate(shield.topLeft());
    ShieldPainter(isDark(this), m_paintedGlow).paint(painter, shield.size());
}

// ---- WorldMapBackdrop

WorldMapBackdrop::WorldMapBackdrop(QWidget* parent)
    : QWidget(parent), m_clock(new AppAnimation(kCycle, QEasingCurve(QEasingCurve::Linear), this)) {
    setObjectName(QStringLiteral("WorldMapBackdrop"));
    connect(m_clock, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_clock->repeat();
    m_path = storedWorldMapPath();
    // An earlier load may have stored the path already. Otherwise the load can finish after this
    // widget is gone, which the QPointer in the callback guards against.
    if (!m_path) {
        QPointer<WorldMapBackdrop> self(this);
        loadWorldMapPaths().onDone([self] {
            if (!self) return;
            self->m_path = storedWorldMapPath();
            self->update();
        });
    }
}

QRectF WorldMapBackdrop::mapRect() const {
    const qreal aspect = WorldMapOutlinePainter::kAspectRatio;
    // The width is tried first. If the map would then be too high, the height decides, which only
    // makes it narrower, so the 480 limit still holds.
    qreal w = std::min<qreal>(kMaxWidth, width());
    if (w / aspect > height()) w = height() * aspect;
    const QSizeF size(w, w / aspect);
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void WorldMapBackdrop::paintEvent(QPaintEvent*) {
    const QRectF box = mapRect();
    if (box.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    const AppPalette palette = AppPalette::of(this);
    WorldMapOutlinePainter(m_path, withOpacity(palette.textPrimary, 0.10)).paint(painter, box.size());
    // kCycle counts seconds, so the routes get a time from 0 to 600: a clock value of 0.25 is 150.
    WorldMapRoutesPainter(m_clock->value() * double(kCycle.count()), palette.brand).paint(painter, box.size());
}

// ---- QuickLinksOrbitHero

const QStringList& QuickLinksOrbitHero::logoAssets() {
    static const QStringList assets{
        QStringLiteral("assets/images/quick_links/google.png"),
        QStringLiteral("assets/images/quick_links/youtube.png"),
        QStringLiteral("assets/images/quick_links/instagram.png"),
        QStringLiteral("assets/images/quick_links/chatgpt.png"),
        QStringLiteral("assets/images/quick_links/telegram.png"),
        QStringLiteral("assets/images/quick_links/x.png"),
        QStringLiteral("assets/images/quick_links/netflix.png"),
        QStringLiteral("assets/images/quick_links/spotify.png"),
    };
    return assets;
}

// paintEvent takes icon j for chip j, so this list needs at least kChipCount entries.
const QList<AppIcon>& QuickLinksOrbitHero::genericIcons() {
    // globe, video player, camera, sparkle, chat bubble, newspaper, play button, music note
    static const QList<AppIcon> icons{AppIcon{0xe80b}, AppIcon{0xe63a}, AppIcon{0xe412}, AppIcon{0xe65f},
                                      AppIcon{0xe0ca}, AppIcon{0xeb81}, AppIcon{0xe1c4}, AppIcon{0xe405}};
    return icons;
}

bool QuickLinksOrbitHero::usesGenericIcons() {
    const QString& id = AppConfig::activeChannel().id;
    return id == u"ios_appstore" || id == u"macos_appstore" || id == u"android_playstore";
}

std::optional<OrbitChip> QuickLinksOrbitHero::chip(int j, double entrance, double orbit, qreal side) {
    // Chip j starts at 0.07 * j and takes 0.45 of the entrance: chip 0 runs from 0 to 0.45 and
    // chip 7 from 0.49 to 0.94, so the last one settles before the entrance ends.
    const double progress = std::clamp((entrance - 0.07 * j) / 0.45, 0.0, 1.0);
    const double e = overshootCurve().valueForProgress(progress);
    if (e <= 0) return std::nullopt;
    const qreal c = chipSize(side);
    const double radius = side / 2 - c / 2;
    // One whole sine turn per orbit gives the same value at 0 and 1, so the repeat shows no jump.
    const double wobble = std::sin(orbit * 2 * std::numbers::pi + j * std::numbers::pi / 4);
    // Chip 0 is at the top and the others follow clockwise, as y grows downwards. The orbit value
    // changes only the distance, by up to 3 either way: for a side of 300 the chip is 36 and the
    // radius 132, so the distance stays between 129 and 135.
    const double angle = (j * 45.0 - 90.0) * std::numbers::pi / 180.0;
    const double distance = radius + 3 * wobble;
    OrbitChip chip;
    chip.distance = distance;
    chip.centre = QPointF(distance * std::cos(angle), distance * std::sin(angle));
    chip.scale = e;
    // The overshoot takes the scale above 1, but an opacity must end at 1.
    chip.opacity = std::clamp(e, 0.0, 1.0);
    return chip;
}

QuickLinksOrbitHero::QuickLinksOrbitHero(QWidget* parent)
    : QWidget(parent),
      m_entrance(new AppAnimation(kEntranceDuration, QEasingCurve(QEasingCurve::Linear), this)),
      m_orbit(new AppAnimation(kOrbitDuration, QEasingCurve(QEasingCurve::Linear), this)),
      m_button(new ConnectButtonView(this, false)),
      m_generic(usesGenericIcons()) {
    setObjectName(QStringLiteral("QuickLinksOrbitHero"));
    // Decoration: the button takes no pointer input.
    m_button->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_button->setFocusPolicy(Qt::NoFocus);
    // The logos are read once, and only where they are drawn. One that fails to load still adds a
    // null image, so the later ones keep their index.
    if (!m_generic)
        for (const QString& asset : logoAssets()) m_logos.append(QImage(QStringLiteral(":/") + asset));
    connect(m_entrance, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_orbit, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_entrance->animateTo(1);
    m_orbit->repeat();
}

qreal QuickLinksOrbitHero::side() const {
    return std::min<qreal>({qreal(width()), qreal(height()), kMaxSide});
}

QRectF QuickLinksOrbitHero::square() const {
    const qreal s = side();
    return QRectF((width() - s) / 2, (height() - s) / 2, s, s);
}

void QuickLinksOrbitHero::resizeEvent(QResizeEvent*) {
    placeButton();
}

void QuickLinksOrbitHero::placeButton() {
    const qreal s = side();
    ConnectButtonView::Config config;
    config.status = VpnStatus::connected;
    config.size = 0.58 * s;
    m_button->setConfig(config);
    // The widget is larger than the button by the overflow on each side, while placeAt() is given
    // the corner of the bare button. For a side of 300 the button is 174, so that corner lies 87
    // left of and above the centre.
    const int overflow = m_button->overflow();
    const int buttonSide = static_cast<int>(std::ceil(config.size));
    m_button->resize(buttonSide + 2 * overflow, buttonSide + 2 * overflow);
    const QPointF centre = square().center();
    m_button->placeAt(QPoint(qRound(centre.x() - buttonSide / 2.0), qRound(centre.y() - buttonSide / 2.0)));
    m_button->show();
}

void QuickLinksOrbitHero::paintEvent(QPaintEvent*) {
    const qreal s = side();
    if (s <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const AppPalette palette = AppPalette::of(this);
    const bool dark = isDark(this);
    const QPointF centre = square().center();
    const qreal c = chipSize(s);
    const BoxShadow shadow{QColor(0, 0, 0, qRound(255 * (dark ? 0.35 : 0.06))), QPointF(0, 3), 10, 0};
    for (int j = 0; j < kChipCount; ++j) {
        const std::optional<OrbitChip> at = chip(j, m_entrance->value(), m_orbit->value(), s);
        if (!at) continue;
        painter.save();
        // With the origin at the chip's centre, the scale grows the chip around its own middle,
        // shadow and border included. restore() undoes shift, scale and opacity for the next chip.
        painter.translate(centre + at->centre);
        painter.scale(at->scale, at->scale);
        painter.setOpacity(at->opacity);
        const QRectF box(-c / 2, -c / 2, c, c);
        const CornerRadii radii = CornerRadii::all(0.28 * c);
        paintBoxShadow(painter, box, radii, shadow);
        const QColor fill = m_generic ? palette.surface : QColor(Qt::white);
        const QColor border = m_generic ? palette.brandTint : withOpacity(palette.brand, 0.06);
        painter.setPen(QPen(border, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 0.28 * c, 0.28 * c);
        const QRectF content = box.adjusted(0.18 * c, 0.18 * c, -0.18 * c, -0.18 * c);
        if (m_generic) {
            AppIcons::paint(painter, box, genericIcons().at(j), c / 2, palette.brand);
        } else if (j < m_logos.size() && !m_logos[j].isNull()) {
            painter.drawImage(content, m_logos[j]);
        }
        painter.restore();
    }
}
