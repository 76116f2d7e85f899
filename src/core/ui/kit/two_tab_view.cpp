/*
 * Switches between two stacked pages from a painted tab bar or from swipes. Tab clicks, drags and
 * sideways wheel movement all end in selectIndex(), which updates the index, the stack and the bar
 * before it emits the signal. The view watches the pages and their descendants through an event
 * filter, so gestures are recognised wherever they land on a page. The bar reads the selected
 * index from the view and keeps only the animated position of its indicator.
 */
#include "core/ui/kit/two_tab_view.h"

#include "core/app_translations.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/app_animation.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

class TwoTabView::Bar final : public QWidget {
public:
    explicit Bar(TwoTabView* view)
        : QWidget(view), m_view(view), m_slide(new AppAnimation(200ms, easeOutCubicCurve(), this)) {
        setFixedHeight(kBarHeight);
        setCursor(Qt::PointingHandCursor);
        connect(m_slide, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
    // Places the indicator without a slide, as the first display needs.
    void jumpTo(int index) { m_slide->setValue(index); }
    void slideTo(int index) { m_slide->animateTo(index); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release can arrive from outside the bar after a press on it, and then selects nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_view->selectIndex(event->position().x() < width() / 2.0 ? 0 : 1);
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) update();
        QWidget::changeEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = AppPalette::of(this);
        const qreal half = width() / 2.0;
        for (int i = 0; i < 2; ++i) {
            const bool selected = i == m_view->currentIndex();
            const TextStyle style{15, selected ? 600 : 500, 1.3, selected ? palette.brand : palette.textSecondary};
            painter.setFont(style.font());
            painter.setPen(style.color);
            drawCachedText(painter, QRectF(i * half, 0, half, height() - 3), Qt::AlignCenter,
                           appText(m_view->m_keys[static_cast<std::size_t>(i)]));
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.brandTint);
        painter.drawRect(QRectF(0, height() - 1, width(), 1));
        const qreal indicator = std::min<qreal>(48, half * 0.5);
        // The slide value counts in tabs. In a bar 300 wide, half is 150 and the indicator 48, so
        // left goes from 51 at value 0 through 126 at 0.5 to 201 at 1.
        const qreal left = m_slide->value() * half + (half - indicator) / 2;
        painter.setBrush(palette.brand);
        painter.drawRoundedRect(QRectF(left, height() - 3, indicator, 3), 1.5, 1.5);
    }

private:
    TwoTabView* m_view;
    AppAnimation* m_slide;
};

TwoTabView::TwoTabView(const QString& firstKey, const QString& secondKey, QWidget* first, QWidget* second,
                       int initialIndex, QWidget* parent)
    : QWidget(parent), m_keys{firstKey, secondKey}, m_index(initialIndex == 1 ? 1 : 0) {
    m_bar = new Bar(this);
    m_bar->jumpTo(m_index);
    auto* body = new QWidget;
    m_stack = new QStackedLayout(body);
    m_stack->addWidget(first);
    m_stack->addWidget(second);
    m_stack->setCurrentIndex(m_index);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(body, 1);
    // Swipes are seen on the way to the pages' children, which still get them.
    for (QWidget* page : {first, second}) {
        page->installEventFilter(this);
        // The search is recursive but sees only the children present now, so pages should be fully
        // built before they are passed in.
        for (QWidget* child : page->findChildren<QWidget*>()) child->installEventFilter(this);
    }
}

QWidget* TwoTabView::bar() const {
    return m_bar;
}

QWidget* TwoTabView::page(int index) const {
    return m_stack->widget(index);
}

QPoint TwoTabView::tabCentre(int index) const {
    // The middle of a tab lies at a quarter or three quarters of the bar: 100 or 300 for a width
    // of 400.
    return m_bar->mapTo(this, QPoint(m_bar->width() / 4 + (index == 1 ? m_bar->width() / 2 : 0), kBarHeight / 2));
}

void TwoTabView::selectIndex(int index) {
    // Clamping lets callers ask for the page beyond either end: a swipe past the last page becomes
    // index 1 again and stops at the check below.
    index = std::clamp(index, 0, 1);
    if (index == m_index) return;
    m_index = index;
    m_stack->setCurrentIndex(index);
    m_bar->slideTo(index);
    // The labels' weight and colour depend on the index, not on the slide, so they change at once.
    m_bar->update();
    emit currentIndexChanged(index);
}

bool TwoTabView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                m_pressed = true;
                // Global coordinates keep press and release comparable even if different widgets
                // report them.
                m_pressAt = mouse->globalPosition().toPoint();
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!m_pressed || mouse->button() != Qt::LeftButton) break;
            // An event that a child ignores goes on to its parent, which is filtered too; clearing
            // the flag makes such a release count once.
            m_pressed = false;
            const QPoint delta = mouse->globalPosition().toPoint() - m_pressAt;
            // A drag by (-80, 20) moves on to the next page; (-80, 90) is more upright than
            // sideways, and (-60, 0) is not over the limit.
            if (std::abs(delta.x()) > kSwipeDistance && std::abs(delta.x()) > std::abs(delta.y()))
                selectIndex(delta.x() < 0 ? m_index + 1 : m_index - 1);
            break;
        }
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // Without pixel deltas, half the angle stands in: a sideways notch of 120 counts as
            // 60, so one notch does not switch but a second in the same direction does.
            const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() / 2 : wheel->pixelDelta();
            if (std::abs(delta.x()) <= std::abs(delta.y())) {
                // Upright movement ends the sideways gesture, so separate small nudges do not add
                // up across a scroll.
                m_wheelDx = 0;
                break;
            }
            m_wheelDx += delta.x();
            if (std::abs(m_wheelDx) > kSwipeDistance) {
                selectIndex(m_wheelDx < 0 ? m_index + 1 : m_index - 1);
                m_wheelDx = 0;
            }
            // Consuming the event keeps the pages from scrolling sideways and the parent's filter
            // from adding the same delta again.
            return true;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

#include "moc_two_tab_view.cpp"
