/*
 * Lays a barrier over the host and shows one panel on it as a dialog, sheet or popup. m_route runs
 * to 1 to open and back to 0 to close; its steps go through applyRoute(), which takes the resting
 * place from targetPanelGeometry() and adds the motion. close() delivers the answer, leaves the
 * host and returns the focus before the closing motion, and the layer deletes itself when that
 * motion ends. Until noteOpened() has run, the layer also filters the events of the whole
 * application.
 */
#include "core/ui/kit/modal_layer.h"

#include "core/ui/kit/bottom_sheet_frame.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/preferred_height.h"
#include "core/ui/kit/reading_focus_order.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/transition_effect.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {
constexpr std::chrono::milliseconds kDialogEnter{150};
constexpr std::chrono::milliseconds kSheetEnter{250};
constexpr std::chrono::milliseconds kPopupEnter{200};
constexpr std::chrono::milliseconds kKeyboardMotion{180};
constexpr int kDialogInsetX = 40;
constexpr int kDialogInsetY = 24;
constexpr int kPopupMargin = 8;
constexpr qreal kPopupMinWidth = 200;
constexpr qreal kPopupMaxWidth = 280;

std::chrono::milliseconds enterDuration(ModalLayer::Kind kind) {
    switch (kind) {
        case ModalLayer::Kind::sheet:
            return kSheetEnter;
        case ModalLayer::Kind::popup:
            return kPopupEnter;
        case ModalLayer::Kind::dialog:
            break;
    }
    return kDialogEnter;
}

}  // namespace

ModalLayer::ModalLayer(OverlayHost* host, QWidget* panel, Options options)
    : QWidget(host),
      m_host(host),
      m_panel(panel),
      m_options(std::move(options)),
      m_completion(std::make_shared<ModalCompletion>()),
      // A popup's panel puts its own curve on the route's linear motion.
      m_route(new AppAnimation(m_options.enterDuration.value_or(enterDuration(m_options.kind)),
                               m_options.kind == Kind::popup ? QEasingCurve(QEasingCurve::Linear) : easeOutCubicCurve(),
                               this)),
      m_keyboard(new AppAnimation(kKeyboardMotion, easeOutCurve(), this)) {
    setObjectName(QStringLiteral("ModalLayer"));
    setFocusPolicy(Qt::StrongFocus);
    // Read before the focus moves inside, so that close() can give it back.
    m_previousFocus = QApplication::focusWidget();
    panel->setParent(this);
    panel->installEventFilter(this);
    // Only dialogs fade and scale through an effect; a sheet slides by its geometry.
    if (m_options.kind == Kind::dialog && !m_options.panelAnimatesItself) {
        m_transition = new TransitionEffect(this);
        panel->setGraphicsEffect(m_transition);
    }
    connect(m_route, &AppAnimation::valueChanged, this, &ModalLayer::applyRoute);
    connect(m_route, &AppAnimation::finished, this, [this] {
        if (m_closing) {
            // Deferred, because this runs inside a signal of m_route, which is a child of the
            // layer.
            deleteLater();
        } else if (m_transition && m_options.kind == Kind::dialog) {
            // Fully shown: paint the dialog directly again.
            m_panel->setGraphicsEffect(nullptr);
            // Taking the effect off the panel deleted it, so the pointer must not be kept.
            m_transition = nullptr;
        }
    });
    // Set without motion, so a sheet opened over a keyboard that is already up starts above it;
    // later changes are animated.
    m_keyboard->setValue(host->insets().keyboardBottom);
    connect(host, &OverlayHost::insetsChanged, this,
            [this] { m_keyboard->animateTo(m_host->insets().keyboardBottom); });
    connect(m_keyboard, &AppAnimation::valueChanged, this, &ModalLayer::relayout);
    host->attachModal(this);
    // Puts the panel at the start of its motion before it is shown, so no frame has it fully open.
    applyRoute(0);
    panel->show();
    show();
    m_route->animateTo(1);
    focusFirstControl();
    // Opened once the turn that made it is over (the content has placed its
    // focus by then), or at the first press or key inside it, whichever
    // comes first: what a person does inside it is not how it opened.
    QApplication::instance()->installEventFilter(this);
    QMetaObject::invokeMethod(
        this, [this] { noteOpened(); }, Qt::QueuedConnection);
}

void ModalLayer::noteOpened() {
    // Both the queued call and the event filter lead here; the first one counts.
    if (m_opened) return;
    m_opened = true;
    m_openedFocus = focusInside();
    QApplication::instance()->removeEventFilter(this);
}

QWidget* ModalLayer::focusInside() const {
    // Asks the window, not the application, so the answer holds while the window is inactive too.
    QWidget* focused = window()->focusWidget();
    return focused && isAncestorOf(focused) ? focused : nullptr;
}

QWidget* ModalLayer::focusWhenOpened() const {
    // A part rebuilt since (a form for another mode) took its focus with it.
    if (m_opened && m_openedFocus && isAncestorOf(m_openedFocus)) return m_openedFocus;
    return focusInside();
}

void ModalLayer::focusFirstControl() {
    // A form takes typing at once: its first field; otherwise the first
    // control inside, or the layer itself.
    setFocus(Qt::OtherFocusReason);
    if (m_panel)
        if (QWidget* field = ReadingFocusOrder::firstField(m_panel)) {
            field->setFocus(Qt::OtherFocusReason);
            return;
        }
    focusNextPrevChild(true);
}

ModalLayer::~ModalLayer() {
    // A layer destroyed before it counted as opened still has its filter on the application.
    if (!m_opened) QApplication::instance()->removeEventFilter(this);
    // Waiters of a layer destroyed without close() get an empty answer instead of waiting forever;
    // after close() this does nothing.
    m_completion->complete(std::nullopt);
    if (m_host) m_host->detachModal(this);
}

void ModalLayer::close(std::optional<QVariant> result) {
    if (m_closing) return;
    m_closing = true;
    // Answered before the closing motion, so whoever waits goes on without waiting for the
    // animation.
    m_completion->complete(std::move(result));
    // While the layer fades out, the mouse already reaches what lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_host->detachModal(this);
    emit closing();
    if (m_previousFocus) m_previousFocus->setFocus(Qt::OtherFocusReason);
    // The effect was dropped once the dialog was fully shown, so closing needs a new one; a dialog
    // closed while still opening keeps the one it has.
    if (m_options.kind == Kind::dialog && !m_options.panelAnimatesItself && m_panel && !m_transition) {
        m_transition = new TransitionEffect(this);
        m_panel->setGraphicsEffect(m_transition);
    }
    m_route->animateTo(0);
}

ModalLayer* ModalLayer::enclosing(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* layer = qobject_cast<ModalLayer*>(const_cast<QWidget*>(w))) return layer;
    return nullptr;
}

bool ModalLayer::closeEnclosing(const QWidget* widget, std::optional<QVariant> result) {
    ModalLayer* layer = enclosing(widget);
    // False tells the caller that its result was not used: there is no layer, or it is already
    // closing with another answer.
    if (!layer || layer->isClosing()) return false;
    layer->close(std::move(result));
    return true;
}

QRect ModalLayer::targetPanelGeometry() const {
    if (!m_panel) return {};
    const int areaWidth = width();
    const int areaHeight = height();
    switch (m_options.kind) {
        case Kind::dialog: {
            const QMargins insets =
                m_options.dialogInsets.value_or(QMargins(kDialogInsetX, kDialogInsetY, kDialogInsetX, kDialogInsetY));
            const QRect area = rect().marginsRemoved(insets);
            const int w = std::max(0, std::min(static_cast<int>(m_options.maxWidth), area.width()));
            int maxHeight = area.height();
            // The fraction is of the whole layer, not of the area inside the insets. In a 600 px
            // high layer with the default insets (552 px left), 0.5 gives 300, while 1.0 gives 600
            // and 552 stays the limit.
            if (m_options.maxHeightFraction)
                maxHeight =
                    std::min(maxHeight, static_cast<int>(std::floor(*m_options.maxHeightFraction * areaHeight)));
            const int h = std::max(0, std::min(preferredHeightAt(m_panel, w), maxHeight));
            // Centred in the inset area: in an 800 by 600 layer with the default insets that is
            // 720 by 552, so a 480 by 300 dialog lies at x 40 + 120 = 160 and y 24 + 126 = 150.
            return QRect(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2, w, h);
        }
        case Kind::sheet: {
            const int w = std::min(BottomSheetFrame::kMaxWidth, areaWidth);
            ViewInsets insets = m_host->insets();
            // The animated height replaces the host's final one, so the sheet travels with the
            // keyboard instead of jumping.
            insets.keyboardBottom = m_keyboard->value();
            const int maxHeight = static_cast<int>(BottomSheetFrame::maxHeightFor(areaHeight, insets));
            const int h = std::min(preferredHeightAt(m_panel, w), maxHeight);
            // The sheet stands on the keyboard: in an 800 px high layer with 300 px of keyboard
            // its bottom is at 500.
            const int bottom = areaHeight - static_cast<int>(insets.keyboardBottom);
            return QRect((areaWidth - w) / 2, bottom - h, w, std::max(0, h));
        }
        case Kind::popup: {
            // A hint of 150 px becomes 200 and one of 350 becomes 280.
            const int w =
                static_cast<int>(std::clamp<qreal>(m_panel->sizeHint().width(), kPopupMinWidth, kPopupMaxWidth));
            const int h = std::min(preferredHeightAt(m_panel, w), areaHeight - 2 * kPopupMargin);
            const QRect anchor = m_options.anchor.toAlignedRect();
            // Right edges line up. QRect::right() is the last pixel inside, hence the + 1: an
            // anchor at x 700 that is 40 wide gives 739, and a 200 px popup starts at 540.
            int x = m_options.popupRightGap ? areaWidth - static_cast<int>(std::round(*m_options.popupRightGap)) - w
                                            : anchor.right() + 1 - w;
            // The inner max keeps the upper bound from falling below the lower one, for which
            // std::clamp is undefined: a 200 px popup in a 200 px layer would give -8.
            x = std::clamp(x, kPopupMargin, std::max(kPopupMargin, areaWidth - w - kPopupMargin));
            int y = anchor.bottom() + 1;
            // A popup without room below its anchor is moved up, over the anchor if need be: 300
            // px high in a 600 px layer, it starts at 292 at the lowest.
            y = std::clamp(y, kPopupMargin, std::max(kPopupMargin, areaHeight - h - kPopupMargin));
            return QRect(x, y, w, h);
        }
    }
    return {};
}

void ModalLayer::relayout() {
    // Keeps the progress of the motion, so a resize halfway through opening moves the panel
    // without starting over.
    applyRoute(m_route->value());
}

void ModalLayer::applyRoute(double value) {
    if (!m_panel) return;
    QRect target = targetPanelGeometry();
    // Starts one sheet height below its resting place: at 0.25 a 400 px sheet is still 300 px too
    // low.
    if (m_options.kind == Kind::sheet) target.translate(0, static_cast<int>((1 - value) * target.height()));
    m_panel->setGeometry(target);
    if (m_transition) {
        m_transition->setOpacity(value);
        // Grows from enterScale to 1: with 0.8, half the way gives 0.9.
        if (m_options.kind == Kind::dialog)
            m_transition->setScale(m_options.enterScale + (1 - m_options.enterScale) * value);
    }
    // The barrier and the shadows follow the route as well, and the layer itself paints them.
    update();
}

void ModalLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double value = m_route->value();
    QColor barrier = m_options.barrierColor;
    barrier.setAlphaF(static_cast<float>(barrier.alphaF() * value));
    if (barrier.alpha() > 0) painter.fillRect(rect(), barrier);
    if (m_panel && !m_options.panelShadows.isEmpty()) {
        // A popup's route is linear, so its shadow gets the curve here; for the other kinds the
        // value is already eased.
        painter.setOpacity(m_options.kind == Kind::popup ? easeOutCubicCurve().valueForProgress(value) : value);
        for (const BoxShadow& shadow : m_options.panelShadows)
            paintBoxShadow(painter, m_panel->geometry(), m_options.panelRadii, shadow);
    }
}

void ModalLayer::mousePressEvent(QMouseEvent* event) {
    // Remembered for the release: a drag that starts in the panel and ends outside, as when
    // selecting text, must not dismiss it.
    m_barrierPressed = m_panel && !m_panel->geometry().contains(event->position().toPoint());
    event->accept();
}

void ModalLayer::mouseReleaseEvent(QMouseEvent* event) {
    const bool outside = m_panel && !m_panel->geometry().contains(event->position().toPoint());
    if (m_barrierPressed && outside && m_options.barrierDismissible) close();
    m_barrierPressed = false;
    event->accept();
}

void ModalLayer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape follows the same option as a click outside; without it the key is swallowed.
        if (m_options.barrierDismissible) close();
        event->accept();
        return;
    }
    // Keys stop here: nothing below a modal layer reacts to them.
    event->accept();
}

void ModalLayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A popup hangs under a control placed for the old size of the window:
    // a resized window dismisses it, as a click outside it does.
    const bool resized = event->oldSize().isValid() && event->oldSize() != event->size();
    // A resize without a valid old size, as when the layer is first shown, does not dismiss the
    // popup.
    if (resized && m_options.kind == Kind::popup && m_options.barrierDismissible && !isClosing()) {
        close();
        return;
    }
    relayout();
}

bool ModalLayer::focusNextPrevChild(bool next) {
    // Tab cycles through the controls inside the layer only, in reading order.
    ReadingFocusOrder::move(this, next);
    // Reported as handled in either case, so Qt does not go on to look for a control outside the
    // layer.
    return true;
}

bool ModalLayer::eventFilter(QObject* watched, QEvent* event) {
    if (!m_opened) {
        const QEvent::Type type = event->type();
        // ShortcutOverride comes before the key press itself, so the focus is noted before the key
        // can move it.
        if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress || type == QEvent::ShortcutOverride)
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && isAncestorOf(widget)) noteOpened();
    }
    // The panel wants another size, so its place is worked out again; the event still goes on to
    // the panel.
    if (watched == m_panel && event->type() == QEvent::LayoutRequest) relayout();
    return QWidget::eventFilter(watched, event);
}

#include "moc_modal_layer.cpp"
