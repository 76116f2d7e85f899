#pragma once

#include <QCoro/QCoroTask>

// The endpoint recovery of the endpoint health monitor, as the node list
// calls it before its last retry. The monitor implements it and is
// registered under this type.
class EndpointRecoveryInterface {
public:
    virtual ~EndpointRecoveryInterface() = default;

    // Re-resolves the endpoint (else the rescue configuration) under the
    // monitor's own gates; never fails for the caller.
    virtual QCoro::Task<> recover() = 0;
};
