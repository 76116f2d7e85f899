#pragma once

#include <QCoro/QCoroTask>

// What the home loads need of the coupon wallet: its refresh. The coupon
// wallet controller implements it and is registered under this type as well.
class CouponWalletInterface {
public:
    virtual ~CouponWalletInterface() = default;

    virtual QCoro::Task<> refresh() = 0;
};
