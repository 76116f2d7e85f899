/*
 * Awaits the API call, takes "data" out of the answer and converts it to its struct. Nothing is
 * caught here, so a failure reaches the caller as its exception.
 */
#include "referral/checkin_repository.h"

#include "referral/checkin_api.h"

CheckinRepository::CheckinRepository(CheckinApi& api) : m_api(api) {}

QCoro::Task<CheckinStatus> CheckinRepository::fetchStatus() {
    QCoro::Task<WireJson> fetching = m_api.status();
    const WireJson body = co_await fetching;
    co_return CheckinStatus::fromJson(jsonMember(body, "data"));
}

QCoro::Task<CheckinResult> CheckinRepository::checkIn() {
    QCoro::Task<WireJson> posting = m_api.checkIn();
    const WireJson body = co_await posting;
    co_return CheckinResult::fromJson(jsonMember(body, "data"));
}
