#pragma once

#include <QCoro/QCoroTask>

// The balance top-up: a sheet titled "profile.topup.title". Until the
// custom-amount top-up page is built the sheet holds the plain page that
// names it, as a route not built yet does. Completes when the sheet closes.
QCoro::Task<> openTopUp();
