/*
 * Posts one page request and passes the answer on; a body that is a list, a text or null is
 * replaced by an empty object.
 */
#include "support/fund_log_api.h"

#include "api/api_client.h"

QCoro::Task<WireJson> LogPageApi::fetchPage(int page) {
    WireJson body = WireJson::object();
    body["current"] = page;
    body["page_size"] = kPageSize;
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(m_path), std::move(body));
    const HttpResponse response = co_await posting;
    co_return response.body.is_object() ? response.body : WireJson::object();
}
