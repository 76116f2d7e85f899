#pragma once

#include <gtest/gtest.h>

#include <memory>

// Makes a test that leaves process-wide state behind fail, and puts the
// state back so the tests after it start as the first one did: what the
// service registry holds, the translations' current locale, the clock and
// timer service, and the installed navigator, window, native host, tray,
// notifications and device facts. A test binary then passes in any order,
// and `--gtest_shuffle` shows a test that depends on another's leftovers.
class StateLeakCheck : public ::testing::EmptyTestEventListener {
public:
    StateLeakCheck();
    ~StateLeakCheck() override;

    // Installs the check so that it runs before GoogleTest's printer
    // reports a test: its failures count for the test that leaked and are
    // printed with it.
    static void install();

    void OnTestStart(const ::testing::TestInfo& test) override;
    void OnTestEnd(const ::testing::TestInfo& test) override;

private:
    struct Snapshot;
    std::unique_ptr<Snapshot> m_start;
};
