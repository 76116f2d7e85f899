#pragma once

#include "account/user_subscription.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class UserController;

// How a caller's renew action differs from the others.
struct RenewPlanOptions {
    // The subscription to renew; none takes the user controller's current one.
    std::optional<UserSubscription> subscription{};
    // Runs first (the traffic-depleted sheet closes itself).
    std::function<void()> before{};
    // The detail card's tap: a plan whose renew is not 1 says
    // "plans.renew.notRenewable" and opens the plans tab instead.
    bool refuseNotRenewable = false;
};

// The renew flow of the subscription's plan, shared by the connect action,
// the nodes screen, the home cards and the traffic-depleted sheet: no plan
// id above 0 stops; a plan the catalogue lacks is looked for once more after
// one reload, and still missing gives the info toast "plans.renew.unavailable";
// a found plan opens its renew sheet through PlanSheetsInterface.
void renewCurrentPlan(const UserController& user, RenewPlanOptions options = {});

// The reset-pack flow of the subscription's plan: the plan looked up as for
// a renewal, then its reset-pack sheet with the whole days left (rounded up).
void resetTrafficOfCurrentPlan(const UserSubscription& subscription);

// Whether the catalogue lists the plan, after one reload when it did not;
// toasts "plans.renew.unavailable" when it is still missing. False without
// a catalogue.
QCoro::Task<bool> findPlanWithReload(qint64 planId);
