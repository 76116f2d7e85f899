#pragma once

#include <QCoro/QCoroTask>

// What the account needs of the activity service: its refresh (at most once
// every 30 s), started after an activity reward. The service implements it
// and is registered under this type as well.
class ActivityServiceInterface {
public:
    virtual ~ActivityServiceInterface() = default;

    virtual QCoro::Task<> refresh() = 0;
};
