/*
 * Watches a widget's events and shows a text bubble for it in the window's overlay. Entering
 * starts a wait, after which showBubble() asks for the text, builds a new bubble, places it and
 * starts the time until it hides. One timer serves both the wait and the showing time, so leaving,
 * pressing or hiding the target cancels whichever is pending.
 */
#include "core/ui/kit/app_tooltip.h"

#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_layout.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr qreal kTooltipPaddingX = 8;
constexpr qreal kTooltipPaddingY = 4;
constexpr int kTooltipGap = 6;
constexpr int kMaxTextWidth = 280;

// The bubble: a rounded box with a hairline border and a soft shadow.
class TooltipBubble final : public QWidget {
public:
    TooltipBubble(const QString& text, const AppTheme::TooltipStyle& style)
        : m_style(style), m_layout(text, style.text) {
        m_layout.setMaxLines(0);
        const QSizeF textSize = m_layout.layout(std::min<qreal>(kMaxTextWidth, m_layout.naturalWidth()));
        // The box sits inside the widget with room for the shadow around it: a text of 100 by 17
        // and a margin of 12 give a box of 116 by 25 at (12, 12) in a widget of 140 by 49.
        m_box = QRectF(margin(), margin(), std::ceil(textSize.width() + 2 * kTooltipPaddingX),
                       std::ceil(textSize.height() + 2 * kTooltipPaddingY));
        resize(static_cast<int>(m_box.width() + 2 * margin()), static_cast<int>(m_box.height() + 2 * margin()));
    }

    qreal margin() const { return m_style.shadow.extent(); }
    QRectF box() const { return m_box; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBoxShadow(painter, m_box, CornerRadii::all(m_style.radius), m_style.shadow);
        const qreal half = m_style.borderWidth / 2;
        painter.setPen(QPen(m_style.border, m_style.borderWidth));
        painter.setBrush(m_style.background);
        painter.drawRoundedRect(m_box.adjusted(half, half, -half, -half), m_style.radius, m_style.radius);
        m_layout.paint(painter, m_box.topLeft() + QPointF(kTooltipPaddingX, kTooltipPaddingY));
    }

private:
    AppTheme::TooltipStyle m_style;
    PlainTextLayout m_layout;
    QRectF m_box;
};
}  // namespace

// The target is the tooltip's parent and deletes it, so the caller does not own the result.
AppTooltip* AppTooltip::attach(QWidget* target, std::function<QString()> text) {
    return new AppTooltip(target, std::move(text));
}

AppTooltip::AppTooltip(QWidget* target, std::function<QString()> text)
    : QObject(target), m_target(target), m_text(std::move(text)) {
    target->installEventFilter(this);
}

bool AppTooltip::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_target) return false;
    switch (event->type()) {
        case QEvent::Enter: {
            const AppTheme theme = AppTheme::of(m_target);
            m_timer.startSingleShot(theme.tooltip.waitDuration, [this] { showBubble(); });
            break;
        }
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::Hide:
            m_timer.cancel();
            hideBubble();
            break;
        default:
            break;
    }
    // The target still gets its events, as the filter only looks on.
    return false;
}

void AppTooltip::showNow() {
    m_timer.cancel();
    showBubble();
}

void AppTooltip::showBubble() {
    OverlayHost* host = OverlayHost::of(m_target);
    const QString text = m_text ? m_text() : QString();
    // Checked before the old bubble is hidden, so an empty text leaves a bubble already on screen
    // alone.
    if (!host || text.isEmpty()) return;
    hideBubble();
    const AppTheme theme = AppTheme::of(m_target);
    auto* bubble = new TooltipBubble(text, theme.tooltip);
    // The overlay lies over the window but is no ancestor of the target.
    const QRect target(host->mapFromGlobal(m_target->mapToGlobal(QPoint(0, 0))), m_target->size());
    const qreal margin = bubble->margin();
    // The margin is taken off so that the gap is measured to the box, not to its shadow: with the
    // target's bottom at 100 and a margin of 12 the widget starts at 94 and the box at 106.
    QPoint topLeft(target.center().x() - static_cast<int>(bubble->box().width() / 2 + margin),
                   target.bottom() + kTooltipGap - static_cast<int>(margin));
    if (topLeft.y() + bubble->height() > host->height())
        topLeft.setY(target.top() - kTooltipGap - static_cast<int>(bubble->box().height() + margin));
    // The shadow may run past the host's sides, the box may not: at a host width of 400, a widget
    // of 140 with a margin of 12 goes no further right than 272. The max() keeps the upper bound
    // from falling below the lower one, which std::clamp requires.
    topLeft.setX(std::clamp(topLeft.x(), -static_cast<int>(margin),
                            std::max(0, host->width() - bubble->width() + static_cast<int>(margin))));
    bubble->move(topLeft);
    m_bubble = bubble;
    host->addFloating(bubble);
    m_timer.startSingleShot(theme.tooltip.showDuration, [this] { hideBubble(); });
}

void AppTooltip::hideBubble() {
    // deleteLater() only queues the deletion, so the bubble still exists for hide(), which takes
    // it off the screen at once.
    if (m_bubble) m_bubble->deleteLater();
    if (m_bubble) m_bubble->hide();
    m_bubble = nullptr;
}

#include "moc_app_tooltip.cpp"
