// The fund logs' and the server status's readers: a page of each of
// "/api/v1/app/balanceLog/fetch", "/api/v1/app/commissionLog/fetch" and
// "/api/v1/app/stat/getTrafficLog" read by the real log APIs and
// repositories, and "/api/v1/app/server/status" read by ServerStatusApi and
// ServerStatusRepository, then the status's window, series and uptimes as
// the status page computes them. Invariants: a page fails exactly for a list
// element that is no object or a text member of another type; one entry per
// element, in order; a total that is no number is the entry count; a
// traffic rate is finite; a status keeps only countries with a code, in
// upper case, each day's availability in 0 … 1; a window's series has one
// value per day, each in 0 … 1, and every uptime lies in 0 … 1.

#include "fuzz_app.h"
#include "nodes/server_node.h"
#include "support/fund_log.h"
#include "support/fund_log_api.h"
#include "support/fund_log_repository.h"
#include "support/server_status.h"
#include "support/server_status_api.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// The order of the members matters: they are initialised from top to bottom, the client from the
// answer, each API from the client and each repository from its API. Moving a repository above its
// API would hand it an object that isn't built yet.
struct Stack {
    std::shared_ptr<FuzzAnswer> answer = std::make_shared<FuzzAnswer>();
    std::unique_ptr<ApiClient> client = fuzzApiClient(answer);
    BalanceLogApi balanceApi{*client};
    BalanceLogRepository balance{balanceApi};
    CommissionLogApi commissionApi{*client};
    CommissionLogRepository commission{commissionApi};
    StatApi statApi{*client};
    TrafficLogRepository traffic{statApi};
    ServerStatusApi statusApi{*client};
    ServerStatusRepository status{statusApi};
};

// One stack serves all inputs. It is a pointer so that nothing is built before initAppFuzzing()
// has run.
Stack* g_stack = nullptr;

// The length is passed along because the input may hold zero bytes; without it the copy would end
// at the first one.
QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Null counts as readable, like a text; a number, a boolean, a list or an object does not.
bool textOrNull(const WireJson& object, const char* member) {
    const WireJson& value = jsonMember(object, member);
    return value.is_null() || value.is_string();
}

// Predicts from the JSON alone whether the reader should succeed. With the member "type",
// [{"type":"a"},{"type":null}] passes, while [{"type":5}] and [3] fail. A value that is no list
// passes, having no element to refuse, and with no members named it is enough that each element is
// an object.
bool objectsWithTexts(const WireJson& list, std::initializer_list<const char*> members) {
    if (!list.is_array()) return true;
    return std::all_of(list.begin(), list.end(), [&](const WireJson& element) {
        return element.is_object() &&
               std::all_of(members.begin(), members.end(), [&](const char* m) { return textOrNull(element, m); });
    });
}

// Goes with objectsWithTexts(): a "data" that is no list, such as 5, is expected to read as a page
// of no entries, not to fail.
qsizetype elementsOf(const WireJson& list) {
    return list.is_array() ? qsizetype(list.size()) : 0;
}

// The body must be decoded from the same bytes the client answers with, since the verdict expected
// of the reader is worked out from it. The task is awaited inside the guarded call, so its
// exception surfaces there. The comparison works both ways: reading a bad list is as much a
// failure as refusing a good one.
template <typename Result>
void checkPage(const char* reader, QCoro::Task<Result> task, const WireJson& body,
               std::initializer_list<const char*> texts, const std::function<void(const Result&)>& more) {
    Result page;
    const bool read = readsOrFailsCleanly(reader, [&] { page = finishTask(std::move(task), reader); });
    const WireJson& data = jsonMember(body, "data");
    FUZZ_CHECK(read == objectsWithTexts(data, texts), std::string(reader) + " read or failed against its answer");
    if (!read) return;
    FUZZ_CHECK(page.items.size() == elementsOf(data), std::string(reader) + ": one entry per element");
    // A numeric total isn't compared with the page: a body may give 500 beside two entries.
    if (!jsonMember(body, "total").is_number())
        FUZZ_CHECK(page.total == page.items.size(), std::string(reader) + ": the total");
    more(page);
}

void checkLogs(const WireJson& balance, const WireJson& commission, const WireJson& traffic) {
    checkPage<BalanceLogResult>("BalanceLogRepository::fetchBalanceLogPage",
                                g_stack->balance.fetchBalanceLogPage(1), balance, {"type", "ref_type", "remark"},
                                [](const BalanceLogResult&) {});
    checkPage<CommissionLogResult>("CommissionLogRepository::fetchCommissionLogPage",
                                   g_stack->commission.fetchCommissionLogPage(1), commission, {"type", "ref_type", "trade_no"},
                                   [](const CommissionLogResult& page) {
                                       // A reference without text has to arrive as no value, never
                                       // as an empty string.
                                       for (const CommissionLogEntry& entry : page.items)
                                           FUZZ_CHECK(!entry.refId || !entry.refId->isEmpty(), "an empty reference");
                                   });
    // No text members are named, so a list of objects must read whatever types their members have.
    checkPage<TrafficLogResult>("TrafficLogRepository::fetchTrafficLogPage", g_stack->traffic.fetchTrafficLogPage(1),
                                traffic, {}, [](const TrafficLogResult& page) {
                                    for (const TrafficLogEntry& entry : page.items)
                                        FUZZ_CHECK(std::isfinite(entry.serverRate), "a rate that is no finite number");
                                });
}

// Runs on each form of the status that checkStatus() gets: as loaded, merged, made from node
// groups, and windowed.
void checkUptimes(const ServerStatus& status) {
    for (const ServerStatusCountry& country : status.countries) {
        const QList<double> series = countrySeries(status, country);
        // Both values must be positive for a window to exist. A start of 1000 with 7 days calls
        // for 7 values; a start of 0 with 7 days calls for none.
        if (status.windowStart > 0 && status.windowDays > 0)
            FUZZ_CHECK(series.size() == status.windowDays, "a series that is not one value per day");
        else
            FUZZ_CHECK(series.isEmpty(), "a series without a window");
        // Written as two comparisons that must hold, so NaN fails as well, for instance from a
        // division of 0 by 0.
        for (const double value : series) FUZZ_CHECK(value >= 0 && value <= 1, "a day out of 0 … 1");
        const double uptime = countryUptime(status, country);
        FUZZ_CHECK(uptime >= 0 && uptime <= 1, "a country's uptime out of 0 … 1");
    }
    // This must hold without countries too, where an average over nothing would give NaN.
    const double overall = overallUptime(status);
    FUZZ_CHECK(overall >= 0 && overall <= 1, "the overall uptime out of 0 … 1");
    FUZZ_CHECK(degradedCount(status) <= status.countries.size(), "more degraded countries than countries");
}

void checkStatus(const WireJson& reply, qint64 now, const ServerStatusNodeGroups& groups) {
    ServerStatus status;
    const bool read = readsOrFailsCleanly("ServerStatusRepository::load",
                                          [&] { status = finishTask(g_stack->status.load(), "the server status"); });
    const WireJson& countries = jsonMember(reply, "countries");
    // Only a non-empty object can be refused, and only for its "countries" list. [1] and {} must
    // load, {"countries":[3]} must fail, and {"countries":[{"country":null}]} must load, although
    // no country without a code may remain.
    const bool readable = !reply.is_object() || reply.empty() || objectsWithTexts(countries, {"country"});
    FUZZ_CHECK(read == readable, "the server status read or failed against its answer");
    if (!read) return;
    for (const ServerStatusCountry& country : status.countries) {
        FUZZ_CHECK(!country.country.isEmpty() && country.country == country.country.toUpper(), "a country's code");
        // The stored days are tested as well as the series, so a bad value is seen even if a
        // series leaves that day out.
        for (const double value : country.days) FUZZ_CHECK(value >= 0 && value <= 1, "a day out of 0 … 1");
    }
    checkUptimes(status);
    // Merging may not add a country for a group the status doesn't list, nor drop one that has no
    // group.
    const ServerStatus merged = mergeNodeCounts(status, groups);
    FUZZ_CHECK(merged.countries.size() == status.countries.size(), "a merge that changes the countries");
    checkUptimes(merged);
    checkUptimes(statusFromNodeGroups(groups, status));
    // A status without countries sets no demand on the window's length; checkUptimes() accepts
    // either case.
    const ServerStatus window = buildStatusWindow(status, now);
    if (!status.countries.isEmpty()) FUZZ_CHECK(window.windowDays > 0, "a built window without days");
    checkUptimes(window);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    initAppFuzzing(argc, argv);
    g_stack = new Stack;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // Both ends are included, so windows are also built at time 0; negative times are not tried.
    const qint64 now = input.ConsumeIntegralInRange<qint64>(0, qint64(1) << 40);
    ServerStatusNodeGroups groups;
    // The nodes are default-built, so only a group's name and its number of nodes vary. Names may
    // be empty or repeat.
    for (int count = input.ConsumeIntegralInRange(0, 3); count > 0; --count)
        groups.append({QString::fromStdString(input.ConsumeRandomLengthString(4)),
                       QList<ServerNode>(input.ConsumeIntegralInRange(0, 3))});
    // Each string ends after 2048 characters or at a backslash followed by another character, so
    // one input can fill all the bodies. The status takes whatever remains and must be read last.
    // Changing the order of these reads changes what saved inputs mean.
    const QByteArray balance = bytesOf(input.ConsumeRandomLengthString(2048));
    const QByteArray commission = bytesOf(input.ConsumeRandomLengthString(2048));
    const QByteArray traffic = bytesOf(input.ConsumeRandomLengthString(2048));
    const QByteArray status = bytesOf(input.ConsumeRemainingBytesAsString());
    FuzzAnswer& answer = *g_stack->answer;
    // All four bodies are set anew for each input because the answer outlives the run; one left
    // over would make the result depend on the input before.
    answer.setBytesFor(QString::fromLatin1(BalanceLogApi::kPath), balance);
    answer.setBytesFor(QString::fromLatin1(CommissionLogApi::kPath), commission);
    answer.setBytesFor(QString::fromLatin1(StatApi::kTrafficLogPath), traffic);
    answer.setBytesFor(QString::fromLatin1(ServerStatusApi::kPath), status);
    checkLogs(decodeLikeTheTransport(balance), decodeLikeTheTransport(commission), decodeLikeTheTransport(traffic));
    checkStatus(decodeLikeTheTransport(status), now, groups);
    return 0;
}
