#pragma once

#include <functional>

class HomeController;

// What the subscription cards' buttons do: buy switches the shell to the
// plans tab at once; renew (the current plan, through the home controller)
// and the traffic-depleted sheet run once per frame, so a double tap opens
// one flow. Without the plans area registered the sheets open nothing.
struct SubscriptionCardActions {
    std::function<void()> onBuy;
    std::function<void()> onRenew;
    std::function<void()> onDepleted;
    // The detail card's tap on an ended plan: a plan that cannot be renewed
    // says so ("plans.renew.notRenewable") and opens the plans tab, any other
    // is renewed; once per frame.
    std::function<void()> onExpiredTap;

    static SubscriptionCardActions forHome(HomeController& home);
};
