#pragma once

class QAbstractScrollArea;
class ActivityRewardsController;
class LoadMoreTrigger;

// Installs the activity services' presenters (the reward dialog, the
// new-user coupon dialog) for the screens' layer and registers the makers of
// the new-user coupon banner and of the home's activity sheet; called once at start-up.
void installActivityUi();

// The rewards tab's scroll rule: a scroll that ends within 240 px of the
// list's end asks the controller for its next page (the kit's load-more
// helper, which also keeps asking while the rows do not fill the view).
// The helper lives as long as `area`.
LoadMoreTrigger* watchRewardsScroll(QAbstractScrollArea* area, ActivityRewardsController& rewards);
