/*
 * Captures the same error before and after setting tags, then reads the report file back to see
 * which tags each event took. The fake clock and the support folder are made before the reporter
 * and outlive it.
 */
#include "platform/local_error_reporter.h"
#include "core/error_reporting.h"
#include "core/errors.h"
#include "platform/json_lines_file.h"
#include "support/fake_time.h"
#include "support/scoped_support_dir.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

TEST(LocalErrorReporterTest, TagsGoWithEveryLaterEventALaterValueReplacingTheEarlierOne) {
    ScopedFakeTime time;
    ScopedSupportDir support;
    LocalErrorReporter reporter;
    TaskProbe<void>(reporter.start(ErrorReportingOptions{}, {})).result();
    const auto capture = [&reporter] {
        reporter.captureError(std::make_exception_ptr(StateError("broken")), QStringLiteral("test"), {});
    };
    capture();
    reporter.setTag(QStringLiteral("last_log_req_id"), QStringLiteral("auto-1-a"));
    reporter.setTag(QStringLiteral("last_log_trigger"), QStringLiteral("tun_failure"));
    reporter.setTag(QStringLiteral("last_log_req_id"), QStringLiteral("auto-2-b"));
    capture();

    std::vector<WireJson> events;
    // Lines of another kind, or of none, are passed over, so the count below is of events.
    for (const WireJson& line : JsonLinesFile::read(LocalErrorReporter::filePath()))
        if (line.value("kind", "") == "event") events.push_back(line);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["tags"].dump(), "{}");
    // last_log_req_id was set twice and appears once, with auto-2-b.
    EXPECT_EQ(events[1]["tags"].dump(), R"({"last_log_req_id":"auto-2-b","last_log_trigger":"tun_failure"})");
}
