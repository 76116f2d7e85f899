/*
 * Checks how BootController::takeBootReports() turns a file with one JSON value per line into a
 * list of objects. Each parameter row writes its content, takes the reports and then looks whether
 * the file is gone; a separate test covers a missing file and an unavailable directory.
 */
#include "app/boot_controller.h"
#include "core/app_paths.h"
#include "support/scoped_support_dir.h"

#include <gtest/gtest.h>

namespace {
struct ReportsCase {
    const char* name;
    QByteArray content;
    int objects;
    bool deleted;
};

class BootReportsTest : public ::testing::TestWithParam<ReportsCase> {
protected:
    ScopedSupportDir support;
};
}  // namespace

TEST_P(BootReportsTest, TakesTheObjectLinesAndDeletesTheFileOnlyWhenThereWasOne) {
    ASSERT_TRUE(support.writeFile(BootController::kBootReportsFile, GetParam().content));
    const QList<WireJson> reports = BootController::takeBootReports();
    EXPECT_EQ(reports.size(), GetParam().objects);
    for (const WireJson& report : reports) EXPECT_TRUE(report.is_object());
    EXPECT_EQ(!support.exists(BootController::kBootReportsFile), GetParam().deleted);
}

// The second row has seven lines and only {"ok":true} counts: a blank, non-JSON, array, string or
// cut-off line is passed over without ending the read.
INSTANTIATE_TEST_SUITE_P(
    Files, BootReportsTest,
    ::testing::Values(ReportsCase{"Objects", "{\"step\":\"a\"}\n{\"step\":\"b\"}\n", 2, true},
                      ReportsCase{"SkipsBlankAndOtherLines",
                                  "\n  \nnot json\n[1,2]\n\"text\"\n{\"ok\":true}\n{broken\n", 1, true},
                      ReportsCase{"NoObjectKeepsTheFile", "[1]\n42\nnope\n", 0, false},
                      ReportsCase{"Empty", "", 0, false}),
    [](const ::testing::TestParamInfo<ReportsCase>& info) { return std::string(info.param.name); });

TEST(BootReportsMissingTest, NoFileOrNoDirectoryGivesNothing) {
    ScopedSupportDir support;
    EXPECT_TRUE(BootController::takeBootReports().isEmpty());
    // Written while the directory still works, so the next empty result comes from the directory
    // and not from a missing file.
    ASSERT_TRUE(support.writeFile(BootController::kBootReportsFile, "{\"a\":1}\n"));
    AppPaths::setApplicationSupportUnavailableForTesting(true);
    EXPECT_TRUE(BootController::takeBootReports().isEmpty());
    AppPaths::setApplicationSupportUnavailableForTesting(false);
    EXPECT_TRUE(support.exists(BootController::kBootReportsFile));
}
