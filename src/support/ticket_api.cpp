/*
 * Sends the ticket and payout requests and reduces the answers to what callers need. Each public
 * method builds a JSON body and gives it to post, which alone calls the API client. fetchPage
 * returns the whole answer, fetchDetail only its "data", and the others a boolean read by
 * dataIsTrue.
 */
#include "support/ticket_api.h"

#include "api/api_client.h"

namespace {
bool dataIsTrue(const WireJson& body) {
    const WireJson& data = jsonMember(body, "data");
    // The type is tested first because get<bool> throws on other types; the number 1 or the text
    // "true" gives false.
    return data.is_boolean() && data.get<bool>();
}
}  // namespace

TicketApi::TicketApi(ApiClient& api) : m_api(api) {}

QCoro::Task<WireJson> TicketApi::post(const char* path, WireJson body) {
    QCoro::Task<HttpResponse> posting = m_api.post(QString::fromLatin1(path), std::move(body));
    const HttpResponse response = co_await posting;
    // Only a null body is replaced; an array or plain value passes through as it came.
    co_return response.body.is_null() ? WireJson::object() : response.body;
}

QCoro::Task<WireJson> TicketApi::fetchPage(int page) {
    WireJson body = WireJson::object();
    body["current"] = page;
    body["page_size"] = kPageSize;
    QCoro::Task<WireJson> posting = post(kFetchPath, std::move(body));
    co_return co_await posting;
}

QCoro::Task<WireJson> TicketApi::fetchDetail(qint64 id) {
    WireJson body = WireJson::object();
    // The path is the one fetchPage uses; the body's "id" in place of the page members sets this
    // request apart.
    body["id"] = id;
    QCoro::Task<WireJson> posting = post(kFetchPath, std::move(body));
    const WireJson answer = co_await posting;
    // A reference that may point into `answer`, which therefore has to stay a named local until
    // the result is copied out.
    const WireJson& data = jsonMember(answer, "data");
    co_return data.is_object() ? data : WireJson::object();
}

QCoro::Task<bool> TicketApi::create(int level, QString message, QString subject) {
    WireJson body = WireJson::object();
    body["subject"] = subject;
    body["message"] = message;
    body["level"] = level;
    QCoro::Task<WireJson> posting = post(kSavePath, std::move(body));
    co_return dataIsTrue(co_await posting);
}

QCoro::Task<bool> TicketApi::reply(qint64 id, QString message) {
    WireJson body = WireJson::object();
    body["id"] = id;
    body["message"] = message;
    QCoro::Task<WireJson> posting = post(kReplyPath, std::move(body));
    co_return dataIsTrue(co_await posting);
}

QCoro::Task<bool> TicketApi::close(qint64 id) {
    WireJson body = WireJson::object();
    body["id"] = id;
    QCoro::Task<WireJson> posting = post(kClosePath, std::move(body));
    co_return dataIsTrue(co_await posting);
}

QCoro::Task<bool> TicketApi::withdraw(QString method, QString account, qint64 cents) {
    WireJson body = WireJson::object();
    body["withdraw_method"] = method;
    body["withdraw_account"] = account;
    // Sent as given, without conversion: a payout of 12.50 has to arrive here as 1250.
    body["amount"] = cents;
    QCoro::Task<WireJson> posting = post(kWithdrawPath, std::move(body));
    co_return dataIsTrue(co_await posting);
}
