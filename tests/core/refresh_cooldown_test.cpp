#include "core/refresh_cooldown.h"
#include "support/fake_time.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(RefreshCooldownTest, AcceptsAtOnceThenBlocksUntilTheCooldownHasPassed) {
    ScopedFakeTime time;
    RefreshCooldown cooldown(60s);
    EXPECT_TRUE(cooldown.tryAccept());
    time->advance(59s);
    EXPECT_FALSE(cooldown.tryAccept());
    // A refused attempt does not restart the cooldown.
    time->advance(1s);
    EXPECT_TRUE(cooldown.tryAccept());
    time->advance(60s);
    EXPECT_TRUE(cooldown.tryAccept());
}

TEST(RefreshCooldownTest, ResetAcceptsTheNextAttemptAtOnce) {
    ScopedFakeTime time;
    RefreshCooldown cooldown(60s);
    ASSERT_TRUE(cooldown.tryAccept());
    cooldown.reset();
    EXPECT_TRUE(cooldown.tryAccept());
}

TEST(RefreshCooldownTest, WallClockSetBackDoesNotBlock) {
    ScopedFakeTime time;
    RefreshCooldown cooldown(60s);
    ASSERT_TRUE(cooldown.tryAccept());
    time->advance(61s);
    // The user sets the clock back a day: the wall-time gap would be negative.
    time->setWallTime(time->now().addDays(-1));
    EXPECT_TRUE(cooldown.tryAccept());
}
