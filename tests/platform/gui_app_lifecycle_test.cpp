/*
 * Takes one real window through show, minimise, restore and hide, pumping events after each step
 * so the lifecycle can catch up, and compares its state and the signals it sent along the way.
 */
#include "platform/gui_app_lifecycle.h"
#include "support/task_runner.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(GuiAppLifecycleTest, TheMainWindowOutOfSightCountsAsHidden) {
    GuiAppLifecycle lifecycle;
    QList<AppLifecycleState> seen;
    // Declared after seen, so it is destroyed first and the connection ends before the list does.
    QObject listening;
    QObject::connect(&lifecycle, &AppLifecycle::stateChanged, &listening,
                     [&seen](AppLifecycleState state) { seen.append(state); });
    QWidget window;
    lifecycle.setMainWindow(&window);
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::hidden);

    window.show();
    pumpEvents();
    const AppLifecycleState shown = lifecycle.state();
    // Whether a shown window also becomes active depends on the platform, so either state passes,
    // and the restore below must bring the same one back.
    EXPECT_TRUE(shown == AppLifecycleState::resumed || shown == AppLifecycleState::inactive)
        << enumValueName(shown).toStdString();

    window.showMinimized();
    pumpEvents();
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::hidden);
    window.showNormal();
    pumpEvents();
    EXPECT_EQ(lifecycle.state(), shown);
    window.hide();
    pumpEvents();
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::hidden);

    // A signal for every real change and none without one; the last says hidden.
    ASSERT_FALSE(seen.isEmpty());
    for (qsizetype i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << i;
    EXPECT_EQ(seen.last(), AppLifecycleState::hidden);
    EXPECT_GE(seen.count(AppLifecycleState::hidden), 2);
}

}  // namespace
