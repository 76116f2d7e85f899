/*
 * Checks how the arguments and the helper's own directory become its settings: defaults first,
 * then four explicit options, then arguments that must yield an error.
 */
#include "helper_options.h"

#include <gtest/gtest.h>

TEST(HelperOptions, DefaultsAreTheSystemPathsAndTheKeyBesideTheHelper) {
    QString error;
    const std::optional<HelperOptions> options = HelperOptions::parse({"helper"}, "/opt/vesk", &error);
    ASSERT_TRUE(options) << error.toStdString();
    EXPECT_EQ(options->socketDirectory, "/run/veskvpn");
    EXPECT_EQ(options->networksetup, "/usr/sbin/networksetup");
    // This default follows the directory passed to parse(), unlike the fixed paths above.
    EXPECT_EQ(options->teamKeyPath, "/opt/vesk/team.pub");
    EXPECT_EQ(options->pollInterval, std::chrono::milliseconds(1000));
    EXPECT_EQ(options->socketPath(), "/run/veskvpn/Q7ZT2M9KXD.group.com.veskvpn.veskvpn.helper");
}

TEST(HelperOptions, TakesEverySettingAndRefusesBadOnes) {
    QString error;
    const std::optional<HelperOptions> options =
        HelperOptions::parse({"helper", "--socket-dir", "/tmp/s", "--networksetup", "/tmp/tool", "--team-key",
                              "/tmp/k.pub", "--poll-interval-ms", "250"},
                             "/opt/vesk", &error);
    ASSERT_TRUE(options) << error.toStdString();
    EXPECT_EQ(options->socketDirectory, "/tmp/s");
    EXPECT_EQ(options->networksetup, "/tmp/tool");
    EXPECT_EQ(options->teamKeyPath, "/tmp/k.pub");
    EXPECT_EQ(options->pollInterval, std::chrono::milliseconds(250));

    // Zero and "1s" are no intervals, an empty path does not fall back to the default, and unknown
    // or stray arguments are not skipped.
    const QStringList bad[] = {
        {"helper", "--poll-interval-ms", "0"},
        {"helper", "--poll-interval-ms", "1s"},
        {"helper", "--socket-dir", ""},
        {"helper", "--networksetup", ""},
        {"helper", "--unknown"},
        {"helper", "stray"},
    };
    for (const QStringList& arguments : bad) {
        // Cleared so that the previous round's message cannot satisfy the check below.
        error.clear();
        EXPECT_FALSE(HelperOptions::parse(arguments, "/opt/vesk", &error)) << arguments.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}
