/*
 * Holds the plan list and keeps it current: onInit connects two change signals to reload, which
 * passes loadPlans to the base class's runLoad, and loadPlans fetches, sorts and publishes. The
 * controller can be destroyed while a coroutine waits, so loadPlans and focusPlan hold a guarded
 * pointer and test it before touching members again. The setters emit only when the value differs.
 */
#include "shop/plan_catalog_controller.h"

#include "connection/region_service.h"
#include "core/async.h"
#include "core/force_direct_flag.h"
#include "home/home_controller.h"
#include "shop/plan_repository.h"

#include <algorithm>

int comparePlansByOrder(const Plan& a, const Plan& b) {
    // Compares instead of subtracting, since the difference of two qint64 keys can overflow and
    // need not fit an int.
    return a.sort < b.sort ? -1 : (a.sort > b.sort ? 1 : 0);
}

PlanCatalogController::PlanCatalogController(PlanRepository& repository, QObject* parent)
    : LoadableController(parent), m_repository(repository) {}

std::shared_ptr<PlanCatalogController> PlanCatalogController::fromRegistry() {
    return std::make_shared<PlanCatalogController>(ServiceRegistry::instance().get<PlanRepository>());
}

void PlanCatalogController::onInit() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (auto* region = registry.find<RegionService>())
        m_regionWatcher = connect(region, &RegionService::isCnChanged, this, [this] { fireAndForget(reload()); });
    m_forceDirectWatcher =
        connect(&forceDirectFlag(), &ForceDirectFlag::valueChanged, this, [this] { fireAndForget(reload()); });
    // Started after both connections are made, so a flag that changes during the first load still
    // triggers another.
    fireAndForget(reload());
    if (auto* home = registry.find<HomeController>()) fireAndForget(home->runStartupPopups());
}

void PlanCatalogController::onClose() {
    // Without a region service at onInit this connection is empty, and disconnecting it does
    // nothing.
    disconnect(m_regionWatcher);
    disconnect(m_forceDirectWatcher);
}

QList<Plan> PlanCatalogController::plansOfKind(PlanKind kind) const {
    QList<Plan> matching;
    for (const Plan& plan : m_plans)
        if (plan.kind == kind) matching.append(plan);
    return matching;
}

bool PlanCatalogController::hasPlan(qint64 planId) const {
    return std::any_of(m_plans.begin(), m_plans.end(), [planId](const Plan& plan) { return plan.id == planId; });
}

void PlanCatalogController::setFocusRequest(std::optional<qint64> planId) {
    if (m_focusRequest == planId) return;
    m_focusRequest = planId;
    emit focusRequestChanged(planId);
}

void PlanCatalogController::setFlashRequest(std::optional<qint64> planId) {
    if (m_flashRequest == planId) return;
    m_flashRequest = planId;
    emit flashRequestChanged(planId);
}

QCoro::Task<> PlanCatalogController::reload() {
    QPointer<PlanCatalogController> self(this);
    // Named, not a temporary inside co_await: GCC 12 mishandles those.
    std::function<QCoro::Task<>()> load = [self]() { return loadPlans(self); };
    QCoro::Task<> running = runLoad(std::move(load));
    co_await running;
}

// Static, with the controller passed as a guarded pointer, so that a fetch finishing after its
// destruction just drops the plans.
QCoro::Task<> PlanCatalogController::loadPlans(QPointer<PlanCatalogController> self) {
    if (!self) co_return;
    QCoro::Task<QList<Plan>> fetching = self->m_repository.fetchPlans();
    QList<Plan> plans = co_await fetching;
    if (!self) co_return;
    // Stable, so plans with equal order keys keep the order of the answer: keys 2, 1, 2 become 1
    // followed by the two 2s as received.
    std::stable_sort(plans.begin(), plans.end(),
                     [](const Plan& a, const Plan& b) { return comparePlansByOrder(a, b) < 0; });
    self->setPlans(std::move(plans));
}

QCoro::Task<bool> PlanCatalogController::focusPlan(qint64 planId) {
    QPointer<PlanCatalogController> self(this);
    if (!hasPlan(planId)) {
        QCoro::Task<> reloading = reload();
        co_await reloading;
        // The reload returns no outcome, so the list itself is asked again. `self` is tested first
        // because the controller may be gone after the wait.
        if (!self || !self->hasPlan(planId)) co_return false;
    }
    self->setFocusRequest(planId);
    co_return true;
}

void PlanCatalogController::setPlans(QList<Plan> plans) {
    if (m_plans == plans) return;
    m_plans = std::move(plans);
    emit plansChanged(m_plans);
}

#include "moc_plan_catalog_controller.cpp"
