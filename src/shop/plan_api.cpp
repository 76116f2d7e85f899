/*
 * Posts the plan list request and hands back the raw JSON list, so a reply without a list looks
 * the same as an empty catalogue.
 */
#include "shop/plan_api.h"

#include "api/api_client.h"

PlanApi::PlanApi(ApiClient& client) : m_client(client) {}

QCoro::Task<WireJson> PlanApi::fetchPlans() {
    WireJson body = WireJson::object();
    body["channel"] = "direct";
    QCoro::Task<HttpResponse> posting = m_client.post(QString::fromLatin1(kFetchPath), std::move(body));
    const HttpResponse response = co_await posting;
    const WireJson& data = jsonMember(response.body, "data");
    WireJson list = data.is_array() ? data : WireJson::array();
    co_return list;
}
