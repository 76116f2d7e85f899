#pragma once

// An admitted client connection as the service sees it: its identity (the
// object itself) and its callback. Implementations are thread-safe.
class HelperPeer {
public:
    virtual ~HelperPeer() = default;
    // The tamper callback; delivery is best effort, its reply is ignored.
    virtual void proxyTampered() = 0;
};
