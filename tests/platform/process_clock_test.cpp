#include "platform/process_clock.h"

#include <QRegularExpression>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

qint64 monotonicNowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Sets the launcher's variable for one test and puts back what was there.
class LaunchVariable {
public:
    LaunchVariable() {
        if (const char* value = std::getenv(kLaunchMonotonicVariable)) m_saved = value;
    }
    ~LaunchVariable() {
        if (m_saved)
            setenv(kLaunchMonotonicVariable, m_saved->c_str(), 1);
        else
            unsetenv(kLaunchMonotonicVariable);
    }
    LaunchVariable(const LaunchVariable&) = delete;
    LaunchVariable& operator=(const LaunchVariable&) = delete;

    void set(const std::string& value) { setenv(kLaunchMonotonicVariable, value.c_str(), 1); }
    void unset() { unsetenv(kLaunchMonotonicVariable); }

private:
    std::optional<std::string> m_saved;
};

// The age of this process by the kernel's start time alone.
double kernelAge(LaunchVariable& variable) {
    variable.unset();
    const std::optional<double> age = millisecondsSinceProcessStart();
    EXPECT_TRUE(age.has_value());
    return age.value_or(0);
}

}  // namespace

// A launcher's time counts from just before its exec, to a fraction of a
// millisecond, not from the kernel's start time in ticks of 10 ms.
TEST(ProcessClockTest, ALaunchersTimeCountsFromJustBeforeItsExecToATenthOfAMillisecond) {
    LaunchVariable variable;
    // Loading the test program alone took far longer than these 2 ms.
    variable.set(std::to_string(monotonicNowNs() - 2'000'000));
    const std::optional<double> sinceLaunch = millisecondsSinceProcessStart();
    const QString text = sinceProcessStartText();
    const double age = kernelAge(variable);

    ASSERT_TRUE(sinceLaunch.has_value());
    EXPECT_GE(*sinceLaunch, 2.0);
    EXPECT_LT(*sinceLaunch, age - 5.0) << "measured from the process's start, not from the launch";
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^ \(\+\d+\.\d ms\)$)")).match(text).hasMatch())
        << text.toStdString();
}

// A value that is not this launch's time leaves the kernel's start time in
// charge: text that is no number, a time to come, the clock's zero, and a
// launch from before this process began (a parent's, passed on to its child).
TEST(ProcessClockTest, ALaunchTimeThatIsNotThisProcesssIsIgnored) {
    LaunchVariable variable;
    struct Case {
        const char* name;
        std::string value;
    };
    const double ageNow = kernelAge(variable);
    const qint64 now = monotonicNowNs();
    const Case cases[] = {
        {"no number", "soon"},
        {"empty", ""},
        {"a time to come", std::to_string(now + 10'000'000'000)},
        {"the clock's zero", "0"},
        {"before this process", std::to_string(now - qint64((ageNow + 5'000) * 1e6))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double before = kernelAge(variable);
        variable.set(c.value);
        const std::optional<double> measured = millisecondsSinceProcessStart();
        const double after = kernelAge(variable);
        ASSERT_TRUE(measured.has_value());
        EXPECT_GE(*measured, before);
        EXPECT_LE(*measured, after);
    }
}
