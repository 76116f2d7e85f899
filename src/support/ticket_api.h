#pragma once

#include "core/wire_json.h"

#include <QCoro/QCoroTask>

class ApiClient;

// The ticket requests of the service API. Every failure is the API
// client's ApiException, passed on unchanged.
class TicketApi {
public:
    static constexpr char kFetchPath[] = "/api/v1/app/ticket/fetch";
    static constexpr char kSavePath[] = "/api/v1/app/ticket/save";
    static constexpr char kReplyPath[] = "/api/v1/app/ticket/reply";
    static constexpr char kClosePath[] = "/api/v1/app/ticket/close";
    static constexpr char kWithdrawPath[] = "/api/v1/app/ticket/withdraw";
    static constexpr int kPageSize = 10;

    explicit TicketApi(ApiClient& api);

    // {"current": page, "page_size": 10}: the whole answer body ("total"
    // sits beside "data"); an empty object when there is none.
    QCoro::Task<WireJson> fetchPage(int page);
    // {"id": id}: the answer's "data" when it is an object, else an empty one.
    QCoro::Task<WireJson> fetchDetail(qint64 id);
    // {"subject", "message", "level"}; true when "data" is the boolean true.
    QCoro::Task<bool> create(int level, QString message, QString subject);
    // {"id", "message"}; true when "data" is the boolean true.
    QCoro::Task<bool> reply(qint64 id, QString message);
    // {"id"}; true when "data" is the boolean true.
    QCoro::Task<bool> close(qint64 id);
    // {"withdraw_method", "withdraw_account", "amount": cents}: asks for a
    // commission payout; true when "data" is the boolean true (the form
    // takes every answer that is no error as accepted).
    QCoro::Task<bool> withdraw(QString method, QString account, qint64 cents);

private:
    QCoro::Task<WireJson> post(const char* path, WireJson body);

    ApiClient& m_api;
};
