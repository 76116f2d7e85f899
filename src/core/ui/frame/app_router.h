#pragma once

#include "core/app_navigator.h"
#include "core/route_scope.h"

#include <QPointer>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppAnimation;
class ModalCompletion;

// How a route's page comes in (and goes out again).
enum class RouteTransition {
    // The platform's horizontal slide with parallax: the page comes in from
    // the right while the one below moves a third of the way to the left.
    platform,
    // The page fades in over the one below.
    fadeIn,
};

// What a page is built from: its route's name (the path pattern), the path
// it was reached by, the path's parameters (":param" segments and query
// items) and the navigation's arguments.
struct RouteContext {
    QString name;
    QString path;
    QVariantMap parameters;
    QVariant arguments;
};

// One entry of the route table. The page is built anew for each navigation;
// the dependencies are declared on a RouteScope that is entered before the
// page is built and left when the route is removed.
struct AppRoute {
    QString name;
    std::function<QWidget*(const RouteContext&)> page;
    std::function<void(RouteScope&)> dependencies;
    RouteTransition transition = RouteTransition::platform;
    // Zero: the transition's default (420 ms slide, 400 ms fade).
    std::chrono::milliseconds duration{0};
};

// The parameters of `path` when it matches `pattern` segment by segment (a
// segment starting with ":" takes any one segment); none otherwise. Query
// items of the path are parameters too; a path segment wins over a query item.
std::optional<QVariantMap> matchRoutePath(const QString& pattern, const QString& path);

// The client's navigation over Qt Widgets: a stack of routes of one table,
// each a page with its route-scoped dependencies. It is the app's
// AppNavigator while it exists. A route that is removed (popped, replaced)
// is released at once: its result is answered, its scope left (close hooks
// run) and its page deleted; a still picture of the page plays its exit, so
// a route entered at the same moment gets dependencies of its own. Pages
// move by the frame scheduler's animations, so fake time drives them in
// tests; a navigation during a transition first completes the running one.
// A page that comes on top opens with the keyboard focus in its first text
// field, as a desktop form does.
class AppRouter : public QWidget, public AppNavigator {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kSlideDuration{420};
    static constexpr std::chrono::milliseconds kFadeDuration{400};
    static constexpr char kUnknownRouteName[] = "/unknown";

    // `unknownRoute` answers every path the table does not have.
    AppRouter(std::vector<AppRoute> routes, AppRoute unknownRoute, QWidget* parent = nullptr);
    ~AppRouter() override;

    // Shows the first route, without a transition.
    void start(const QString& path, const QVariant& arguments = {});

    void push(const QString& path, const QVariant& arguments = {}) override;
    QCoro::Task<QVariant> pushForResult(const QString& path, const QVariant& arguments = {}) override;
    void replace(const QString& path, const QVariant& arguments = {}) override;
    void replaceAll(const QString& path, const QVariant& arguments = {}) override;
    void pop(const QVariant& result = {}) override;
    bool canPop() const override;
    void popUntil(const std::function<bool(const QString& routeName)>& predicate) override;
    QString currentRouteName() const override;
    QVariantMap currentRouteParameters() const override;
    // Read from the overlay of the router's window.
    bool isDialogOpen() const override;
    bool isBottomSheetOpen() const override;

    // The route a path leads to (the unknown route when none matches).
    const AppRoute& routeFor(const QString& path) const;
    const std::vector<AppRoute>& routes() const { return m_routes; }
    int depth() const { return static_cast<int>(m_stack.size()); }
    // Bottom to top.
    QStringList stackNames() const;
    QWidget* currentPage() const;
    const RouteContext* currentContext() const;
    bool isTransitioning() const { return m_transition.has_value(); }
    // Jumps a running transition to its end.
    void finishTransition();

signals:
    // The topmost route changed (its name).
    void routeChanged(const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry {
        const AppRoute* route = nullptr;
        RouteContext context;
        std::unique_ptr<RouteScope> scope;
        QPointer<QWidget> page;
        std::shared_ptr<ModalCompletion> result;
    };
    struct Transition {
        bool forward = true;
        RouteTransition style = RouteTransition::platform;
        // Forward: the new top and what it covers; backward: the leaving
        // page's picture and the page it reveals.
        QPointer<QWidget> moving;
        QPointer<QWidget> still;
    };
    enum class Mode { push, replace, replaceAll };

    void navigate(Mode mode, const QString& path, const QVariant& arguments,
                  std::shared_ptr<ModalCompletion> result = {});
    std::unique_ptr<Entry> makeEntry(const QString& path, const QVariant& arguments,
                                     std::shared_ptr<ModalCompletion> result);
    // A still picture of a page that leaves now, shown while it moves out.
    QWidget* snapshotOf(QWidget* page);
    // Completes the route's result, leaves its scope and deletes its page.
    void dispose(std::unique_ptr<Entry> entry, const std::optional<QVariant>& result);
    void beginTransition(Transition transition, std::chrono::milliseconds duration);
    void applyTransition();
    void endTransition();
    void topChanged();
    // Once the new top page is laid out: the focus goes into its first text
    // field, unless the page put it somewhere of its own or a modal layer
    // holds it.
    void focusFirstFieldOf(QWidget* page);

    std::vector<AppRoute> m_routes;
    AppRoute m_unknown;
    std::vector<std::unique_ptr<Entry>> m_stack;
    std::optional<Transition> m_transition;
    // Pictures of removed pages still on screen.
    std::vector<QPointer<QWidget>> m_snapshots;
    AppAnimation* m_progress;
    bool m_navigating = false;
};
