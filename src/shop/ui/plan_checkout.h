#pragma once

#include "shop/plan.h"

#include <QColor>
#include <QCoro/QCoroTask>

#include <functional>

// The way from a chosen plan and period to its checkout sheet. The checks
// come first, in order: a partner plan for a partner whose benefit would
// not improve ("plans.partner.noUpgrade"), or would get worse in part (the
// mixed-change question); a change of pack plan (refused while the site
// turns changes off, else asked with the message for a lifelong or a
// running plan); the user's own plan that cannot be renewed
// ("plans.renew.notRenewable"). Then the price is previewed (8 s at most),
// `opened` runs, and the sheet "plans.checkout.title" shows. Completes when
// the sheet closes or a check stops the flow.
QCoro::Task<> openPlanCheckout(Plan plan, PeriodKey period, qint64 price, QColor accent,
                               std::function<void()> opened = {});
