/*
 * Turns mouse drags, wheel input and refresh keys on a wrapped scroll area into one pull distance,
 * and runs an asynchronous refresh when a pull goes far enough. Drag and wheel events reach
 * eventFilter(), which feeds setPull(); release() then either lets the pull fall back or hands
 * over to completePull(), where the keys enter directly. An accepted pull sets m_refreshing and
 * starts runRefresh(), which ends in finishRefresh(). m_settle closes the indicator by driving
 * setPull() down to 0, so code that sets the pull by hand stops that animation first.
 */
#include "core/ui/kit/cooldown_refresh_view.h"

#include "core/async.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/box_shadow.h"
#include "core/ui/paint/progress_ring.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

using namespace std::chrono_literals;

namespace {
constexpr qreal kIndicatorSize = 40;
constexpr qreal kRingSize = 20;
// A pull moves the indicator at half the pointer's speed.
constexpr qreal kResistance = 0.5;
// 1.5 × 64 = 96 px, which the pointer reaches after 192 px at half speed; arming at 64 px takes
// 128 px.
constexpr qreal kMaxPull = 1.5 * CooldownRefreshView::kArmDistance;
const BoxShadow kShadow{QColor(0, 0, 0, 36), QPointF(0, 2), 6, 0};
}  // namespace

// The round spinner that comes down with a pull and stays while refreshing.
class CooldownRefreshView::Indicator final : public QWidget {
public:
    explicit Indicator(QWidget* parent) : QWidget(parent), m_turn(new AppAnimation(ProgressRing::kCycle, {}, this)) {
        setObjectName(QStringLiteral("PullRefreshIndicator"));
        // The indicator lies over the viewport, so without this it would take the mouse events the
        // scroll area needs.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(m_turn, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        // Leaves room for the shadow on both sides, because a widget cannot paint outside its box.
        const int side = static_cast<int>(kIndicatorSize + 2 * kShadow.extent());
        resize(side, side);
    }

    void showProgress(qreal fraction, bool spinning) {
        m_fraction = fraction;
        // setPull() calls this repeatedly, so a turn already under way is left alone; restarting
        // it each time would make the ring jump back.
        if (spinning && !m_turn->isAnimating()) m_turn->repeat();
        if (!spinning) m_turn->stop();
        update();
    }
    qreal margin() const { return kShadow.extent(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = AppPalette::of(this);
        const QRectF circle(margin(), margin(), kIndicatorSize, kIndicatorSize);
        // Fades in faster than the pull grows: full opacity comes at two thirds of the arm
        // distance, about 43 px.
        painter.setOpacity(std::clamp(m_fraction * 1.5, 0.0, 1.0));
        paintCircleShadow(painter, circle, kShadow);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.surface);
        painter.drawEllipse(circle);
        QRectF ring(0, 0, kRingSize, kRingSize);
        ring.moveCenter(circle.center());
        if (m_turn->isAnimating()) {
            paintProgressRing(painter, ring, CooldownRefreshView::kStroke, palette.brand, m_turn->value());
            return;
        }
        // While pulling, the arc grows with the pull.
        QPen pen(palette.brand, CooldownRefreshView::kStroke);
        painter.setPen(pen);
        const qreal inset = CooldownRefreshView::kStroke / 2;
        // Qt counts arcs in sixteenths of a degree, from 3 o'clock and counter-clockwise. The arc
        // thus starts at 12 o'clock and the negative span runs clockwise: a 32 px pull gives 0.5 ×
        // 300 = 150 degrees, and past 64 px it stays at 300.
        painter.drawArc(ring.adjusted(inset, inset, -inset, -inset), 90 * 16,
                        static_cast<int>(-std::min(1.0, m_fraction) * 300 * 16));
    }

private:
    AppAnimation* m_turn;
    qreal m_fraction = 0;
};

CooldownRefreshView::CooldownRefreshView(QAbstractScrollArea* child, std::function<QCoro::Task<>()> onRefresh,
                                         QWidget* parent)
    : QWidget(parent),
      m_child(child),
      m_onRefresh(std::move(onRefresh)),
      m_cooldown(60s),
      m_indicator(new Indicator(this)),
      m_settle(new AppAnimation(200ms, easeOutCubicCurve(), this)) {
    // The indicator was created first, so the child now stacks above it; setPull() raises the
    // indicator again when it shows.
    child->setParent(this);
    child->viewport()->installEventFilter(this);
    child->installEventFilter(this);
    m_indicator->hide();
    connect(m_settle, &AppAnimation::valueChanged, this, [this](double value) { setPull(value); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The view takes no focus itself; refresh keys arrive in keyPressEvent() when the focused
    // child leaves them unhandled.
    setFocusPolicy(Qt::NoFocus);
}

// Content too short to scroll has an empty range, so its value equals the minimum and it counts as
// being at the top.
bool CooldownRefreshView::atTop() const {
    const QScrollBar* bar = m_child->verticalScrollBar();
    return !bar || bar->value() <= bar->minimum();
}

// Single place where the pull changes and the indicator follows. The pull is held within 0 to 96
// px, so dragging upwards past the origin just gives 0.
void CooldownRefreshView::setPull(qreal pull) {
    m_pull = std::clamp<qreal>(pull, 0, kMaxPull);
    const bool visible = m_refreshing || m_pull > 0;
    m_indicator->setVisible(visible);
    if (!visible) return;
    // While refreshing, the spinner never rises above its resting place, whatever the pull is.
    const qreal travel = m_refreshing ? std::max(m_pull, kDisplacement) : m_pull;
    const qreal top = travel - kIndicatorSize;
    // Puts the circle's centre `travel` px below the top edge; the margin is taken off because the
    // widget is larger than the circle by its shadow.
    m_indicator->move(static_cast<int>((width() - m_indicator->width()) / 2),
                      static_cast<int>(top + kIndicatorSize / 2 - m_indicator->margin()));
    m_indicator->showProgress(m_refreshing ? 1 : m_pull / kArmDistance, m_refreshing);
    m_indicator->raise();
}

void CooldownRefreshView::release() {
    m_dragging = false;
    m_wheelRelease.cancel();
    // A key can start a refresh in the middle of a drag; letting go of the mouse then must not
    // close the spinner.
    if (m_refreshing) return;
    if (m_pull >= kArmDistance) {
        completePull();
    } else {
        // Starts the way back from the current pull, not from where the last animation ended.
        m_settle->setValue(m_pull);
        m_settle->animateTo(0);
    }
}

// Shared end of a released pull and of the keys, which call it without any pull.
void CooldownRefreshView::completePull() {
    if (m_refreshing) return;
    emit pullCompleted();
    if (!m_cooldown.tryAccept()) {
        // Within the cooldown: the indicator just closes.
        m_settle->setValue(m_pull);
        m_settle->animateTo(0);
        return;
    }
    // Set before setPull(), which reads it to choose the spinning ring over the growing arc.
    m_refreshing = true;
    m_settle->stop();
    setPull(kDisplacement);
    fireAndForget(runRefresh(QPointer<CooldownRefreshView>(this), m_onRefresh));
}

// Static, with both arguments held by value in the coroutine, so that it can outlive the view: the
// callback stays alive, and the QPointer turns null if the view is destroyed during the wait.
QCoro::Task<> CooldownRefreshView::runRefresh(QPointer<CooldownRefreshView> view,
                                              std::function<QCoro::Task<>()> onRefresh) {
    std::exception_ptr failure;
    try {
        co_await onRefresh();
    } catch (...) {
        failure = std::current_exception();
    }
    if (view) {
        // Forgets the accepted time so that the next pull can retry at once.
        if (failure) view->m_cooldown.reset();
        view->finishRefresh();
    }
    // A failure goes on to the app's error hook, as an unawaited one does.
    if (failure) std::rethrow_exception(failure);
}

void CooldownRefreshView::finishRefresh() {
    // Cleared before the animation, as setPull() would otherwise hold the spinner at 40 px and
    // never hide it.
    m_refreshing = false;
    m_settle->setValue(kDisplacement);
    m_settle->animateTo(0);
}

bool CooldownRefreshView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_child->viewport()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                // Only a press made at the top can start a pull; a drag that scrolls up to the top
                // later does not.
                if (mouse->button() == Qt::LeftButton && atTop() && !m_refreshing) {
                    m_dragging = true;
                    m_dragOrigin = mouse->position().y();
                }
                break;
            }
            case QEvent::MouseMove:
                if (m_dragging) {
                    const qreal moved = static_cast<QMouseEvent*>(event)->position().y() - m_dragOrigin;
                    m_settle->stop();
                    setPull(moved * kResistance);
                }
                break;
            case QEvent::MouseButtonRelease:
                if (m_dragging) release();
                break;
            case QEvent::Wheel: {
                auto* wheel = static_cast<QWheelEvent*>(event);
                // Touchpads may report pixels; otherwise a usual wheel notch of 120 gives 60,
                // which the resistance makes 30 px. Two notches pull 60 px and fall short of 64,
                // three arm the refresh.
                const qreal delta =
                    !wheel->pixelDelta().isNull() ? wheel->pixelDelta().y() : wheel->angleDelta().y() / 2.0;
                if (m_refreshing || !atTop()) break;
                // Scrolling down counts only while a pull is open, and shrinks it.
                if (delta > 0 || m_pull > 0) {
                    m_settle->stop();
                    setPull(m_pull + delta * kResistance);
                    if (wheel->phase() == Qt::ScrollEnd)
                        release();
                    else
                        m_wheelRelease.startSingleShot(kWheelRelease, [this] { release(); });
                    // Upward input is consumed by the pull; downward input still goes on to the
                    // scroll area.
                    return delta > 0;
                }
                break;
            }
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CooldownRefreshView::keyPressEvent(QKeyEvent* event) {
    const bool refreshKey =
        event->key() == Qt::Key_F5 || (event->key() == Qt::Key_R && (event->modifiers() & Qt::ControlModifier));
    // A held key refreshes once; its repeats go to the base class.
    if (refreshKey && !event->isAutoRepeat()) {
        completePull();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CooldownRefreshView::resizeEvent(QResizeEvent*) {
    m_child->setGeometry(rect());
    // The pull is unchanged, but the indicator has to be centred again for the new width.
    setPull(m_pull);
}

#include "moc_cooldown_refresh_view.cpp"
