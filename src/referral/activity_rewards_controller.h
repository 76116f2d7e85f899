#pragma once

#include "core/loadable_controller.h"
#include "core/service_registry.h"
#include "referral/activity_grant.h"

#include <QCoro/QCoroTask>

class ActivityRepository;
class RouteScope;

// The rewards tab of the activity centre: the user's reward grants in the
// service's order, ten a page ("/api/v1/app/activity/grants"). It loads
// page 1 when registered (every opening of the page) and lives with the
// page; a failed next page keeps the page number, so the next scroll asks
// for the same page again.
class ActivityRewardsController : public PagedLoadableController<ActivityGrant>, public RegistryLifecycle {
public:
    explicit ActivityRewardsController(ActivityRepository& repository, QObject* parent = nullptr);

    // The start hook: the first load (not awaited).
    void onInit() override;

    const QList<ActivityGrant>& grants() const { return items(); }
    // The next page; nothing while one loads or when none is left.
    QCoro::Task<> loadMore() { return loadNextPage(); }

protected:
    QCoro::Task<Page> fetchPage(int page) override;

private:
    ActivityRepository& m_repository;
};

// The activity centre route's ActivityRewardsController, made with the
// registered ActivityRepository when the page first looks it up and
// released with the route.
void addActivityRewardsRouteDependencies(RouteScope& scope);
