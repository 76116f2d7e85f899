#pragma once

#include <QCoro/QCoroTask>

// The server event poll as the heartbeat starts it. The event poller
// implements it and is registered under this type as well.
class EventPollerInterface {
public:
    virtual ~EventPollerInterface() = default;

    virtual QCoro::Task<> pollOnce() = 0;
};
