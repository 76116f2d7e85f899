#pragma once

#include <QCoro/QCoroTask>

// What the home loads and the home screen need of the daily check-in: the
// refresh (at most once every 30 s; a younger one is joined) and its two
// flags, set at the start and on the success of a refresh. The check-in
// service implements it and is registered under this type as well.
class CheckinServiceInterface {
public:
    virtual ~CheckinServiceInterface() = default;

    virtual QCoro::Task<> refresh() = 0;
    virtual bool loading() const = 0;
    virtual bool loaded() const = 0;
};
