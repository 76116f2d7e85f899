/*
 * Turns the request's answer into a wallet; a failure of the request or of the reading passes on
 * to the caller.
 */
#include "shop/coupon_repository.h"

#include "shop/coupon_api.h"

CouponRepository::CouponRepository(CouponApi& api) : m_api(api) {}

QCoro::Task<CouponWallet> CouponRepository::fetchMine() {
    QCoro::Task<WireJson> fetching = m_api.fetchMine();
    const WireJson body = co_await fetching;
    const WireJson& data = jsonMember(body, "data");
    co_return data.is_object() ? CouponWallet::fromJson(data) : CouponWallet();
}
