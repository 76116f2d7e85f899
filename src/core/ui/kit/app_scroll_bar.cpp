/*
 * Replaces the platform's drawing and pointer handling of a scroll bar while QScrollBar keeps the
 * range, page step and position. Painting and hit testing both go through handleRect(), which maps
 * the slider position to pixels, and valueAt() maps a dragged handle back to a value. A drag runs
 * from press to release with m_dragging and m_grabOffset as its state; hovering or dragging also
 * widens and darkens the handle.
 */
#include "core/ui/kit/app_scroll_bar.h"

#include "core/ui/kit/app_palette.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>

#include <algorithm>
#include <cmath>

namespace {
// The bar keeps its own room beside the view: a platform style with
// overlay ("transient") bars would lay it over the content, over the
// controls at the view's edge.
class BarStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ScrollBar_Transient) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle* barStyle() {
    // One style serves all the bars. setStyle() takes no ownership, so the application object is
    // made its parent, and the first bar must be created after the QApplication.
    static BarStyle* style = [] {
        auto* created = new BarStyle;
        created->setParent(qApp);
        return created;
    }();
    return style;
}
}  // namespace

AppScrollBar::AppScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
    setStyle(barStyle());
    // Only the handle is painted, so Qt must fill in what lies behind the bar; marked as opaque,
    // the bar would keep stale pixels where the handle was.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

void AppScrollBar::install(QAbstractScrollArea* area) {
    // The area takes ownership of the new bar and deletes the one it had, so pointers to the old
    // bars must not be kept across this call.
    area->setVerticalScrollBar(new AppScrollBar(Qt::Vertical));
    area->setHorizontalScrollBar(new AppScrollBar(Qt::Horizontal));
}

QSize AppScrollBar::sizeHint() const {
    const int length = static_cast<int>(std::ceil(kMinHandleLength + 2 * kInset));
    return orientation() == Qt::Vertical ? QSize(kThickness, length) : QSize(length, kThickness);
}

QSize AppScrollBar::minimumSizeHint() const {
    return sizeHint();
}

qreal AppScrollBar::along(const QPointF& point) const {
    return orientation() == Qt::Vertical ? point.y() : point.x();
}

qreal AppScrollBar::trackLength() const {
    const int extent = orientation() == Qt::Vertical ? height() : width();
    return std::max<qreal>(0, extent - 2 * kInset);
}

qreal AppScrollBar::handleLength() const {
    const qreal track = trackLength();
    const qreal range = maximum() - minimum();
    if (range <= 0) return track;
    const qreal page = std::max(1, pageStep());
    // The handle takes the share of the track that the page has of the whole content: a track of
    // 196 with range 300 and page 100 gives 196 * 100 / 400 = 49. With range 1900 it would be 9.8
    // and is raised to 28. The lower bound shrinks with a track shorter than 28, as std::clamp
    // needs its bounds in order.
    return std::clamp(track * page / (range + page), std::min(kMinHandleLength, track), track);
}

QRectF AppScrollBar::handleRect() const {
    const qreal range = maximum() - minimum();
    if (range <= 0) return {};
    const qreal length = handleLength();
    // The handle travels over the track less its own length. With track 196, handle 49 and range
    // 300, position 150 starts it at 2 + 147 * 0.5 = 75.5. The slider position is used, not the
    // value, so the handle follows the pointer even if tracking is off.
    const qreal start = kInset + (trackLength() - length) * (sliderPosition() - minimum()) / range;
    const qreal breadth = (m_hovered || m_dragging) ? kHoverBreadth : kHandleBreadth;
    const qreal side = orientation() == Qt::Vertical ? width() : height();
    const qreal across = (side - breadth) / 2;
    return orientation() == Qt::Vertical ? QRectF(across, start, breadth, length)
                                         : QRectF(start, across, length, breadth);
}

// The inverse of the start computed in handleRect(): a start of 75.5 with 147 of room gives 0.5,
// the middle of the range. Starts beyond the track are clamped, so a drag past either end stops at
// the limit, and a handle that fills the track answers the minimum instead of dividing by zero.
int AppScrollBar::valueAt(qreal handleStart) const {
    const qreal room = trackLength() - handleLength();
    if (room <= 0) return minimum();
    const qreal fraction = std::clamp((handleStart - kInset) / room, 0.0, 1.0);
    return minimum() + static_cast<int>(std::lround(fraction * (maximum() - minimum())));
}

QColor AppScrollBar::handleColor() const {
    return withOpacity(AppPalette::of(this).textSecondary, (m_hovered || m_dragging) ? kActiveOpacity : kHandleOpacity);
}

void AppScrollBar::paintEvent(QPaintEvent*) {
    const QRectF handle = handleRect();
    if (handle.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(handleColor());
    const qreal radius = std::min(handle.width(), handle.height()) / 2;
    painter.drawRoundedRect(handle, radius, radius);
}

void AppScrollBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || maximum() <= minimum()) {
        event->ignore();
        return;
    }
    event->accept();
    const QRectF handle = handleRect();
    const qreal at = along(event->position());
    const qreal start = orientation() == Qt::Vertical ? handle.top() : handle.left();
    const qreal end = orientation() == Qt::Vertical ? handle.bottom() : handle.right();
    if (at >= start && at <= end) {
        m_dragging = true;
        // Remembers where the handle was gripped; without it the handle's start would jump to the
        // pointer on the first move.
        m_grabOffset = at - start;
        setSliderDown(true);
    } else {
        // A press beside the handle pages once towards the press.
        triggerAction(at < start ? SliderPageStepSub : SliderPageStepAdd);
    }
    update();
}

void AppScrollBar::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        setSliderPosition(valueAt(along(event->position()) - m_grabOffset));
        event->accept();
        return;
    }
    event->ignore();
}

void AppScrollBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (m_dragging) {
        m_dragging = false;
        // Ends the drag for QAbstractSlider too, which with tracking off takes over the dragged
        // position as its value only now.
        setSliderDown(false);
    }
    event->accept();
    update();
}

void AppScrollBar::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QScrollBar::enterEvent(event);
}

void AppScrollBar::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QScrollBar::leaveEvent(event);
}

void AppScrollBar::contextMenuEvent(QContextMenuEvent* event) {
    // The platform bar's menu places by its own arrows and groove; this bar has neither.
    event->ignore();
}

#include "moc_app_scroll_bar.cpp"
