/*
 * Keeps a stack of entries, each with a page, its context and a scope of dependencies, and moves
 * between them with animated transitions. A navigation first ends the running transition, then
 * changes the stack, starts a new motion when there is a widget to move against, and reports the
 * new top. Entries that leave are disposed of at once; a picture of the page plays the exit
 * motion. While an entry is being built, m_navigating sends further navigations and pops to the
 * event queue. Entries point at routes held by the router, so the route table must not change
 * while they live.
 */
#include "core/ui/frame/app_router.h"

#include "core/app_log.h"
#include "core/ui/kit/modal_completion.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/reading_focus_order.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/transition_effect.h"
#include "platform/error_reporter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace {
// The platform slide's curve (linear to ease out; its reverse is the same
// curve run backwards).
QEasingCurve slideCurve() {
    return cubicCurve(0.35, 0.91, 0.33, 0.97);
}

// Empty parts are skipped, so "/a//b/" and "a/b" give the same segments and "/" gives none.
QStringList segmentsOf(const QString& path) {
    return path.split(u'/', Qt::SkipEmptyParts);
}

// A page that has left, as it looked: it plays the exit motion.
class PageSnapshot final : public QWidget {
public:
    PageSnapshot(QPixmap picture, QWidget* parent) : QWidget(parent), m_picture(std::move(picture)) {
        // Clicks during the exit motion go through the picture to the page beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
};
}  // namespace

// The pattern "/user/:id" matches "/user/7?tab=info" and gives id "7" and tab "info". The number
// of segments must be equal, and a pattern without parameters gives an empty map, which is still a
// match.
std::optional<QVariantMap> matchRoutePath(const QString& pattern, const QString& path) {
    const qsizetype queryAt = path.indexOf(u'?');
    const QString pathPart = queryAt < 0 ? path : path.left(queryAt);
    const QStringList wanted = segmentsOf(pattern);
    const QStringList given = segmentsOf(pathPart);
    if (wanted.size() != given.size()) return std::nullopt;
    QVariantMap parameters;
    if (queryAt >= 0) {
        const QUrlQuery query(path.mid(queryAt + 1));
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) parameters.insert(key, value);
    }
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        // Decoded after the split, so "a%2Fb" stays one segment with the value "a/b".
        const QString decoded = QUrl::fromPercentEncoding(given[i].toUtf8());
        if (wanted[i].startsWith(u':')) {
            // Inserted after the query's items, so a path parameter replaces a query item of the
            // same name.
            parameters.insert(wanted[i].mid(1), decoded);
        } else if (wanted[i] != decoded) {
            return std::nullopt;
        }
    }
    return parameters;
}

AppRouter::AppRouter(std::vector<AppRoute> routes, AppRoute unknownRoute, QWidget* parent)
    : QWidget(parent),
      m_routes(std::move(routes)),
      m_unknown(std::move(unknownRoute)),
      m_progress(new AppAnimation(kSlideDuration, QEasingCurve(QEasingCurve::Linear), this)) {
    setObjectName(QStringLiteral("AppRouter"));
    // The unknown route has this fixed name, whatever name the caller gave it.
    m_unknown.name = QString::fromLatin1(kUnknownRouteName);
    connect(m_progress, &AppAnimation::valueChanged, this, &AppRouter::applyTransition);
    connect(m_progress, &AppAnimation::finished, this, &AppRouter::endTransition);
    AppNavigator::setInstance(this);
}

AppRouter::~AppRouter() {
    if (AppNavigator::instance() == this) AppNavigator::setInstance(nullptr);
    // With the animation stopped and the transition reset, applyTransition and endTransition have
    // nothing left to act on while the pages go.
    m_progress->stop();
    m_transition.reset();
    while (!m_stack.empty()) {
        std::unique_ptr<Entry> entry = std::move(m_stack.back());
        m_stack.pop_back();
        // Entries leave from the top down, and a result still awaited is completed without a
        // value.
        dispose(std::move(entry), std::nullopt);
    }
}

// The first match wins, so a route "/user/new" must stand before "/user/:id" in the table. The
// reference points into the router's own routes, and entries keep its address.
const AppRoute& AppRouter::routeFor(const QString& path) const {
    for (const AppRoute& route : m_routes)
        if (matchRoutePath(route.name, path)) return route;
    return m_unknown;
}

void AppRouter::start(const QString& path, const QVariant& arguments) {
    navigate(Mode::replaceAll, path, arguments);
    // Puts the first page in its final place at once, without a visible motion.
    finishTransition();
}

void AppRouter::push(const QString& path, const QVariant& arguments) {
    navigate(Mode::push, path, arguments);
}

// The completion is shared between the new entry and this coroutine. dispose completes it when the
// entry leaves: with the value given to pop, or with none when the route is replaced or removed by
// popUntil. The caller gets an invalid QVariant for none.
QCoro::Task<QVariant> AppRouter::pushForResult(const QString& path, const QVariant& arguments) {
    auto completion = std::make_shared<ModalCompletion>();
    navigate(Mode::push, path, arguments, completion);
    const std::optional<QVariant> value = co_await awaitModal(completion);
    co_return value.value_or(QVariant());
}

void AppRouter::replace(const QString& path, const QVariant& arguments) {
    navigate(Mode::replace, path, arguments);
}

void AppRouter::replaceAll(const QString& path, const QVariant& arguments) {
    navigate(Mode::replaceAll, path, arguments);
}

bool AppRouter::canPop() const {
    return m_stack.size() > 1;
}

QString AppRouter::currentRouteName() const {
    return m_stack.empty() ? QString() : m_stack.back()->context.name;
}

QVariantMap AppRouter::currentRouteParameters() const {
    return m_stack.empty() ? QVariantMap() : m_stack.back()->context.parameters;
}

namespace {
bool hasOpenModal(const QWidget* router, ModalLayer::Kind kind) {
    const OverlayHost* overlay = OverlayHost::of(router);
    if (!overlay) return false;
    const QList<ModalLayer*> layers = overlay->modalLayers();
    // One that is closing has answered already; only its exit motion is left.
    return std::any_of(layers.begin(), layers.end(),
                       [kind](const ModalLayer* layer) { return layer->kind() == kind && !layer->isClosing(); });
}
}  // namespace

bool AppRouter::isDialogOpen() const {
    return hasOpenModal(this, ModalLayer::Kind::dialog);
}

bool AppRouter::isBottomSheetOpen() const {
    return hasOpenModal(this, ModalLayer::Kind::sheet);
}

QStringList AppRouter::stackNames() const {
    QStringList names;
    for (const auto& entry : m_stack) names.append(entry->context.name);
    return names;
}

QWidget* AppRouter::currentPage() const {
    return m_stack.empty() ? nullptr : m_stack.back()->page.data();
}

// The pointer leads into the top entry and is valid only until that entry leaves the stack.
const RouteContext* AppRouter::currentContext() const {
    return m_stack.empty() ? nullptr : &m_stack.back()->context;
}

std::unique_ptr<AppRouter::Entry> AppRouter::makeEntry(const QString& path, const QVariant& arguments,
                                                       std::shared_ptr<ModalCompletion> result) {
    const AppRoute& route = routeFor(path);
    auto entry = std::make_unique<Entry>();
    entry->route = &route;
    entry->context.name = route.name;
    entry->context.path = path;
    entry->context.parameters = matchRoutePath(route.name, path).value_or(QVariantMap());
    entry->context.arguments = arguments;
    entry->result = std::move(result);
    entry->scope = std::make_unique<RouteScope>();
    // The scope gets its parameters and dependencies and is entered before the page is made, so
    // the page's factory runs with them in place.
    entry->scope->setParameters(entry->context.parameters);
    if (route.dependencies) route.dependencies(*entry->scope);
    entry->scope->enter();
    try {
        entry->page = route.page ? route.page(entry->context) : new QWidget;
    } catch (...) {
        // The scope was entered above, so it must be left again when the page cannot be built. An
        // exception from `dependencies` does not come here, as the scope is not entered yet.
        entry->scope->leave();
        throw;
    }
    entry->page->setParent(this);
    entry->page->setGeometry(rect());
    return entry;
}

QWidget* AppRouter::snapshotOf(QWidget* page) {
    // A page that is not visible has no exit motion: callers take null as "no transition".
    if (!page || !page->isVisible()) return nullptr;
    auto* snapshot = new PageSnapshot(page->grab(), this);
    snapshot->setGeometry(page->geometry());
    snapshot->show();
    // Remembered so that the end of the transition, or a failed navigation, can delete it.
    m_snapshots.push_back(snapshot);
    return snapshot;
}

// Ends an entry that is already off the stack. The awaited result is completed first, then the
// scope is left, then the page is hidden and deleted.
void AppRouter::dispose(std::unique_ptr<Entry> entry, const std::optional<QVariant>& result) {
    if (entry->result && !entry->result->isDone()) entry->result->complete(result);
    entry->scope->leave();
    if (entry->page) {
        // Calls queued to the page or its children (a deferred rebuild)
        // would run against dependencies that are gone now.
        QCoreApplication::removePostedEvents(entry->page, QEvent::MetaCall);
        for (QObject* child : entry->page->findChildren<QObject*>())
            QCoreApplication::removePostedEvents(child, QEvent::MetaCall);
        entry->page->hide();
        // Deleted later because the call may come from one of the page's own handlers, such as a
        // click on its back button.
        entry->page->deleteLater();
    }
}

void AppRouter::navigate(Mode mode, const QString& path, const QVariant& arguments,
                         std::shared_ptr<ModalCompletion> result) {
    // A page that navigates while it is being built: after this navigation.
    if (m_navigating) {
        // The lambda holds copies, since the references given to this call may be gone when the
        // queue runs it.
        QMetaObject::invokeMethod(
            this, [this, mode, path, arguments, result] { navigate(mode, path, arguments, result); },
            Qt::QueuedConnection);
        return;
    }
    m_navigating = true;
    // Brings the pages to their final places and drops old pictures, so the new motion starts from
    // a settled stack.
    finishTransition();
    QWidget* covered = m_stack.empty() ? nullptr : m_stack.back()->page.data();
    // Removed routes go first, so the new route's scope takes no registration of theirs.
    const std::size_t keep = mode == Mode::push      ? m_stack.size()
                             : mode == Mode::replace ? (m_stack.empty() ? 0 : m_stack.size() - 1)
                                                     : 0;
    // With three entries, push keeps 3 and skips this block, replace keeps 2 and replaceAll keeps
    // 0.
    if (keep < m_stack.size()) {
        // The picture must be taken before dispose hides the page. From here on it stands in for
        // the page as the covered widget; a push keeps the live page instead.
        covered = snapshotOf(covered);
        while (m_stack.size() > keep) {
            std::unique_ptr<Entry> removed = std::move(m_stack.back());
            m_stack.pop_back();
            dispose(std::move(removed), std::nullopt);
        }
    }
    std::unique_ptr<Entry> entry;
    try {
        entry = makeEntry(path, arguments, std::move(result));
    } catch (...) {
        // Without this reset every later navigation would be queued again and again. The entries
        // removed above stay removed, and their pictures have no motion left to play.
        m_navigating = false;
        for (const QPointer<QWidget>& snapshot : m_snapshots)
            if (snapshot) snapshot->deleteLater();
        m_snapshots.clear();
        throw;
    }
    // The route and page are read out before the entry is moved into the stack.
    const AppRoute* route = entry->route;
    QWidget* page = entry->page;
    m_stack.push_back(std::move(entry));
    page->show();
    page->raise();
    // Cleared before routeChanged is emitted, so a listener that navigates does so directly and
    // not through the queue.
    m_navigating = false;
    if (covered) {
        const std::chrono::milliseconds fallback =
            route->transition == RouteTransition::fadeIn ? kFadeDuration : kSlideDuration;
        // A route's own duration counts when it is above zero; otherwise the style's default is
        // used.
        beginTransition(Transition{true, route->transition, page, covered},
                        route->duration.count() > 0 ? route->duration : fallback);
    }
    topChanged();
    focusFirstFieldOf(page);
}

void AppRouter::pop(const QVariant& result) {
    if (m_navigating) {
        QMetaObject::invokeMethod(
            this, [this, result] { pop(result); }, Qt::QueuedConnection);
        return;
    }
    finishTransition();
    // The last entry is never popped, so there is always a page to reveal below.
    if (!canPop()) {
        AppLog::warn(QStringLiteral("router: nothing to pop below ") + currentRouteName());
        return;
    }
    // Off the stack before it is disposed of, so code that runs when the result completes already
    // sees the revealed route as the current one.
    std::unique_ptr<Entry> leaving = std::move(m_stack.back());
    m_stack.pop_back();
    QWidget* picture = snapshotOf(leaving->page);
    // Points into the router's routes, so it can still be used after the entry is gone.
    const AppRoute* route = leaving->route;
    dispose(std::move(leaving), result);
    Entry& revealed = *m_stack.back();
    revealed.page->setGeometry(rect());
    revealed.page->show();
    if (picture) {
        // The leaving picture has to lie above the page it uncovers.
        picture->raise();
        const std::chrono::milliseconds fallback =
            route->transition == RouteTransition::fadeIn ? kFadeDuration : kSlideDuration;
        beginTransition(Transition{false, route->transition, picture, revealed.page},
                        route->duration.count() > 0 ? route->duration : fallback);
    }
    topChanged();
}

void AppRouter::popUntil(const std::function<bool(const QString& routeName)>& predicate) {
    if (m_navigating) {
        QMetaObject::invokeMethod(
            this, [this, predicate] { popUntil(predicate); }, Qt::QueuedConnection);
        return;
    }
    // Dialogs, sheets and popups lie over every route: they go first.
    if (OverlayHost* overlay = OverlayHost::of(this)) {
        for (ModalLayer* layer : overlay->modalLayers()) {
            if (!layer->isClosing()) layer->close();
        }
    }
    finishTransition();
    // Nothing moves when the current route already satisfies the predicate.
    if (!canPop() || predicate(currentRouteName())) return;
    // One exit motion, of the page that was on top, over the one revealed.
    QWidget* picture = snapshotOf(m_stack.back()->page);
    const AppRoute* route = m_stack.back()->route;
    // With the stack a, b, c, d and a predicate that accepts b, d and c are disposed of and d's
    // picture moves away over b. If no name is accepted, the bottom entry stays.
    while (canPop() && !predicate(currentRouteName())) {
        std::unique_ptr<Entry> leaving = std::move(m_stack.back());
        m_stack.pop_back();
        dispose(std::move(leaving), std::nullopt);
    }
    Entry& revealed = *m_stack.back();
    revealed.page->setGeometry(rect());
    revealed.page->show();
    if (picture) {
        picture->raise();
        const std::chrono::milliseconds fallback =
            route->transition == RouteTransition::fadeIn ? kFadeDuration : kSlideDuration;
        beginTransition(Transition{false, route->transition, picture, revealed.page},
                        route->duration.count() > 0 ? route->duration : fallback);
    }
    // Reported once, for the route finally revealed, not for those passed on the way.
    topChanged();
}

void AppRouter::beginTransition(Transition transition, std::chrono::milliseconds duration) {
    // Set before the animation is touched, because applyTransition does nothing without it.
    m_transition = transition;
    if (transition.style == RouteTransition::fadeIn && transition.moving) {
        auto* effect = new TransitionEffect(transition.moving);
        // A page coming in starts transparent and a leaving picture starts opaque, matching the
        // first step of applyTransition.
        effect->setOpacity(transition.forward ? 0 : 1);
        transition.moving->setGraphicsEffect(effect);
    }
    m_progress->setDuration(duration);
    m_progress->setCurve(transition.style == RouteTransition::platform ? slideCurve()
                                                                       : QEasingCurve(QEasingCurve::Linear));
    m_progress->setValue(0);
    // Places the widgets for the first frame before the motion starts.
    applyTransition();
    m_progress->animateTo(1);
}

// Computes the whole picture from the progress and the current size, so it can be called again at
// any moment. Either widget may have been deleted during the motion, hence the null checks.
void AppRouter::applyTransition() {
    if (!m_transition) return;
    const Transition& t = *m_transition;
    const double p = m_progress->value();
    const int w = width();
    if (t.style == RouteTransition::platform) {
        // At width 900 and progress 0.25, a page coming in is at x = 675 and the one beneath at
        // -75. Going back, the leaving picture is at 225 and the revealed page at -225.
        const double moving = t.forward ? w * (1 - p) : w * p;
        const double still = t.forward ? -w / 3.0 * p : -w / 3.0 * (1 - p);
        if (t.moving) t.moving->setGeometry(static_cast<int>(std::round(moving)), 0, w, height());
        if (t.still) t.still->setGeometry(static_cast<int>(std::round(still)), 0, w, height());
        return;
    }
    if (t.moving) {
        t.moving->setGeometry(rect());
        if (auto* effect = dynamic_cast<TransitionEffect*>(t.moving->graphicsEffect()))
            effect->setOpacity(t.forward ? p : 1 - p);
    }
    if (t.still) t.still->setGeometry(rect());
}

void AppRouter::endTransition() {
    if (!m_transition) return;
    // Copied because the reset below destroys the original. A second call for the same transition
    // then returns at the check above.
    const Transition t = *m_transition;
    m_transition.reset();
    // Setting a null effect makes Qt delete the old one, so the page is drawn directly again.
    if (t.moving && t.moving->graphicsEffect()) t.moving->setGraphicsEffect(nullptr);
    for (const QPointer<QWidget>& snapshot : m_snapshots)
        if (snapshot) {
            // Hidden at once, as deleteLater waits for the event loop.
            snapshot->hide();
            snapshot->deleteLater();
        }
    m_snapshots.clear();
    // Only the top page stays shown; the ones it covers wait hidden.
    for (std::size_t i = 0; i < m_stack.size(); ++i) {
        QWidget* page = m_stack[i]->page;
        if (!page) continue;
        page->setGeometry(rect());
        page->setVisible(i + 1 == m_stack.size());
    }
}

void AppRouter::finishTransition() {
    if (!m_transition) {
        // A start without transition: still only the top page is shown.
        for (const QPointer<QWidget>& snapshot : m_snapshots)
            if (snapshot) snapshot->deleteLater();
        m_snapshots.clear();
        // Written as `i + 1 <` because the size is unsigned: subtracting 1 from an empty stack's
        // size would wrap around.
        for (std::size_t i = 0; i + 1 < m_stack.size(); ++i)
            if (m_stack[i]->page) m_stack[i]->page->hide();
        return;
    }
    m_progress->setValue(1);
    // Called directly so the pages are settled on return. It does nothing if setValue has already
    // led to it through `finished`.
    endTransition();
}

void AppRouter::topChanged() {
    const QString name = currentRouteName();
    // Recorded before the signal, so an error in a listener is reported with the new route already
    // known.
    ErrorReporter::instance().recordNavigation(name);
    emit routeChanged(name);
}

void AppRouter::focusFirstFieldOf(QWidget* page) {
    QPointer<QWidget> target(page);
    // Queued: the page's layouts and its own focus (an autofocus field) are
    // in place by then.
    QMetaObject::invokeMethod(
        this,
        [this, target] {
            // Checked when the queued call runs: by then the page may be deleted or no longer on
            // top.
            if (!target || currentPage() != target) return;
            // An open modal layer keeps the focus it has.
            if (OverlayHost* overlay = OverlayHost::of(this); overlay && !overlay->modalLayers().isEmpty()) return;
            if (QWidget* focused = QApplication::focusWidget(); focused && target->isAncestorOf(focused)) return;
            if (QWidget* field = ReadingFocusOrder::firstField(target)) field->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void AppRouter::resizeEvent(QResizeEvent*) {
    if (m_transition) {
        // The motion goes on at the new size. endTransition later gives the other pages of the
        // stack their geometry.
        applyTransition();
        return;
    }
    for (const auto& entry : m_stack)
        if (entry->page) entry->page->setGeometry(rect());
}

#include "moc_app_router.cpp"
