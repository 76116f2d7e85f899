/*
 * Draws a pill-shaped chip from a stored Config and turns a tap on it into a choice from a menu. A
 * tap leads to openMenu, which converts the chip's position to the overlay host's coordinates,
 * opens the popup there and hands its completion to a coroutine that waits for the answer. That
 * coroutine holds copies of the current value and the callback, not the chip, so a new config or
 * the chip's deletion does not disturb a pending menu. sizeHint and paintEvent add up the same
 * horizontal constants and have to change together.
 */
#include "connection/ui/mode_menu_chip.h"
#include "core/ui/kit/intro_targets.h"

#include "connection/ui/connection_icons.h"
#include "connection/ui/mode_menu_popup.h"
#include "core/async.h"
#include "core/in_flight_guard.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/modal_completion.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/text_style.h"

#include <QPainter>

#include <cmath>

namespace {
const TextStyle kLabelStyle{13, 600, 1.3, {}};
constexpr qreal kInnerPadding = 4;
constexpr qreal kLabelGap = 8;
constexpr qreal kArrowGap = 2;
constexpr qreal kEndPadding = 8;

// A named coroutine: the chip may be rebuilt or gone by the time the menu answers.
QCoro::Task<> awaitChoice(std::shared_ptr<ModalCompletion> completion, QVariant current,
                          std::function<void(const QVariant&)> onSelect) {
    QCoro::Task<std::optional<QVariant>> answer = awaitModal(std::move(completion));
    const std::optional<QVariant> chosen = co_await answer;
    // A dismissed menu, an unchanged value and a missing callback all end here. The comparison
    // uses the value from the moment the menu opened, not the one the chip may hold by now.
    if (!chosen || *chosen == current || !onSelect) co_return;
    onSelect(*chosen);
}
}  // namespace

ModeMenuChip::ModeMenuChip(QWidget* parent) : TappableWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setOnTap([this] { runOncePerFrame([this] { openMenu(); }); });
}

void ModeMenuChip::setConfig(Config config) {
    m_config = std::move(config);
    if (!m_config.key.isEmpty()) IntroTargets::mark(this, m_config.key);
    // The Fixed size policy makes the layout take sizeHint as it is, and that depends on the
    // label, so a new label needs a new layout pass as well as a repaint.
    updateGeometry();
    update();
}

void ModeMenuChip::openMenu() {
    OverlayHost* host = OverlayHost::of(this);
    if (!host) return;
    const QPoint topLeft = host->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
    const qreal centreX = topLeft.x() + width() / 2.0;
    const qreal top = topLeft.y() + height() + kPopupGap;
    std::shared_ptr<ModalCompletion> completion =
        ModeMenuPopup::open(host, top, centreX, m_config.menuTitle, m_config.items, m_config.current);
    if (!completion) return;
    fireAndForget(awaitChoice(std::move(completion), m_config.current, m_config.onSelect));
}

QSize ModeMenuChip::sizeHint() const {
    PlainTextLayout label(m_config.label, kLabelStyle);
    // Everything but the label takes 4 + 28 + 8 + 2 + 20 + 8 = 70 px. A label of 50.3 px gives
    // 120.3, rounded up to 121 so that the label still fits without an ellipsis.
    const qreal width =
        kInnerPadding + kCircle + kLabelGap + label.naturalWidth() + kArrowGap + kArrowSize + kEndPadding;
    return QSize(static_cast<int>(std::ceil(width)), kHeight);
}

QPainterPath ModeMenuChip::tapShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    return path;
}

void ModeMenuChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // Half a pixel of inset keeps the 1 px outline wholly inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withOpacity(palette.brand, 0.22), 1));
    painter.setBrush(withOpacity(palette.brand, 0.08));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    paintInk(painter, palette.brand);

    const qreal middle = height() / 2.0;
    const QRectF circle(kInnerPadding, middle - kCircle / 2, kCircle, kCircle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.brand);
    painter.drawEllipse(circle);
    const QRectF iconBox(circle.center().x() - kIconSize / 2, circle.center().y() - kIconSize / 2, kIconSize,
                         kIconSize);
    AppIcons::paint(painter, iconBox, m_config.icon, kIconSize, Qt::white);

    const qreal labelX = circle.right() + kLabelGap;
    const qreal arrowX = width() - kEndPadding - kArrowSize;
    PlainTextLayout label(m_config.label, kLabelStyle.withColor(palette.textPrimary));
    label.setMaxLines(1);
    label.setEllipsis(true);
    // This is the chip's width less the same 70 px that sizeHint adds, so 121 px leaves 51 for the
    // label. A narrower chip elides it, and the floor of 1 avoids a zero or negative layout width.
    const QSizeF size = label.layout(std::max<qreal>(1, arrowX - kArrowGap - labelX));
    label.paint(painter, QPointF(labelX, middle - size.height() / 2));
    AppIcons::paint(painter, QRectF(arrowX, middle - kArrowSize / 2, kArrowSize, kArrowSize),
                    ConnectionIcons::arrowDropDown, kArrowSize, palette.textSecondary);
}

#include "moc_mode_menu_chip.cpp"
