#pragma once

#include <QCoro/QCoroTask>

// What the event poller needs of the notices: their refresh, started when
// the service announces a new notice. The notice service implements it and
// is registered under this type as well.
class NoticesRefreshInterface {
public:
    virtual ~NoticesRefreshInterface() = default;

    virtual QCoro::Task<> refresh() = 0;
};
