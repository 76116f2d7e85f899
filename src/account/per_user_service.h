#pragma once

// A per-user service of another area (node list, optimised nodes, notices,
// tickets, event poll, check-in, activities, coupon wallet, speed tests,
// order watcher) that the session clear resets. Each registers itself under
// this type too, tagged with its own type name ("ServerListController"), so
// the clear finds the registered ones in its fixed order without knowing
// their types.
class PerUserService {
public:
    virtual ~PerUserService() = default;

    // Raises the generation (loads of the ended session publish nothing),
    // forgets the refresh in flight and its start time, and returns the
    // observable state to its initial values. The per-user keys the service
    // stores are removed by the session clear itself.
    virtual void reset() = 0;
};
