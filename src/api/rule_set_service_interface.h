#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// What the native VPN bridge needs of the rule-set service: the core's
// working directory it found (and created). The rule-set service implements
// it and is registered under this type as well.
class RuleSetServiceInterface {
public:
    virtual ~RuleSetServiceInterface() = default;

    // The directory's path; may throw or answer empty when it has none.
    virtual QCoro::Task<QString> coreWorkingDir() = 0;
};
