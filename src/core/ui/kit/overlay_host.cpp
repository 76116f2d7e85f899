#include "core/ui/kit/overlay_host.h"

#include "core/app_toast_visibility.h"
#include "core/timer_service.h"
#include "core/ui/kit/app_toast_card.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_card.h"
#include "core/ui/kit/tappable_widget.h"

#include <QEvent>

#include <algorithm>

namespace {
QList<QPointer<OverlayHost>>& installedHosts() {
    static QList<QPointer<OverlayHost>> hosts;
    return hosts;
}

AppToastOverlay* findToastOverlay(const QObject* context) {
    if (const auto* widget = qobject_cast<const QWidget*>(context))
        if (OverlayHost* host = OverlayHost::of(widget)) return host;
    return OverlayHost::current();
}

// Where a bottom card goes: centred, at most 420 wide with 16 on each side,
// 32 above the bottom safe area, or 16 above an open keyboard.
QRect bottomCardGeometry(const OverlayCard& card, const QSize& area, const ViewInsets& insets) {
    const int width = std::max(0, std::min(OverlayCard::kMaxWidth, area.width() - 2 * OverlayCard::kSideMargin));
    const int height = card.cardHeightForWidth(width);
    const qreal bottom = insets.keyboardBottom > 0 ? area.height() - insets.keyboardBottom - OverlayCard::kKeyboardGap
                                                   : area.height() - insets.safeBottom - OverlayCard::kBottomGap;
    const QRect box((area.width() - width) / 2, static_cast<int>(bottom) - height, width, height);
    return box.marginsAdded(card.shadowMargins());
}

// Between the toast and the panel it keeps clear of, and the window's top;
// the narrow gap when a tall sheet leaves no more room above it.
constexpr int kToastGap = 16;
constexpr int kToastNarrowGap = 8;
// The toast's places over a panel are tried this far apart.
constexpr int kToastScanStep = 4;

QRect boxIn(const QWidget* widget, const QWidget* host) {
    return QRect(widget->mapTo(host, QPoint(0, 0)), widget->size());
}

// The parts of the panel's controls (anything a person presses or types
// into, enabled or not) that can be seen: each cut by its parents up to the
// panel, so what a scroll area holds out of view counts for nothing.
QList<QRect> controlBoxes(const QWidget* panel, const QWidget* host) {
    QList<QRect> boxes;
    const QRect panelBox = boxIn(panel, host);
    for (const QWidget* widget : panel->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(panel)) continue;
        if (widget->focusPolicy() == Qt::NoFocus && !qobject_cast<const TappableWidget*>(widget)) continue;
        QRect box = boxIn(widget, host) & panelBox;
        for (const QWidget* parent = widget->parentWidget(); parent && parent != panel && !box.isEmpty();
             parent = parent->parentWidget())
            box &= boxIn(parent, host);
        if (!box.isEmpty()) boxes.append(box);
    }
    return boxes;
}

// The toast's place: at the bottom like the snack bar, unless the top modal
// layer's panel is there. Then above the panel (with the narrow gaps when
// the wide ones do not fit), else below it (a dialog's), else the lowest
// place over it that covers none of its controls (the bottom when there is
// none), never closer than the gap to the top.
QRect toastGeometry(const OverlayCard& card, const OverlayHost& host) {
    const QRect bottom = bottomCardGeometry(card, host.size(), host.insets());
    const ModalLayer* layer = host.topModal();
    const QWidget* panel = layer ? layer->panel() : nullptr;
    if (!panel || panel->isHidden()) return bottom;
    const QMargins shadow = card.shadowMargins();
    const QRect box = bottom.marginsRemoved(shadow);
    const QRect panelBox = boxIn(panel, &host);
    if (!box.intersects(panelBox)) return bottom;
    const int highest = static_cast<int>(host.insets().safeTop) + kToastGap;
    for (const int gap : {kToastGap, kToastNarrowGap}) {
        const QRect above = box.translated(0, panelBox.top() - gap - (box.bottom() + 1));
        if (above.top() >= static_cast<int>(host.insets().safeTop) + gap) return above.marginsAdded(shadow);
    }
    const QRect below = box.translated(0, panelBox.bottom() + 1 + kToastGap - box.top());
    if (below.bottom() <= box.bottom()) return below.marginsAdded(shadow);
    const QList<QRect> controls = controlBoxes(panel, &host);
    for (QRect place = box; place.top() >= highest; place.translate(0, -kToastScanStep)) {
        const bool coversControl = std::any_of(controls.begin(), controls.end(),
                                               [&](const QRect& control) { return control.intersects(place); });
        if (!coversControl) return place.marginsAdded(shadow);
    }
    return bottom;
}
}  // namespace

OverlayHost::OverlayHost(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("OverlayHost"));
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(window->rect());
    window->installEventFilter(this);
    updatePointerPassThrough();
    show();
    raise();
}

OverlayHost::~OverlayHost() {
    // The layers go first, while the list they leave still exists; each
    // answers none to whoever awaits it.
    const auto layers = m_modals;
    m_modals.clear();
    for (const auto& layer : layers) delete layer.data();
}

OverlayHost* OverlayHost::install(QWidget* window) {
    if (OverlayHost* existing = window->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    auto* host = new OverlayHost(window);
    installedHosts().append(host);
    AppToast::setOverlayFinder(findToastOverlay);
    return host;
}

OverlayHost* OverlayHost::of(const QWidget* widget) {
    if (!widget) return nullptr;
    const QWidget* window = widget->window();
    if (auto* self = qobject_cast<OverlayHost*>(const_cast<QWidget*>(widget))) return self;
    return window->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly);
}

OverlayHost* OverlayHost::current() {
    auto& hosts = installedHosts();
    hosts.removeAll(nullptr);
    return hosts.isEmpty() ? nullptr : hosts.last().data();
}

void OverlayHost::setInsets(const ViewInsets& insets) {
    if (m_insets == insets) return;
    m_insets = insets;
    placeEntries();
    emit insetsChanged();
}

QList<ModalLayer*> OverlayHost::modalLayers() const {
    QList<ModalLayer*> layers;
    for (const auto& layer : m_modals)
        if (layer) layers.append(layer);
    return layers;
}

ModalLayer* OverlayHost::topModal() const {
    for (auto it = m_modals.crbegin(); it != m_modals.crend(); ++it)
        if (*it && !(*it)->isClosing()) return *it;
    return nullptr;
}

QObject* OverlayHost::insertToast(const QString& text, AppToastType type, AppToastVisibility* visibility) {
    auto* card = new AppToastCard(text, type, visibility, this);
    m_toast = card;
    placeEntries();
    card->show();
    restack();
    return card;
}

void OverlayHost::removeToast(QObject* entry) {
    auto* card = qobject_cast<QWidget*>(entry);
    if (!card) return;
    if (m_toast == card) m_toast = nullptr;
    // The card takes no input and runs no code of its own that could lead
    // here, so it can go at once.
    delete card;
}

void OverlayHost::showSnackBar(QWidget* bar, std::chrono::milliseconds duration) {
    closeSnackBar();
    bar->setParent(this);
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_snackBar = bar;
    const quint64 serial = ++m_snackBarSerial;
    QPointer<OverlayHost> self(this);
    TimerService::instance().singleShot(duration, [self, serial] {
        if (self && self->m_snackBarSerial == serial) self->closeSnackBar();
    });
    placeEntries();
    bar->show();
    restack();
}

bool OverlayHost::closeSnackBar() {
    if (!m_snackBar) return false;
    QWidget* bar = m_snackBar;
    m_snackBar = nullptr;
    ++m_snackBarSerial;
    bar->hide();
    bar->deleteLater();
    return true;
}

void OverlayHost::addFloating(QWidget* entry) {
    entry->setParent(this);
    entry->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_floating.removeAll(nullptr);
    m_floating.append(entry);
    entry->show();
    restack();
}

void OverlayHost::addCovering(QWidget* entry) {
    entry->setParent(this);
    m_covering.removeAll(nullptr);
    m_covering.append(entry);
    entry->setGeometry(rect());
    entry->show();
    restack();
    updatePointerPassThrough();
}

void OverlayHost::attachModal(ModalLayer* layer) {
    m_modals.removeAll(nullptr);
    m_modals.append(layer);
    // The toast keeps clear of the panel wherever it goes (its entrance, a new size).
    if (QWidget* panel = layer->panel()) panel->installEventFilter(this);
    placeEntries();
    restack();
    updatePointerPassThrough();
    emit modalsChanged();
}

void OverlayHost::detachModal(ModalLayer* layer) {
    m_modals.removeAll(layer);
    m_modals.removeAll(nullptr);
    placeEntries();
    updatePointerPassThrough();
    emit modalsChanged();
}

void OverlayHost::restack() {
    raise();
    for (const auto& entry : std::as_const(m_covering))
        if (entry) entry->raise();
    for (const auto& layer : std::as_const(m_modals))
        if (layer) layer->raise();
    if (m_snackBar) m_snackBar->raise();
    if (m_toast) m_toast->raise();
    for (const auto& entry : std::as_const(m_floating))
        if (entry) entry->raise();
}

void OverlayHost::placeEntries() {
    for (const auto& entry : std::as_const(m_covering))
        if (entry) entry->setGeometry(rect());
    for (const auto& layer : std::as_const(m_modals))
        if (layer) layer->setGeometry(rect());
    if (const auto* card = dynamic_cast<const OverlayCard*>(m_snackBar.data()))
        m_snackBar->setGeometry(bottomCardGeometry(*card, size(), m_insets));
    if (const auto* card = dynamic_cast<const OverlayCard*>(m_toast.data()))
        m_toast->setGeometry(toastGeometry(*card, *this));
}

void OverlayHost::updatePointerPassThrough() {
    // Transparent for the pointer while only pass-through entries are shown.
    bool modal = false;
    for (const auto& layer : std::as_const(m_modals))
        if (layer) modal = true;
    for (const auto& entry : std::as_const(m_covering))
        if (entry && !entry->isHidden() && !entry->testAttribute(Qt::WA_TransparentForMouseEvents)) modal = true;
    setAttribute(Qt::WA_TransparentForMouseEvents, !modal);
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && m_toast) {
        const ModalLayer* layer = topModal();
        if (const auto* card = dynamic_cast<const OverlayCard*>(m_toast.data());
            card && layer && watched == layer->panel())
            m_toast->setGeometry(toastGeometry(*card, *this));
    }
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // A child added to the window later must not cover the overlay.
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) raise();
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeEntries();
}

#include "moc_overlay_host.cpp"
