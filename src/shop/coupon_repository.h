#pragma once

#include "shop/coupon_wallet.h"

#include <QCoro/QCoroTask>

class CouponApi;

// The coupon wallet from CouponApi's answer.
class CouponRepository {
public:
    explicit CouponRepository(CouponApi& api);

    // The wallet of the answer's "data" when that is an object, else the
    // empty wallet; an unreadable wallet fails (WireTypeError).
    QCoro::Task<CouponWallet> fetchMine();

private:
    CouponApi& m_api;
};
