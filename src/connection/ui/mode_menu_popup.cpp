/*
 * Builds the menu card, places it on the screen and shows it as a modal layer whose completion
 * carries the chosen value. open clamps the wanted position, turns it into an anchor for the layer
 * and makes the card's entrance follow the layer's route animation. A tapped row closes the layer
 * around it with its own value, and that value reaches whoever waits on the completion.
 * heightForWidth and resizeEvent stack the header and the rows by the same sums, so a change to
 * one needs the same change in the other.
 */
#include "connection/ui/mode_menu_popup.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_layout.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/transition_effect.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
const TextStyle kTitleStyle{12, 600, 1.3, {}};
constexpr int kPadding = 6;
constexpr int kTitleTop = 10;
constexpr int kTitleBottom = 6;
constexpr int kTitleInset = 12;
}  // namespace

ModeMenuPopup::ModeMenuPopup(QString title, QList<ModeMenuItem> items, QVariant current, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)) {
    setObjectName(QStringLiteral("ModeMenuPopup"));
    for (ModeMenuItem& item : items) {
        // Copied before the item is moved into the row below, because the tap handler needs the
        // value too.
        const QVariant value = item.value;
        const bool selected = value == current;
        auto* row = new ModeMenuRow(std::move(item), selected, {}, this);
        // Set after construction because the handler captures the row itself, which is why the
        // constructor is given an empty one.
        row->setOnTap([row, value] { ModalLayer::closeEnclosing(row, value); });
        m_rows.append(row);
    }
}

QPoint ModeMenuPopup::placement(QSize screen, qreal safeTop, qreal top, qreal centreX) {
    // A screen too small for the bounds keeps the lower bound.
    const qreal left =
        std::max<qreal>(kEdgeMargin, std::min<qreal>(centreX - kWidth / 2.0, screen.width() - kWidth - kEdgeMargin));
    // With a screen 800 high and a safe top of 24, a wanted top of 700 becomes 800 - 260 = 540,
    // and a wanted top of 10 becomes 24 + 12 = 36.
    const qreal y = std::max<qreal>(safeTop + kEdgeMargin, std::min<qreal>(top, screen.height() - kBottomReserve));
    return QPoint(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(y)));
}

std::shared_ptr<ModalCompletion> ModeMenuPopup::open(OverlayHost* host, qreal top, qreal centreX, QString title,
                                                     QList<ModeMenuItem> items, QVariant current) {
    if (!host) return nullptr;
    auto* popup = new ModeMenuPopup(std::move(title), std::move(items), std::move(current));
    const QPoint at = placement(host->size(), host->insets().safeTop, top, centreX);
    ModalLayer::Options options;
    options.kind = ModalLayer::Kind::popup;
    options.barrierDismissible = true;
    options.barrierColor = QColor(0, 0, 0, kBarrierAlpha);
    // A popup layer right-aligns its panel with the anchor's right edge and
    // puts it under the anchor's bottom: this anchor ends where the popup does.
    options.anchor = QRectF(at.x(), at.y() - 1, kWidth, 1);
    options.panelRadii = CornerRadii::all(kRadius);
    options.panelShadows = {BoxShadow{QColor(0, 0, 0, 36), QPointF(0, 8), 24, 0}};
    auto* layer = new ModalLayer(host, popup, options);
    layer->setAccessibleName(QString::fromLatin1(kBarrierLabel));
    // The route was started by the layer at this same instant.
    layer->routeAnimation()->setDuration(kTransition);
    popup->setAnimation(layer->routeAnimation());
    return layer->completion();
}

void ModeMenuPopup::setAnimation(AppAnimation* animation) {
    m_entrance->follow(animation);
}

int ModeMenuPopup::headerHeight() const {
    // Rounded up to whole pixels because the rows are stacked from this y in integer coordinates.
    return static_cast<int>(std::ceil(kTitleTop + kTitleStyle.lineHeight() + kTitleBottom));
}

int ModeMenuPopup::heightForWidth(int width) const {
    // The padding counted here is the gap below the last row; above the first row the header
    // already brings its own margins.
    int height = headerHeight() + kPadding;
    for (const ModeMenuRow* row : m_rows) height += row->heightForWidth(width - 2 * kPadding);
    return height;
}

QSize ModeMenuPopup::sizeHint() const {
    return QSize(kWidth, heightForWidth(kWidth));
}

void ModeMenuPopup::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    int y = headerHeight();
    for (ModeMenuRow* row : m_rows) {
        // There is no layout object, so rows are placed by hand. Their texts wrap, so a new width
        // can change a row's height and move the rows below it.
        const int h = row->heightForWidth(width() - 2 * kPadding);
        row->setGeometry(kPadding, y, width() - 2 * kPadding, h);
        y += h;
    }
}

void ModeMenuPopup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // Half the 0.8 px pen width, so the outline is not cut off at the widget's edge.
    const qreal half = 0.4;
    painter.setPen(QPen(palette.brandTint, 0.8));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kRadius, kRadius);
    PlainTextLayout title(m_title, kTitleStyle.withColor(palette.textSecondary));
    title.setMaxLines(1);
    title.setEllipsis(true);
    // The title starts at 6 + 12 = 18 px, in line with the row icons: a row begins at 6 and pads
    // its content by 12.
    title.layout(width() - 2 * (kPadding + kTitleInset));
    title.paint(painter, QPointF(kPadding + kTitleInset, kTitleTop));
}

#include "moc_mode_menu_popup.cpp"
