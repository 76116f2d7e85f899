/*
 * Awaits the API's answer and hands on its "data" object, keeping "no update" (none) apart from a
 * malformed answer (an exception).
 */
#include "support/upgrade_repository.h"

#include "account/account_json.h"
#include "support/upgrade_api.h"

#include <string>

UpgradeRepository::UpgradeRepository(UpgradeApi& api) : m_api(api) {}

QCoro::Task<std::optional<WireJson>> UpgradeRepository::check(QString platform, QString currentVersion) {
    QCoro::Task<WireJson> checking = m_api.check(std::move(platform), std::move(currentVersion));
    const WireJson body = co_await checking;
    const WireJson& data = jsonMember(body, "data");
    if (data.is_null()) co_return std::nullopt;
    if (!data.is_object()) throw WireTypeError(std::string("member \"data\" is not an object but ") + data.type_name());
    // Copied because `data` can refer into `body`, which ends with this coroutine.
    co_return WireJson(data);
}
