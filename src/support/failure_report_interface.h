#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// The extras of a failure report, in the order they go into the report.
using ReportExtras = QList<std::pair<QString, QString>>;

// Files one automatic failure report with the recent core logs. The
// diagnostics controller implements it and is registered under this type;
// it applies its own sign-in check, throttling and busy guard, and never
// fails its caller.
class FailureReportInterface {
public:
    // Answers the core's recent log text, or none.
    using CoreLogSource = std::function<QCoro::Task<std::optional<QString>>()>;

    virtual ~FailureReportInterface() = default;

    virtual void reportFailure(CoreLogSource coreLogs, ReportExtras extras, QString trigger,
                               std::optional<QString> reason, std::optional<QString> kind) = 0;
};
