/*
 * Checks how a provider's numeric stop reason becomes a name plus an expected flag, and how a
 * loosely typed answer is parsed into a stop cause. Malformed answers must give the default cause
 * instead of a partly filled one.
 */
#include "connection/stop_cause.h"

#include <gtest/gtest.h>

TEST(StopCauseTest, TheProvidersEighteenStopReasonsHaveTheirNamesAndExpectedFlags) {
    struct Row {
        qint64 raw;
        const char* name;
        bool expected;
    };
    // Values 0 to 17 have fixed names. Anything outside them, negative numbers included, becomes
    // raw_ followed by the number and counts as unexpected, so 42 gives raw_42.
    const Row rows[] = {
        {0, "none", false},
        {1, "userInitiated", true},
        {2, "providerFailed", false},
        {3, "noNetworkAvailable", false},
        {4, "unrecoverableNetworkChange", false},
        {5, "providerDisabled", true},
        {6, "authenticationCanceled", false},
        {7, "configurationFailed", false},
        {8, "idleTimeout", true},
        {9, "configurationDisabled", true},
        {10, "configurationRemoved", true},
        {11, "superceded", true},
        {12, "userLogout", true},
        {13, "userSwitch", true},
        {14, "connectionFailed", false},
        {15, "sleep", true},
        {16, "appUpdate", true},
        {17, "internalError", false},
        {18, "raw_18", false},
        {42, "raw_42", false},
        {-1, "raw_-1", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(stopReasonName(row.raw), row.name) << row.raw;
        EXPECT_EQ(isExpectedStopReason(row.raw), row.expected) << row.raw;
    }
}

TEST(StopCauseTest, OnlyAMapWithAnIntegerRawIsRead) {
    struct Case {
        QVariant answer;
        StopCause cause;
    };
    // The source is kept for provider and file; a missing or different one, such as self, becomes
    // none without spoiling the reason. The number is stricter: 8.0 is accepted, but 8.5, the text
    // "15" or a bare 15 outside a map yields the default cause.
    const Case cases[] = {
        {QVariantMap{{"raw", 15}, {"src", "provider"}}, {"sleep", "provider", true}},
        {QVariantMap{{"raw", 42}}, {"raw_42", "none", false}},
        {QVariantMap{{"raw", 1}, {"src", "file"}}, {"userInitiated", "file", true}},
        {QVariantMap{{"raw", 1}, {"src", "self"}}, {"userInitiated", "none", true}},
        // A number that crossed a JSON bridge as a double is still an integer.
        {QVariantMap{{"raw", 8.0}}, {"idleTimeout", "none", true}},
        {QVariantMap{{"raw", 8.5}}, {}},
        {QVariantMap{{"raw", "15"}}, {}},
        {QVariantMap{{"src", "provider"}}, {}},
        {QVariant(15), {}},
        {QVariant(), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseStopCause(c.answer), c.cause) << c.answer.toString().toStdString();
    EXPECT_EQ(StopCause{}, (StopCause{"unknown", "none", false}));
}
