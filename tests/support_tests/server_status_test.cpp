/*
 * Checks the server status from wire reply to page state. A reply is parsed into a ServerStatus,
 * node groups add counts or replace missing countries, and a generated window fills in the days
 * when the account is not entitled. The figure functions then average that window. The controller
 * tests run the same path against a fake service, and the last test compares that service's status
 * answer with its own node list.
 */
#include "fund_log_stack.h"

#include "fake_service.h"

#include "account/account_json.h"
#include "core/clock.h"
#include "nodes/server_node.h"
#include "support/server_status.h"
#include "support/server_status_controller.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Windows and day keys are epoch seconds at UTC midnight, so 864000 is day 10 and each following
// day adds 86400.
constexpr qint64 kDay = 86'400;

// Exceptions from parsing or reading pass through, which the EXPECT_THROW checks rely on.
ServerStatus statusOf(const char* text) {
    return ServerStatus::fromJson(parseWire(QByteArray(text)));
}

// Ids restart at 1 in each list, so groups share ids. The expected total of 7 further down
// therefore counts list entries, not distinct ids.
QList<ServerNode> nodes(int count) {
    QList<ServerNode> list;
    for (int i = 0; i < count; ++i) {
        ServerNode node;
        node.id = i + 1;
        list.append(node);
    }
    return list;
}

// An unset online state means the reply said nothing, which is not the same as false. The node
// count starts at 0 because counts come from the node groups.
ServerStatusCountry country(const char* code, std::optional<bool> online = std::nullopt,
                            QMap<qint64, double> days = {}) {
    return ServerStatusCountry{QString::fromLatin1(code), 0, online, std::move(days)};
}

TEST(ServerStatusReplyTest, AnEmptyReplyIsTheEmptyStatus) {
    EXPECT_EQ(statusOf("{}"), ServerStatus());
    EXPECT_EQ(ServerStatus::fromJson(WireJson()), ServerStatus());
    const ServerStatus empty;
    EXPECT_FALSE(empty.entitled);
    EXPECT_EQ(empty.windowDays, 30);
}

TEST(ServerStatusReplyTest, MembersAreReadAsTheReplyGivesThem) {
    // Each member probes one conversion: fractions, numbers in quotes, out-of-range values, keys
    // that are no number, and countries without a code.
    const ServerStatus status = statusOf(R"({"entitled": true, "window_start": 864000.9, "window_days": 7,
        "updated_at": "5", "countries": [
          {"country": "hk", "online": false, "nodes": 9,
           "days": {"864000": 1.7, "950400": -0.2, "1036800": "0.5", "2024-01-01": 0.4, "1123200": "x",
                    "1209600": null}},
          {"country": "jp", "online": "true", "days": []},
          {"country": null}, {"country": ""}]})");
    EXPECT_TRUE(status.entitled);
    EXPECT_EQ(status.windowStart, 864000);
    EXPECT_EQ(status.windowDays, 7);
    // A quoted number is not accepted here and leaves 0, although a quoted day value such as "0.5"
    // is read.
    EXPECT_EQ(status.updatedAt, 0);
    // The entries with a null or an empty country are skipped, so four become two.
    ASSERT_EQ(status.countries.size(), 2);
    const ServerStatusCountry& hk = status.countries[0];
    EXPECT_EQ(hk.country, QStringLiteral("HK"));
    // The reply's own "nodes": 9 is ignored. Counts are filled in later by mergeNodeCounts.
    EXPECT_EQ(hk.nodes, 0);
    EXPECT_EQ(hk.online, false);
    // 1.7 is clamped to 1 and -0.2 to 0. The date key, the text "x" and the null are dropped, so
    // those days count as missing, not as 0.
    EXPECT_EQ(hk.days, (QMap<qint64, double>{{864000, 1.0}, {950400, 0.0}, {1036800, 0.5}}));
    // The text "true" is no boolean, so the state stays unset instead of becoming online.
    EXPECT_EQ(status.countries[1].online, std::nullopt);
    EXPECT_TRUE(status.countries[1].days.isEmpty());

    struct Case {
        const char* entitled;
        bool expected;
    };
    // Only the JSON value true entitles. The number 1 and the quoted word do not.
    const Case cases[] = {{"true", true}, {"1", false}, {"\"true\"", false}, {"false", false}, {"null", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entitled);
        const QByteArray text = QByteArray(R"({"window_days": "9", "entitled": )") + c.entitled + "}";
        const ServerStatus read = ServerStatus::fromJson(parseWire(text));
        EXPECT_EQ(read.entitled, c.expected);
        // The quoted "9" is not read, so the default length of 30 stays.
        EXPECT_EQ(read.windowDays, 30);
    }
    // A code of the wrong type throws while a null one is skipped. A "countries" member that is no
    // array reads as an empty list.
    EXPECT_THROW(statusOf(R"({"countries": [{"country": 5}]})"), WireTypeError);
    EXPECT_THROW(statusOf(R"({"countries": ["HK"]})"), WireTypeError);
    EXPECT_TRUE(statusOf(R"({"countries": {"country": "HK"}})").countries.isEmpty());
}

TEST(ServerStatusReplyTest, AWindowIsAtMostAYearAndADayLong) {
    struct Case {
        const char* days;
        int read;
    };
    for (const Case c : {Case{"366", 366}, Case{"367", 366}, Case{"100000", 366}, Case{"1e9", 366}}) {
        SCOPED_TRACE(c.days);
        const ServerStatus status = ServerStatus::fromJson(
            parseWire(QByteArray(R"({"countries": [{"country": "HK"}], "window_start": 864000, "window_days": )") +
                      c.days + "}"));
        EXPECT_EQ(status.windowDays, c.read);
        // The series holds one value per window day even though the country has no day data, so
        // the cap also bounds how much is allocated.
        EXPECT_EQ(countrySeries(status, status.countries.first()).size(), c.read);
        // The reply has no data time, so the window is built from the time passed here, and it
        // keeps the capped length.
        EXPECT_EQ(buildStatusWindow(status, 1741356309).countries.first().days.size(), c.read);
    }
}

TEST(ServerStatusReplyTest, AWindowThatStartsAfterTheYear9999IsNoWindow) {
    struct Case {
        const char* start;
        qint64 read;
    };
    // The second start is exactly one day after the first and already reads as 0. With the third,
    // adding 29 days would overflow qint64.
    const Case cases[] = {
        {"253402214400", 253402214400},  // 9999-12-31, the last day that starts a window
        {"253402300800", 0},
        {"9223372036854775000", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        const ServerStatus status = ServerStatus::fromJson(parseWire(
            QByteArray(R"({"window_days": 30, "countries": [{"country": "HK"}], "window_start": )") + c.start + "}"));
        EXPECT_EQ(status.windowStart, c.read);
        const QList<double> series = countrySeries(status, status.countries.first());
        EXPECT_EQ(series.size(), c.read > 0 ? 30 : 0);
        // Both outcomes give 1.0: in a valid window missing days count as whole, and without a
        // window there is nothing to average.
        EXPECT_EQ(countryUptime(status, status.countries.first()), 1.0);
    }
}

TEST(ServerStatusNodesTest, NodeCountriesComeFromTheNodeGroupsSortedWithoutUnknownCodes) {
    // The groups are unsorted on purpose. XX, the empty code and the group without nodes drop out,
    // which leaves 1 + 4 + 2 = 7 nodes.
    const ServerStatusNodeGroups groups{{QStringLiteral("US"), nodes(2)}, {QStringLiteral("XX"), nodes(3)},
                                        {QStringLiteral("DE"), nodes(1)}, {QString(), nodes(1)},
                                        {QStringLiteral("JP"), nodes(0)}, {QStringLiteral("HK"), nodes(4)}};
    ServerStatus base;
    base.updatedAt = 77;
    base.windowDays = 12;
    const ServerStatus made = statusFromNodeGroups(groups, base);
    QStringList codes;
    for (const ServerStatusCountry& c : made.countries) {
        codes << c.country;
        EXPECT_EQ(c.online, true);
    }
    EXPECT_EQ(codes, (QStringList{QStringLiteral("DE"), QStringLiteral("HK"), QStringLiteral("US")}));
    EXPECT_EQ(made.totalNodes, 7);
    EXPECT_EQ(made.windowStart, 0);
    EXPECT_EQ(made.windowDays, 12);
    EXPECT_EQ(made.updatedAt, 77);
    EXPECT_EQ(statusFromNodeGroups({}, base), base);
    // When no group is usable the base comes back as it was, not with an emptied list or a new
    // total.
    EXPECT_EQ(statusFromNodeGroups({{QStringLiteral("XX"), nodes(2)}}, base), base);

    // Counts merge per upper-cased code; a country without nodes has 0.
    ServerStatus reply;
    reply.entitled = true;
    reply.countries = {country("DE", false), country("FR")};
    const ServerStatus merged =
        mergeNodeCounts(reply, {{QStringLiteral("de"), nodes(2)}, {QStringLiteral("DE"), nodes(1)}});
    // "de" with 2 nodes and "DE" with 1 add up to 3.
    EXPECT_EQ(merged.countries[0].nodes, 3);
    // Having nodes does not turn a country online: the reply's state wins over the local list.
    EXPECT_EQ(merged.countries[0].online, false);
    EXPECT_EQ(merged.countries[1].nodes, 0);
    EXPECT_EQ(merged.totalNodes, 3);
    EXPECT_TRUE(merged.entitled);
}

TEST(ServerStatusWindowTest, TheGeneratedWindowEndsWithTheDataDayAndHasEveryCountryOnline) {
    const qint64 updated = 1'700'000'000;
    // 1700000000 is 80000 s into its day, so midnight is 1699920000. A 7-day window then starts
    // six days earlier, at 1699401600.
    const qint64 midnight = updated - updated % kDay;
    // Lengths of 0 and -3 fall back to 30 days.
    for (const int windowDays : {0, -3, 30, 7}) {
        SCOPED_TRACE(windowDays);
        ServerStatus status;
        status.windowDays = windowDays;
        status.updatedAt = updated;
        // HK comes in offline with a reading of 0.1. Both must be overwritten, since a generated
        // window keeps nothing of the reply's states or days.
        status.countries = {country("HK", false, {{midnight, 0.1}}), country("JP")};
        // The current time of 5 would put the window in 1970, so a right result proves that the
        // data time takes precedence.
        const ServerStatus built = buildStatusWindow(status, 5);
        const int days = windowDays > 0 ? windowDays : 30;
        EXPECT_EQ(built.windowDays, days);
        EXPECT_EQ(built.windowStart, midnight - (days - 1) * kDay);
        EXPECT_FALSE(built.entitled);
        for (const ServerStatusCountry& c : built.countries) {
            EXPECT_EQ(c.online, true);
            EXPECT_EQ(c.days, dailyAvailability(c.country, built.windowStart, days));
            EXPECT_EQ(c.days.lastKey(), midnight);
        }
    }
    // Without a data time the window ends today.
    ServerStatus undated;
    undated.countries = {country("SG")};
    EXPECT_EQ(buildStatusWindow(undated, updated).windowStart, midnight - 29 * kDay);
    // With no countries there is nothing to fill, and the status stays equal to the empty one
    // instead of gaining a window.
    EXPECT_EQ(buildStatusWindow(ServerStatus(), updated), ServerStatus());
}

TEST(ServerStatusWindowTest, DailyAvailabilityIsFixedPerCodeAndDayAndStaysInItsRange) {
    const qint64 start = 1'600'000'000 - 1'600'000'000 % kDay;
    int below = 0;
    int total = 0;
    for (const char* code : {"HK", "JP", "US", "DE", "SG", "GB", "FR", "KR"}) {
        const QMap<qint64, double> first = dailyAvailability(QString::fromLatin1(code), start, 400);
        EXPECT_EQ(first, dailyAvailability(QString::fromLatin1(code), start, 400));
        // A day's value does not depend on where the window starts.
        const QMap<qint64, double> later = dailyAvailability(QString::fromLatin1(code), start + 10 * kDay, 5);
        // Days 10 to 14 are looked up by key in the longer map. A key missing there would give 0.0
        // and fail, as generated values are at least 0.98.
        for (auto it = later.begin(); it != later.end(); ++it) EXPECT_EQ(it.value(), first.value(it.key()));
        ASSERT_EQ(first.size(), 400);
        for (const double value : first) {
            ++total;
            // A day is either exactly 1.0 or a dip from 0.98 up to but not including 0.999.
            // Nothing may fall between 0.999 and 1.
            if (value == 1.0) continue;
            ++below;
            EXPECT_GE(value, 0.98);
            EXPECT_LT(value, 0.999);
        }
    }
    // About 1.5 % of the days.
    EXPECT_GT(below, total * 0.005);
    // Eight codes over 400 days make 3200 values, so the dips must number more than 16 and fewer
    // than 96, with 48 as the 1.5 % mark. The values are fixed, so the result does not vary
    // between runs.
    EXPECT_LT(below, total * 0.03);
}

TEST(ServerStatusFiguresTest, UptimesAverageTheWindowCountingMissingDaysAsWhole) {
    ServerStatus status;
    status.windowStart = 10 * kDay;
    status.windowDays = 4;
    // The window covers days 10 to 13. The 0.0 on day 40 lies outside and must not pull the
    // average down.
    status.countries = {country("HK", false, {{10 * kDay, 0.9}, {12 * kDay, 0.98}, {40 * kDay, 0.0}}),
                        country("JP", std::nullopt), country("US", true)};
    EXPECT_EQ(countrySeries(status, status.countries[0]), (QList<double>{0.9, 1.0, 0.98, 1.0}));
    // (0.9 + 1 + 0.98 + 1) / 4 = 0.97.
    EXPECT_DOUBLE_EQ(countryUptime(status, status.countries[0]), 0.97);
    EXPECT_DOUBLE_EQ(countryUptime(status, status.countries[1]), 1.0);
    // Each country weighs the same, whatever its node count: 2.97 / 3 = 0.99.
    EXPECT_DOUBLE_EQ(overallUptime(status), (0.97 + 1.0 + 1.0) / 3);
    // Only an explicit offline state counts. JP's unset state does not, and neither would low
    // readings alone.
    EXPECT_EQ(degradedCount(status), 1);

    ServerStatus noWindow = status;
    noWindow.windowStart = 0;
    // HK still holds its reading of 0.9, but without a window start the day values are not used.
    EXPECT_DOUBLE_EQ(overallUptime(noWindow), 1.0);
    EXPECT_TRUE(countrySeries(noWindow, noWindow.countries[0]).isEmpty());
    // An entitled window with a negative length: no series and whole uptime.
    ServerStatus negative = status;
    negative.windowDays = -2;
    EXPECT_TRUE(countrySeries(negative, negative.countries[0]).isEmpty());
    EXPECT_DOUBLE_EQ(countryUptime(negative, negative.countries[0]), 1.0);
    // No countries gives whole uptime, so the average never divides by zero.
    EXPECT_DOUBLE_EQ(overallUptime(ServerStatus()), 1.0);
}

// Each test gets its own stack. Controllers are locals of the test body, so they are destroyed
// before the stack whose service they were given.
class ServerStatusControllerTest : public ::testing::Test {
protected:
    FundLogStack stack;
};

TEST_F(ServerStatusControllerTest, AnEntitledReplyIsShownAsSentWithLocalNodeCounts) {
    ServerStatusController controller(stack.status);
    stack.drive(controller.refresh());
    ASSERT_EQ(controller.status(), PageState::loaded);
    const ServerStatus& data = controller.data();
    EXPECT_TRUE(data.entitled);
    // HK, JP, SG and US, then the node list's country without an online node.
    ASSERT_EQ(data.countries.size(), 5);
    EXPECT_EQ(data.countries[3].country, QStringLiteral("US"));
    EXPECT_EQ(data.countries[3].online, true);
    EXPECT_EQ(data.countries[4].country, QStringLiteral("DE"));
    EXPECT_EQ(data.countries[4].online, false);
    // The unset state survives the controller: it is neither filled in as online nor counted in
    // degradedCount below.
    EXPECT_EQ(data.countries[2].online, std::nullopt);
    EXPECT_EQ(degradedCount(data), 1);
    // No node list registered here: every count is 0.
    EXPECT_EQ(data.totalNodes, 0);
    // The out-of-range values are clamped, the date key is dropped.
    const ServerStatusCountry& hk = data.countries[0];
    EXPECT_EQ(hk.days.value(data.windowStart + 4 * kDay), 1.0);
    EXPECT_EQ(hk.days.value(data.windowStart + 5 * kDay), 0.0);
    EXPECT_EQ(hk.days.size(), 30);
    EXPECT_EQ(countrySeries(data, data.countries[2]).size(), 30);
    // One refresh sends a single status request.
    EXPECT_EQ(stack.bodiesTo(FakeFundLogs::kServerStatusPath).size(), 1);
}

TEST_F(ServerStatusControllerTest, ANotEntitledReplyGetsEveryCountryOnlineWithTheGeneratedSeries) {
    stack.fake().setServerStatusEntitled(false);
    ServerStatusController controller(stack.status);
    stack.drive(controller.refresh());
    const ServerStatus& data = controller.data();
    EXPECT_FALSE(data.entitled);
    ASSERT_EQ(data.countries.size(), 2);
    const qint64 now = Clock::instance().epochSeconds();
    // The last day is today in UTC, so a 30-day window starts 29 days before today's midnight.
    EXPECT_EQ(data.windowStart, now - now % kDay - 29 * kDay);
    for (const ServerStatusCountry& c : data.countries) {
        EXPECT_EQ(c.online, true);
        EXPECT_EQ(c.days, dailyAvailability(c.country, data.windowStart, 30));
    }
    EXPECT_EQ(data.countries[0].country, QStringLiteral("JP"));
    EXPECT_EQ(degradedCount(data), 0);
}

TEST_F(ServerStatusControllerTest, FailuresKeepTheLastGoodStatus) {
    ServerStatusController controller(stack.status);
    stack.failNext(FakeFundLogs::kServerStatusPath);
    stack.drive(controller.refresh());
    // Nothing has loaded yet, so a failure becomes the page state and its message is kept.
    EXPECT_EQ(controller.status(), PageState::error);
    EXPECT_EQ(controller.errorMessage(), QStringLiteral("Ledger is resting"));
    EXPECT_EQ(controller.data(), ServerStatus());
    stack.drive(controller.refresh());
    const ServerStatus loaded = controller.data();
    ASSERT_EQ(loaded.countries.size(), 5);
    stack.failNext(FakeFundLogs::kServerStatusPath);
    stack.drive(controller.refresh());
    // Once data is there a failure leaves both the loaded state and the data alone.
    EXPECT_EQ(controller.status(), PageState::loaded);
    EXPECT_EQ(controller.data(), loaded);
    // The count covers both failures so far, yet just one toast was shown.
    EXPECT_EQ(stack.toasts.shown.size(), 1);
    // An empty answer without nodes: the empty status.
    stack.answerNext(FakeFundLogs::kServerStatusPath, "{}");
    stack.drive(controller.refresh());
    // A successful but empty answer does replace the data, unlike a failed request.
    EXPECT_EQ(controller.data(), ServerStatus());
}
// The demo service's two answers about a country agree, as the nodes tab's
// status card and the status page read them: a country of the node list
// (grouped as the client groups it) without an online node is offline in the
// status answer, and one the answer names has an online node exactly when
// the answer does not have it offline. `make run`'s list holds a country in
// maintenance, so both show that state.
TEST(FakeServerStatusTest, TheStatusAnswerAndTheNodeListAgreeAboutEveryCountry) {
    for (const bool showcase : {false, true}) {
        for (const bool entitled : {true, false}) {
            SCOPED_TRACE(std::string(showcase ? "showcase" : "realistic") + (entitled ? " entitled" : " not entitled"));
            FakeService service;
            if (showcase) service.nodes().setCatalogue(FakeNodes::showcaseCatalogue(QStringLiteral("127.0.0.1"), {9}));
            service.fundLogs().setServerStatusEntitled(entitled);
            QMap<QString, bool> anyOnline;
            for (const FakeNodeEntry& entry : service.nodes().catalogue()) {
                // The entry goes through its JSON and the client's own parser, so the grouping
                // uses what a client would read.
                const ServerNode node =
                    ServerNode::fromJson(parseWire(QByteArray::fromStdString(service.nodes().nodeJson(entry).dump())));
                const QString code = nodeCountryCode(node);
                if (code == QStringLiteral("XX")) continue;
                // One online node is enough: a missing code starts as false, and once true it
                // stays true.
                anyOnline[code] = anyOnline.value(code) || node.isOnline == 1;
            }
            const ServerStatus status =
                ServerStatus::fromJson(parseWire(QByteArray::fromStdString(service.fundLogs().serverStatus().dump())));
            ASSERT_FALSE(status.countries.isEmpty());
            QMap<QString, bool> offlineInAnswer;
            for (const ServerStatusCountry& country : status.countries) {
                SCOPED_TRACE(country.country.toStdString());
                ASSERT_TRUE(anyOnline.contains(country.country)) << "the answer names a country with nodes";
                // This tests whether a state is present, not whether it is true. Countries without
                // a state are not compared.
                if (country.online) {
                    EXPECT_EQ(*country.online, anyOnline.value(country.country));
                }
                // An unset state compares unequal to false, so it is recorded as not offline.
                offlineInAnswer[country.country] = country.online == false;
            }
            int inMaintenance = 0;
            for (auto it = anyOnline.constBegin(); it != anyOnline.constEnd(); ++it) {
                if (it.value()) continue;
                ++inMaintenance;
                // A country the answer leaves out reads as not offline here and would fail, so the
                // check is limited to the entitled answer.
                if (entitled) {
                    EXPECT_TRUE(offlineInAnswer.value(it.key())) << it.key().toStdString() << " has no online node";
                }
            }
            if (showcase && entitled) {
                // Without a country in maintenance the loop above would check nothing. The equal
                // count below also rules out offline countries beyond those.
                EXPECT_GE(inMaintenance, 1);
                EXPECT_EQ(degradedCount(status), inMaintenance);
            }
        }
    }
}

}  // namespace
