#pragma once

#include "core/wire_json.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <array>
#include <optional>

// One of the user's invite codes with its counters. Money is in cents.
// "pv" and "created_at" arrive too and are not kept.
struct InviteCode {
    qint64 id = 0;
    // Empty when the service sends none (absent or null).
    QString code;
    qint64 regCount = 0;
    qint64 paidCount = 0;
    qint64 commissionSum = 0;

    // Numbers are read leniently (a numeric text counts, anything else is
    // 0); a "code" that is neither text nor null fails with WireTypeError.
    static InviteCode fromJson(const WireJson& object);

    bool operator==(const InviteCode&) const = default;
};

// The five programme statistics, sent as the positional list "stat".
struct InviteStats {
    static constexpr int kInvited = 0;
    static constexpr int kSettled = 1;
    static constexpr int kPending = 2;
    static constexpr int kRate = 3;
    static constexpr int kAvailable = 4;

    // Invited users; settled and pending commission (cents); the base
    // commission rate (whole percent); the available commission (cents).
    std::array<qint64, 5> values{};

    qint64 invited() const { return values[kInvited]; }
    qint64 settled() const { return values[kSettled]; }
    qint64 pending() const { return values[kPending]; }
    qint64 rate() const { return values[kRate]; }
    qint64 available() const { return values[kAvailable]; }

    // Each position a number (a real one truncated toward zero); a missing
    // entry or one that is no number (a numeric text too) is 0, and so is
    // every position when the value is no list.
    static InviteStats fromJson(const WireJson& list);
    // The same statistics with `cents` taken off the available commission.
    InviteStats withAvailableReducedBy(qint64 cents) const;

    bool operator==(const InviteStats&) const = default;
};

// One commission credited for an invited user's order. "id" and
// "order_amount" arrive too and are not kept.
struct InviteDetail {
    // Trimmed; none when the member is no text.
    std::optional<QString> inviteCode;
    qint64 getAmount = 0;
    std::optional<qint64> createdAt;

    static InviteDetail fromJson(const WireJson& object);

    bool operator==(const InviteDetail&) const = default;
};

// The codes and statistics of "/api/v1/app/invite/fetch".
struct InviteOverview {
    QList<InviteCode> codes;
    InviteStats stats;
};

// One page of commissions and the service's count over all pages.
struct InviteDetailsPage {
    QList<InviteDetail> items;
    qint64 total = 0;
};

Q_DECLARE_METATYPE(InviteCode)
Q_DECLARE_METATYPE(InviteStats)
Q_DECLARE_METATYPE(InviteDetail)
