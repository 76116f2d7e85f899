#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class UpgradeApi;

// The update check's payload from UpgradeApi's answer.
class UpgradeRepository {
public:
    explicit UpgradeRepository(UpgradeApi& api);

    // The answer's "data" object; none when "data" is absent or null. A
    // "data" of another kind fails with WireTypeError, a failed request with
    // the API client's error.
    QCoro::Task<std::optional<WireJson>> check(QString platform, QString currentVersion);

private:
    UpgradeApi& m_api;
};
