#pragma once

#include "api/clock_evidence.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Measures how far the local clock is from true time, so that a certificate
// failure caused by a wrong clock can be told apart from a network failure.
struct ClockCheckSettings {
    static constexpr qint64 kToleranceMs = 60'000;

    // Time servers by name, queried all at once on `port`.
    QStringList servers;
    quint16 port = 123;
    std::chrono::milliseconds lookupLimit{std::chrono::seconds(3)};
    // How long one server's reply is waited for; nothing waits for the check
    // itself, so this only closes the sockets of silent servers.
    std::chrono::milliseconds replyLimit{std::chrono::seconds(5)};

    // The endpoint settings' time servers and port.
    static ClockCheckSettings fromOverrides();
};

// Queries every time server once; the first valid reply's offset is
// recorded as the clock evidence and logged, later replies are ignored.
// Never fails; when no server answers, the evidence stays as it was.
QCoro::Task<> checkClockSkew(ClockCheckSettings settings = ClockCheckSettings::fromOverrides());

// The last recorded offset and when it was measured; none before the first.
std::optional<ClockEvidence> clockEvidence();
