#pragma once

#include "referral/checkin.h"

#include <QCoro/QCoroTask>

class CheckinApi;

// The check-in status and the check-in from CheckinApi's answers; a failed
// request fails with its ApiException.
class CheckinRepository {
public:
    explicit CheckinRepository(CheckinApi& api);

    // "data" read leniently; the default status when it is not an object.
    QCoro::Task<CheckinStatus> fetchStatus();
    // "data" read leniently; 0 and 0 when it is not an object.
    QCoro::Task<CheckinResult> checkIn();

private:
    CheckinApi& m_api;
};
