/*
 * Draws the round face of the connect button with its shadows, highlight, label and press ink, and
 * turns mouse input on the circle into press, cancel and tap callbacks. setConfig() derives a
 * target face and label style and starts a motion from what is on screen now; each step of the
 * face motion runs applyFace(), which resizes the element and moves the icon widget. paintEvent()
 * copies a cached picture while the face rests at scale 1 and paints it directly otherwise. The
 * icon is a child widget, so its size and position must be updated apart from the face's own
 * painting.
 */
#include "connection/ui/connect_button_disc.h"

#include "connection/ui/connect_button_core.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/app_animation.h"

#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {
constexpr double kHighlightOpacity = 0.05;
constexpr double kSplashOpacity = 0.12;

qreal lerp(qreal a, qreal b, double t) {
    return a + (b - a) * t;
}

BoxShadow lerpShadow(const BoxShadow& a, const BoxShadow& b, double t) {
    return BoxShadow{mixColors(a.color, b.color, t), a.offset + (b.offset - a.offset) * t,
                     lerp(a.blurRadius, b.blurRadius, t), lerp(a.spread, b.spread, t)};
}

QColor atOpacity(const QColor& color, double opacity) {
    QColor result = color;
    result.setAlphaF(static_cast<float>(opacity));
    return result;
}
}  // namespace

ConnectButtonDisc::ConnectButtonDisc(QWidget* parent)
    : QWidget(parent),
      m_faceMotion(new AppAnimation(360ms, easeOutCubicCurve(), this)),
      m_labelMotion(new AppAnimation(260ms, QEasingCurve(QEasingCurve::Linear), this)),
      m_splashRadius(new AppAnimation(300ms, easeOutCubicCurve(), this)),
      m_splashOpacity(new AppAnimation(200ms, QEasingCurve(QEasingCurve::Linear), this)),
      m_core(new ConnectButtonCore(this)) {
    // Both motions begin at their end, so the face counts as resting until a second configuration
    // differs from the first.
    m_faceMotion->setValue(1);
    m_labelMotion->setValue(1);
    // A step of the face can change the element's size and the icon's place, so it goes through
    // applyFace(); the label and the ripple only need a repaint.
    connect(m_faceMotion, &AppAnimation::valueChanged, this, &ConnectButtonDisc::applyFace);
    connect(m_labelMotion, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_splashRadius, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_splashOpacity, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

qreal ConnectButtonDisc::iconSizeFor(qreal size) {
    // Icons are glyphs of whole pixel sizes: 0.24 × 158 = 37.92 draws at 38.
    return std::clamp<qreal>(std::round(0.24 * size), 18, 38);
}

// Size 160 gives 14.4; size 100 would give 9 and is raised to 11, and size 180 would give 16.2 and
// is cut to 15.
qreal ConnectButtonDisc::labelFontSizeFor(qreal size) {
    return std::clamp<qreal>(0.09 * size, 11, 15);
}

bool ConnectButtonDisc::showsLabel(qreal size, bool compact) {
    return !compact && size >= kLabelMinimumSize;
}

double ConnectButtonDisc::highlightOpacityFor(VpnStatus status) {
    return status == VpnStatus::disconnected ? 0 : 0.18;
}

int ConnectButtonDisc::paintMarginFor(qreal size) {
    // The widest shadows any status has (the connected glow, the drop),
    // grown with the face at its largest swell.
    Config widest;
    widest.size = size;
    widest.status = VpnStatus::connected;
    const Face face = faceFor(widest);
    const qreal shadows = std::max(face.drop.extent(), face.glow.extent());
    // Half of the extra diameter falls on each side: for a face of 160 that is 0.06 × 160 / 2 =
    // 4.8 px. The shadows are multiplied by the scale as well, because they are painted under the
    // same transform.
    const qreal swell = (kMaxFaceScale - 1) * size / 2;
    return static_cast<int>(std::ceil(kMaxFaceScale * shadows + swell)) + 1;
}

ConnectButtonDisc::Face ConnectButtonDisc::faceFor(const Config& config) {
    Face face;
    face.size = config.size;
    face.gradientStart = config.style.gradientStart;
    face.gradientEnd = config.style.gradientEnd;
    face.borderWidth = std::max<qreal>(0, config.style.haloWidth);
    // A border of zero width gets one fixed colour, so two configurations without a border do not
    // differ by a colour nobody sees and start no motion over it.
    face.borderColour = face.borderWidth > 0 ? config.style.borderColour : QColor(Qt::transparent);
    face.drop = BoxShadow{QColor(0, 0, 0, 0), QPointF(0, 10), 24, 0};
    face.drop.color.setAlphaF(0.10f);
    const bool connected = config.status == VpnStatus::connected;
    // Disconnected keeps the glow's geometry and only sets its opacity to 0, so the glow fades in
    // and out around the face.
    const double glowOpacity = config.status == VpnStatus::disconnected ? 0 : 0.25;
    face.glow = BoxShadow{atOpacity(config.style.ringColour, glowOpacity), QPointF(0, 0), connected ? 32.0 : 22.0,
                          connected ? 2.0 : 0.0};
    return face;
}

ConnectButtonDisc::LabelStyle ConnectButtonDisc::labelStyle() const {
    const double t = m_labelMotion->value();
    return LabelStyle{lerp(m_labelFrom.fontSize, m_labelTo.fontSize, t),
                      mixColors(m_labelFrom.color, m_labelTo.color, t)};
}

ConnectButtonDisc::Face ConnectButtonDisc::face() const {
    const double t = m_faceMotion->value();
    // At the end the target itself is returned, not an interpolation that may be off by a rounding
    // step. The face then compares equal from one repaint to the next, which the still picture's
    // key relies on.
    if (t >= 1) return m_to;
    Face face;
    face.size = lerp(m_from.size, m_to.size, t);
    face.gradientStart = mixColors(m_from.gradientStart, m_to.gradientStart, t);
    face.gradientEnd = mixColors(m_from.gradientEnd, m_to.gradientEnd, t);
    face.borderWidth = lerp(m_from.borderWidth, m_to.borderWidth, t);
    face.borderColour = mixColors(m_from.borderColour, m_to.borderColour, t);
    face.drop = lerpShadow(m_from.drop, m_to.drop, t);
    face.glow = lerpShadow(m_from.glow, m_to.glow, t);
    return face;
}

void ConnectButtonDisc::setConfig(Config config) {
    const Face target = faceFor(config);
    const LabelStyle label{labelFontSizeFor(config.size), config.style.iconColour};
    // The first configuration is shown at once; there is no earlier face to move from.
    if (!m_configured) {
        m_from = m_to = target;
        m_labelFrom = m_labelTo = label;
    } else {
        // The target is compared with the last target, not with the face on screen, so a rebuild
        // that asks for the same face halfway through a motion does not restart it.
        if (target != m_to) {
            // The face on screen has to be read before m_to and the animation's value change. An
            // interrupted motion then goes on from where it was: stopped halfway from 100 to 160,
            // the next one starts at 130.
            m_from = face();
            m_to = target;
            m_faceMotion->setValue(0);
            m_faceMotion->animateTo(1);
        }
        if (label.fontSize != m_labelTo.fontSize || label.color != m_labelTo.color) {
            // As with the face, the style in view is taken before the target and the progress are
            // replaced.
            m_labelFrom = labelStyle();
            m_labelTo = label;
            m_labelMotion->setValue(0);
            m_labelMotion->animateTo(1);
        }
    }
    m_config = std::move(config);
    m_configured = true;
    // The icon widget takes its new size here, and applyFace() needs that size to centre it.
    configureCore();
    applyFace();
}

// The icon paints in its own widget, out of reach of the scale that paintEvent() sets on its
// painter, so the face scale is worked into its size instead: 38 at scale 1.06 becomes 40.28.
void ConnectButtonDisc::configureCore() {
    m_core->setConfig(ConnectButtonCore::Config{m_config.status, m_config.style.icon, m_config.style.iconColour,
                                                iconSizeFor(m_config.size) * m_faceScale, m_config.spin,
                                                m_config.breathing});
}

void ConnectButtonDisc::setFaceScale(qreal scale) {
    if (scale == m_faceScale) return;
    m_faceScale = scale;
    configureCore();
    applyFace();
}

QString ConnectButtonDisc::labelText() const {
    if (m_config.status == VpnStatus::connected && m_config.connectedLabel) return *m_config.connectedLabel;
    return m_config.style.label;
}

bool ConnectButtonDisc::isLabelShown() const {
    return showsLabel(m_config.size, m_config.compact);
}

// The line starts 0.06 of the size below the icon, 9.6 px for 160. It is laid out for the
// configured size, also while the face is still moving towards that size.
QRectF ConnectButtonDisc::labelRect() const {
    if (!isLabelShown()) return {};
    const qreal size = m_config.size;
    const qreal lineHeight = TextStyle{labelFontSizeFor(size), 700, 1.4, {}}.lineHeight();
    return QRectF((width() - size) / 2, iconTop() + iconSize() + 0.06 * size, size, lineHeight);
}

QSize ConnectButtonDisc::sizeHint() const {
    // The hint follows the moving face, not the configured size, so the element grows and shrinks
    // together with what it draws.
    const qreal faceSize = face().size;
    const int side = static_cast<int>(std::ceil(faceSize)) + 2 * paintMarginFor(faceSize);
    return QSize(side, side);
}

void ConnectButtonDisc::applyFace() {
    const QSize side = sizeHint();
    if (size() != side) {
        setFixedSize(side);
        updateGeometry();
    }
    // A new size already lays out the icon through resizeEvent(), but the icon can also change
    // while the element keeps its size, so it is placed here in either case.
    layoutCore();
    update();
}

// The icon, the gap and the label line are centred as one column, which lifts the icon above the
// middle when a label shows; without a label the icon alone is centred. Rounding starts the icon
// on a whole pixel.
qreal ConnectButtonDisc::iconTop() const {
    qreal column = iconSize();
    if (isLabelShown())
        column += 0.06 * m_config.size + TextStyle{labelFontSizeFor(m_config.size), 700, 1.4, {}}.lineHeight();
    return std::round((height() - column) / 2);
}

void ConnectButtonDisc::layoutCore() {
    const qreal icon = iconSize();
    const qreal top = iconTop();
    // The icon's unscaled place, moved towards the centre by the face scale.
    const QPointF centre = QRectF(rect()).center();
    const QPointF iconCentre(width() / 2.0, top + icon / 2);
    // An icon centre 15 px above the middle moves to 15.9 px above it at scale 1.06.
    const QPointF scaledCentre = centre + (iconCentre - centre) * m_faceScale;
    const qreal side = m_core->width();
    m_core->move(static_cast<int>(std::round(scaledCentre.x() - side / 2)),
                 static_cast<int>(std::round(scaledCentre.y() - side / 2)));
}

void ConnectButtonDisc::resizeEvent(QResizeEvent*) {
    layoutCore();
}

QRectF ConnectButtonDisc::circleFor(const Face& face) const {
    QRectF circle(0, 0, face.size, face.size);
    circle.moveCenter(QRectF(rect()).center());
    return circle;
}

// Later layers cover earlier ones: shadows, gradient, highlight, border and label. Everything is
// drawn unscaled, since any face scale is already on the painter.
void ConnectButtonDisc::paintFace(QPainter& painter, const Face& now) const {
    const QRectF circle = circleFor(now);
    QPainterPath facePath;
    facePath.addEllipse(circle);

    // The shadows first, scaled with the face like everything it draws.
    paintCircleShadow(painter, circle, now.drop);
    paintCircleShadow(painter, circle, now.glow);

    QLinearGradient gradient(circle.topLeft(), circle.bottomLeft());
    gradient.setColorAt(0, now.gradientStart);
    gradient.setColorAt(1, now.gradientEnd);
    painter.fillPath(facePath, gradient);

    // The highlight: centred at (0, −0.7) in alignment units, radius 0.9 of the side.
    const QPointF centre(circle.center().x(), circle.center().y() - 0.7 * circle.height() / 2);
    QRadialGradient highlight(centre, 0.9 * circle.width());
    highlight.setColorAt(0, atOpacity(Qt::white, highlightOpacityFor(m_config.status)));
    highlight.setColorAt(1, atOpacity(Qt::white, 0));
    painter.fillPath(facePath, highlight);

    if (now.borderWidth > 0) {
        // A stroke lies half on each side of its path, so the path is pulled in by half the width:
        // a border of 4 is inset by 2 and ends at the circle's edge.
        const qreal half = now.borderWidth / 2;
        painter.setPen(QPen(now.borderColour, now.borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(half, half, -half, -half));
    }

    if (isLabelShown()) {
        const LabelStyle style = labelStyle();
        QFont font = TextStyle{style.fontSize, 700, 1.4, style.color}.font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
        const qreal lineHeight = TextStyle{style.fontSize, 700, 1.4, {}}.lineHeight();
        const QRectF line(circle.left(), labelRect().top(), circle.width(), lineHeight);
        painter.save();
        // A label wider than the face is cut at the circle's width and does not run into the
        // margin.
        painter.setClipRect(line);
        painter.setFont(font);
        painter.setPen(style.color);
        drawCachedText(painter, line, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, labelText());
        painter.restore();
    }
}

// The key holds the values the picture is drawn from; a change of font or style is not among them,
// and changeEvent() drops the picture for that. The returned reference is to the member, which the
// next redraw replaces.
const QPixmap& ConnectButtonDisc::stillFace(const Face& now) {
    // The still face is drawn once into a picture of the element and copied
    // from it after that: the rings beneath and the icon above it move on
    // every frame, and each of their frames repaints the face around them.
    const qreal ratio = devicePixelRatioF();
    StillKey key{now, labelStyle(), labelText(), m_config.status, isLabelShown(), size(), ratio};
    if (!m_stillFace.isNull() && m_stillKey == key) return m_stillFace;
    // The picture has one pixel per device pixel: 200 × 200 at a ratio of 1.5 becomes 300 × 300.
    // Setting the same ratio on it lets paintFace() go on working in the widget's own coordinates.
    QPixmap picture(size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFace(painter, now);
    painter.end();
    m_stillFace = std::move(picture);
    m_stillKey = std::move(key);
    return m_stillFace;
}

void ConnectButtonDisc::paintEvent(QPaintEvent*) {
    const Face now = face();
    // A face that moves or swells is drawn afresh on every frame.
    const bool still = m_faceScale == 1 && !m_faceMotion->isAnimating() && !m_labelMotion->isAnimating();
    // The key does not cover the face scale, and a moving face would need a new picture each
    // frame, so the old one is released until the face rests.
    if (!still) m_stillFace = QPixmap();
    QPainter painter(this);
    if (still) painter.drawPixmap(0, 0, stillFace(now));
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_faceScale != 1) {
        const QPointF centre = QRectF(rect()).center();
        painter.translate(centre);
        painter.scale(m_faceScale, m_faceScale);
        painter.translate(-centre);
    }
    if (!still) paintFace(painter, now);

    // Ink: a white highlight while pressed, a white ripple from the press.
    const double splash = m_splashOpacity->value();
    // The ink is painted after the face and under the same scale, so it swells with it.
    if (!m_pressed && splash <= 0) return;
    QPainterPath facePath;
    facePath.addEllipse(circleFor(now));
    if (m_pressed) painter.fillPath(facePath, atOpacity(Qt::white, kHighlightOpacity));
    if (splash > 0) {
        QPainterPath ripple;
        const qreal radius = m_splashRadius->value();
        ripple.addEllipse(m_splashCentre, radius, radius);
        // Cutting the ripple to the circle keeps ink off the margin that holds the shadows. Its
        // opacity falls with the splash value: at 0.5 it is 0.06.
        painter.fillPath(facePath.intersected(ripple), atOpacity(Qt::white, kSplashOpacity * splash));
    }
}

// Only the circle takes presses, not the element's corners or its shadow margin. A face of 160
// reaches 80 px from the centre, and the face scale does not change that.
bool ConnectButtonDisc::inFace(const QPointF& point) const {
    const QPointF centre = QRectF(rect()).center();
    const QPointF d = point - centre;
    return std::hypot(d.x(), d.y()) <= face().size / 2;
}

void ConnectButtonDisc::mousePressEvent(QMouseEvent* event) {
    // Other buttons and presses outside the circle go to the base class, which ignores them, so a
    // parent widget may still handle them.
    if (event->button() != Qt::LeftButton || !inFace(event->position())) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_splashCentre = event->position();
    m_splashRadius->setValue(0);
    // The ripple's radius grows to the face's whole diameter, enough to cover the circle even from
    // a press at its edge.
    m_splashRadius->animateTo(face().size);
    m_splashOpacity->setValue(1);
    event->accept();
    update();
    if (m_config.onPressDown) m_config.onPressDown();
}

void ConnectButtonDisc::cancelPress() {
    // Moving out, leaving and releasing outside can follow one another in a single press; this
    // check lets onPressCancel run once for it.
    if (!m_pressed) return;
    m_pressed = false;
    m_splashOpacity->animateTo(0);
    update();
    if (m_config.onPressCancel) m_config.onPressCancel();
}

void ConnectButtonDisc::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // A release outside the circle counts as a cancel, one inside as a tap. A tap does not call
    // onPressCancel.
    if (!inFace(event->position())) {
        cancelPress();
        return;
    }
    // The press is closed before the tap runs, so whatever the tap rebuilds finds the face
    // unpressed.
    m_pressed = false;
    m_splashOpacity->animateTo(0);
    update();
    // A copy: the tap may rebuild this face.
    const std::function<void()> tap = m_config.onTap;
    if (tap) tap();
}

void ConnectButtonDisc::mouseMoveEvent(QMouseEvent* event) {
    // Leaving the circle ends the press for good: coming back with the button still down does not
    // resume it, as only a new press sets m_pressed.
    if (m_pressed && !inFace(event->position())) cancelPress();
    QWidget::mouseMoveEvent(event);
}

void ConnectButtonDisc::leaveEvent(QEvent* event) {
    cancelPress();
    QWidget::leaveEvent(event);
}

void ConnectButtonDisc::changeEvent(QEvent* event) {
    // The label's font follows the application's font and style.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) m_stillFace = QPixmap();
    // The label's text is part of the still picture's key, so a repaint is enough: a changed text
    // redraws the picture, an unchanged one reuses it.
    if (event->type() == QEvent::LanguageChange) update();
    QWidget::changeEvent(event);
}

#include "moc_connect_button_disc.cpp"
