#pragma once

#include <QCoro/QCoroTask>

// What the account and the home need of the activity service: its refresh
// (at most once every 30 s), started after an activity reward and by the
// home loads, and its two flags, set at the start and on the success of a
// refresh. The service implements it and is registered under this type as well.
class ActivityServiceInterface {
public:
    virtual ~ActivityServiceInterface() = default;

    virtual QCoro::Task<> refresh() = 0;
    virtual bool loading() const = 0;
    virtual bool loaded() const = 0;
};
