/*
 * Asks every configured time server at the same moment how far the local clock is off and keeps
 * the first usable answer. Each server gets its own query, a query without an answer is turned
 * into an exception, and the race between them yields a single offset. That offset goes into the
 * shared clock evidence and is then logged.
 */
#include "api/clock_check.h"

#include "api/endpoint_overrides.h"
#include "api/ntp_client.h"
#include "core/app_log.h"
#include "core/async.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {
class NoOffset : public std::runtime_error {
public:
    NoOffset() : std::runtime_error("no offset") {}
};

// Throwing on a missing offset makes a silent server a failed task, so it cannot win the race with
// an empty result.
QCoro::Task<qint64> offsetOrThrow(QString server, ClockCheckSettings settings) {
    QCoro::Task<std::optional<qint64>> query =
        queryNtpOffset(server, settings.port, settings.lookupLimit, settings.replyLimit);
    const std::optional<qint64> offset = co_await query;
    if (!offset) throw NoOffset();
    co_return *offset;
}
}  // namespace

ClockCheckSettings ClockCheckSettings::fromOverrides() {
    ClockCheckSettings settings;
    settings.servers = EndpointOverrides::current().timeServers;
    settings.port = EndpointOverrides::current().timePort;
    return settings;
}

QCoro::Task<> checkClockSkew(ClockCheckSettings settings) {
    std::optional<qint64> offset;
    if (!settings.servers.isEmpty()) {
        std::vector<QCoro::Task<qint64>> queries;
        for (const QString& server : std::as_const(settings.servers))
            queries.push_back(offsetOrThrow(server, settings));
        try {
            QCoro::Task<qint64> first = firstOf(std::move(queries));
            offset = co_await first;
        } catch (...) {
        }
    }
    // Also reached with an empty server list, where no query was started.
    if (!offset) {
        AppLog::warn(
            "time sync: all NTP servers unreachable — cannot verify clock, proceeding (reachability handled by "
            "endpoint resolve)");
        co_return;
    }
    ClockEvidence::record(*offset);
    // An offset of -90500 gives 90500 and logs "90s", as the division drops the rest; exactly
    // 60000 still counts as ok.
    const qint64 magnitude = std::llabs(*offset);
    if (magnitude > ClockCheckSettings::kToleranceMs)
        AppLog::warn("time sync: skew=" + QString::number(magnitude / 1000) + "s exceeds tolerance");
    else
        AppLog::debug("time sync: skew=" + QString::number(magnitude) + "ms ok");
}

std::optional<ClockEvidence> clockEvidence() {
    return ClockEvidence::last();
}
