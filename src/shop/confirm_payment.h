#pragma once

#include <QCoro/QCoroTask>

// The check every buy or pay action runs first while the VPN is connected
// or connecting: an expired or used-up subscription disconnects at once
// (with the warning "vpn.auto_disconnect.expired"); in mainland China the
// user is asked whether to disconnect before paying ("payment.vpn_cn.*").
// It completes when the check is done; the caller always goes on with its
// payment (declining only keeps the connection).
QCoro::Task<> confirmPaymentWhileConnected();
