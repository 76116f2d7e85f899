#pragma once

#include "shop/plan.h"
#include "shop/plan_sheets_interface.h"

#include <QCoro/QCoroTask>

// Shows the renew sheet "home.sub.renew" for the plan's priced periods;
// nothing for a plan without one. Completes when it closes.
QCoro::Task<> openRenewSheet(Plan plan);
// Shows the reset-pack sheet "home.sub.depleted.resetPack.title" with the
// days left; nothing while the plan's reset price is none or not above 0.
QCoro::Task<> openResetPackSheet(Plan plan, qint64 daysLeft);

// The shop's sheets under PlanSheetsInterface, for the flows outside the
// shop's screens: the plan is taken from the registered catalogue (the
// flows have made sure it lists it).
class PlanSheetsPresenter final : public PlanSheetsInterface {
public:
    void openRenewSheet(qint64 planId) override;
    void openResetPackSheet(qint64 planId, qint64 daysLeft) override;
    void showTrafficDepletedSheet() override;
};
