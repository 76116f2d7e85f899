#pragma once

#include <QCoro/QCoroTask>

// The core-log capture window as the heartbeat looks after it. The
// diagnostics controller implements it and is registered under this type as well.
class DiagnosticsControllerInterface {
public:
    virtual ~DiagnosticsControllerInterface() = default;

    virtual QCoro::Task<> expireCoreLogCaptureWindow() = 0;
};
