#pragma once

#include "shop/renew_current_plan.h"

#include <QCoro/QCoroTask>

class UserController;

// The checks a subscription must pass before the user's probes and connects:
// a plan, an expiry not in the past, traffic left. A failed check tells the
// user why with the shared question dialog and offers the way on: the plans
// tab, the renew sheet or the traffic-depleted sheet. The tab shell and the
// plan sheets are reached through their interfaces; while one is not
// registered, its step is skipped with a log line.

// True when blocked; the dialog was shown, whatever the answer.
QCoro::Task<bool> checkSubscriptionBlocked(UserController& user);
// Makes a tab of the main shell current (0 home, 1 nodes, 2 plans, 3 profile).
void switchMainTab(int tab);
