/*
 * Loads the activity reward grants one page at a time, converting each repository answer to the
 * Page its paging base class works with, and registers the controller for its route.
 */
#include "referral/activity_rewards_controller.h"

#include "core/async.h"
#include "core/route_scope.h"
#include "referral/activity_repository.h"

#include <algorithm>
#include <limits>

ActivityRewardsController::ActivityRewardsController(ActivityRepository& repository, QObject* parent)
    : PagedLoadableController<ActivityGrant>(parent), m_repository(repository) {}

void ActivityRewardsController::onInit() {
    fireAndForget(refresh());
}

QCoro::Task<ActivityRewardsController::Page> ActivityRewardsController::fetchPage(int page) {
    QCoro::Task<ActivityGrantResult> fetching = m_repository.fetchActivityGrants(page);
    const ActivityGrantResult answer = co_await fetching;
    // Clamped while still 64-bit, since the page's total is passed as an int: -1 becomes 0 and
    // 3000000000 becomes 2147483647 instead of wrapping in the cast.
    const qint64 total = std::clamp<qint64>(answer.total, 0, std::numeric_limits<int>::max());
    co_return Page{answer.items, static_cast<int>(total)};
}

void addActivityRewardsRouteDependencies(RouteScope& scope) {
    scope.addLazy<ActivityRewardsController>([] {
        return std::make_shared<ActivityRewardsController>(ServiceRegistry::instance().get<ActivityRepository>());
    });
}
