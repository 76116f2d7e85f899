#pragma once

#include "core/enum_text.h"

VESK_ENUM(TimeSyncResult, "TimeSyncResult", ok, skewed);
VESK_ENUM(BalanceLogType, "BalanceLogType", recharge, commissionTransfer, giftcard, orderDeduct, orderRefund,
          autoRenewal, adminAdjust, legacyMigrate, unknown);
VESK_ENUM(CommissionLogType, "CommissionLogType", earn, withdraw, withdrawRefund, transfer, adminAdjust, unknown);
// How a failed HTTP request failed, as it travels through the interceptors.
VESK_ENUM(TransportErrorKind, "TransportErrorKind", connectionTimeout, sendTimeout, receiveTimeout, badCertificate,
          badResponse, cancel, connectionError, unknown);
