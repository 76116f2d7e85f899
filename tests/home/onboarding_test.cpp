/*
 * Runs the onboarding page on fake time against a temporary settings store, recorded analytics and
 * a plain list of routes, and checks page turning, finishing, keyboard focus and the three
 * pictures. The fixture opens the store in SetUp; showPage() or showPageInAppWindow() then creates
 * the window and replaces an earlier one, so one test can go through several cases. Input is
 * followed by settle(), which moves the fake clock in frames. File writes and the world map load
 * do not follow that clock, so those tests poll against real time instead.
 */
#include "support/fake_time.h"
#include "support/scoped_support_dir.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/widget_events.h"

#include "app/ui/app_routes.h"
#include "connection/ui/connect_button_view.h"
#include "core/app_config.h"
#include "core/app_navigator.h"
#include "core/app_translations.h"
#include "core/local_storage.h"
#include "core/service_registry.h"
#include "core/ui/frame/app_window.h"
#include "core/ui/kit/app_logo.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/focus_ring.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/paint/app_animation.h"
#include "core/ui/paint/shield_painter.h"
#include "home/onboarding.h"
#include "home/ui/onboarding_heroes.h"
#include "home/ui/onboarding_page.h"
#include "nodes/ui/world_map_paths.h"
#include "platform/telemetry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace std::chrono_literals;

namespace {

// Registers itself as the telemetry instance for as long as it lives and keeps only the logged
// events, in order; the other calls are dropped.
class OnboardingTelemetry final : public Telemetry {
public:
    OnboardingTelemetry() { Telemetry::setInstance(this); }
    ~OnboardingTelemetry() override { Telemetry::setInstance(nullptr); }

    bool hasApp() const override { return true; }
    QCoro::Task<> startApp(AnalyticsBackendOptions) override { co_return; }
    void setCustomKey(const QString&, const QString&) override {}
    void setUserId(const QString&) override {}
    void logEvent(const QString& name, const QVariantMap& parameters) override { events.append({name, parameters}); }
    void recordError(const std::exception_ptr&, const QString&) override {}
    void recordToolkitError(const ToolkitErrorDetails&) override {}

    QList<std::pair<QString, QVariantMap>> events;
};

// The route stack as the router keeps it: push adds, replaceAll leaves one route.
class StackNavigator final : public AppNavigator {
public:
    // Takes over as navigator and hands back the previous one when destroyed, so nested navigators
    // must be destroyed in reverse order.
    StackNavigator() : m_previous(AppNavigator::instance()) { AppNavigator::setInstance(this); }
    ~StackNavigator() override { AppNavigator::setInstance(m_previous); }

    void push(const QString& path, const QVariant&) override { stack << path; }
    // Completes at once with an invalid result and leaves the path on the stack, so a caller never
    // waits for a page to close.
    QCoro::Task<QVariant> pushForResult(const QString& path, const QVariant&) override {
        stack << path;
        co_return QVariant();
    }
    void replace(const QString& path, const QVariant&) override {
        // On an empty stack this acts as a push.
        if (!stack.isEmpty()) stack.removeLast();
        stack << path;
    }
    void replaceAll(const QString& path, const QVariant&) override { stack = QStringList{path}; }
    void pop(const QVariant&) override {
        if (!stack.isEmpty()) stack.removeLast();
    }
    // The last route does not count as poppable, though pop() itself does not check this and would
    // empty the stack.
    bool canPop() const override { return stack.size() > 1; }
    QString currentRouteName() const override { return stack.isEmpty() ? QString() : stack.last(); }
    QVariantMap currentRouteParameters() const override { return {}; }

    // Starts as if the router had already opened the onboarding.
    QStringList stack{QStringLiteral("/onboarding")};

private:
    AppNavigator* m_previous;
};

// The onboarding page filling a themed 768 × 720 window, over a fresh
// key-value store, recorded analytics and route stack, on fake time.
class OnboardingTest : public ::testing::Test {
public:
    void SetUp() override {
        m_savedLocale = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
        openStorage();
    }
    void TearDown() override {
        window.reset();
        pump();
        // Lets timers the page left behind run out while the store is still registered.
        settle(100ms);
        ServiceRegistry::instance().remove<LocalStorage>();
        // Clears the channel a test may have set, since it is shared by the whole process.
        AppConfig::setActiveChannelForTesting({});
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    // Reads the settings file anew and puts the result in the registry, which is how the tests
    // imitate another launch. Call it after writing the file, or the store keeps the old contents.
    void openStorage() {
        ServiceRegistry::instance().remove<LocalStorage>();
        storage = std::shared_ptr<LocalStorage>(LocalStorage::load(support.path()));
        ServiceRegistry::instance().put<LocalStorage>(storage);
    }
    // Waits (real time) for the store's file to hold `text`.
    bool fileHolds(const QByteArray& text) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            // Advancing by zero gives the fake clock a turn without moving it, so waiting here
            // does not push animations forward.
            time->advance(0ms);
            pump();
            if (support.readFile(QStringLiteral("local_storage.json")).contains(text)) return true;
        }
        return false;
    }
    OnboardingPage* showPage(bool dark = false, QSize size = QSize(768, 720)) {
        // Assigning the new window destroys the old one and its page, so pointers taken from an
        // earlier showPage() are dead after this.
        window = std::make_unique<QWidget>();
        window->resize(size);
        AppTheme::apply(window.get(), dark ? buildDarkAppTheme() : buildDefaultAppTheme());
        page = new OnboardingPage(window.get());
        page->setGeometry(window->rect());
        window->show();
        settle(50ms);
        return page;
    }
    // The page as the app runs it: the content of the app window, whose Tab
    // goes through its controls in reading order, in the active window.
    OnboardingPage* showPageInAppWindow() {
        auto* appWindow = new AppWindow;
        window.reset(appWindow);
        appWindow->resize(768, 720);
        page = new OnboardingPage;
        appWindow->runApp(page, QStringLiteral("Onboarding"), buildDefaultAppTheme());
        appWindow->show();
        // Keyboard focus exists only in the active window; without this
        // QApplication::focusWidget() could be null.
        QApplication::setActiveWindow(appWindow);
        settle(50ms);
        return page;
    }
    void pump() {
        QCoreApplication::processEvents();
        // Deferred deletes need this explicit call, because processEvents() outside an event loop
        // leaves them waiting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    void settle(std::chrono::milliseconds by) {
        pump();
        // Whole frames with a shorter last one: 50 ms is 16, 16, 16 and 2.
        for (std::chrono::milliseconds done{0}; done < by; done += 16ms) {
            time->advance(std::min(16ms, by - done));
            pump();
        }
    }
    // The page's controls as a person sees them now.
    bool skipShown() const { return page->skipButton()->isVisible(); }
    // Start and next share a place and cross-fade, so visibility says too little. Only full
    // opacity together with accepting taps counts as shown, and in the middle of the fade neither
    // button does.
    bool startShown() const { return page->startButton()->opacity() == 1 && page->startButton()->isTapEnabled(); }
    bool nextShown() const { return page->nextButton()->opacity() == 1 && page->nextButton()->isTapEnabled(); }
    // A positive count goes forward by dragging to the left, a negative one back. Each drag covers
    // 40 % of the width, about 307 pixels of a 768 wide pager, and turns one page; the 400 ms
    // after it outlast the 360 ms turn. Zero does nothing.
    void swipe(int pages) {
        QWidget* pager = page->pager();
        const QPointF middle(pager->width() / 2.0, pager->height() / 2.0);
        const qreal dx = -0.4 * pager->width() * (pages > 0 ? 1 : -1);
        for (int i = 0; i < std::abs(pages); ++i) {
            drag(pager, middle, middle + QPointF(dx, 0));
            settle(400ms);
        }
    }

    // Declared first and therefore destroyed last, so the clock outlives the store, the window and
    // everything else that may hold a timer.
    ScopedFakeTime time;
    ScopedSupportDir support;
    std::shared_ptr<LocalStorage> storage;
    OnboardingTelemetry telemetry;
    StackNavigator navigator;
    std::unique_ptr<QWidget> window;
    // Owned by the window, and dangling once that is reset or replaced.
    OnboardingPage* page = nullptr;

private:
    std::optional<QString> m_savedLocale;
};

TEST_F(OnboardingTest, SkipOnTheFirstTwoPagesDoesExactlyWhatStartDoesOnTheLast) {
    struct Case {
        const char* name;
        int page;
        bool start;
    };
    const Case cases[] = {{"skip on page 0", 0, false}, {"skip on page 1", 1, false}, {"start on page 2", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before stored the done flag, so the file is emptied and read again to start
        // from a first launch.
        support.writeFile(QStringLiteral("local_storage.json"), "{}");
        openStorage();
        telemetry.events.clear();
        navigator.stack = QStringList{QStringLiteral("/onboarding")};
        showPage();
        for (int i = 0; i < c.page; ++i) {
            // Aims at the button's drawn shape rather than at the middle of the widget.
            click(page->nextButton(), page->nextButton()->shapeRect().center());
            settle(400ms);
        }
        ASSERT_EQ(page->currentPage(), c.page);
        // Turning pages alone must not mark the onboarding as done.
        EXPECT_EQ(initialRoute(*storage), "/onboarding");
        if (c.start)
            click(page->startButton(), page->startButton()->shapeRect().center());
        else
            click(page->skipButton());
        // The value in memory is checked first, right after the click; the file follows later and
        // is waited for below.
        EXPECT_TRUE(storage->getBool(QString::fromLatin1(kOnboardingDoneKey), false));
        ASSERT_EQ(telemetry.events.size(), 1);
        EXPECT_EQ(telemetry.events[0].first, "onboarding_complete");
        EXPECT_TRUE(telemetry.events[0].second.isEmpty()) << "the event carries no parameters";
        EXPECT_EQ(navigator.stack, QStringList{"/splash"}) << "the splash alone on the stack";
        // The flag reaches the file, so the next launch starts on the splash.
        ASSERT_TRUE(fileHolds("onboarding_done"));
        openStorage();
        EXPECT_EQ(initialRoute(*storage), "/splash");
    }
}

TEST_F(OnboardingTest, ALaunchAfterABootThatEndedOnTheSignInStartsOnTheSplash) {
    // What the boot stores on its way to "/login" (its own test drives it).
    support.writeFile(QStringLiteral("local_storage.json"), R"({"onboarding_done":true})");
    openStorage();
    EXPECT_EQ(initialRoute(*storage), "/splash");
    // A stored false counts the same as a missing flag.
    support.writeFile(QStringLiteral("local_storage.json"), R"({"onboarding_done":false})");
    openStorage();
    EXPECT_EQ(initialRoute(*storage), "/onboarding");
}

TEST_F(OnboardingTest, EveryWayOfTurningToTheLastPageSwapsSkipAndNextForStart) {
    struct Case {
        const char* name;
        std::function<void(OnboardingTest&)> forward;
        std::function<void(OnboardingTest&)> back;
    };
    const auto wheel = [](OnboardingTest& t, QPoint angle) {
        QWidget* pager = t.page->pager();
        const QPointF at(pager->width() / 2.0, pager->height() / 2.0);
        // A wheel event with an empty pixel delta and no scroll phase, so the pager has only the
        // angle to go by. An angle of 120 is one notch of an ordinary mouse wheel.
        QWheelEvent event(at, pager->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(pager, &event);
        t.settle(400ms);
    };
    const Case cases[] = {
        {"drag", [](OnboardingTest& t) { t.swipe(2); }, [](OnboardingTest& t) { t.swipe(-1); }},
        {"wheel",
         [&](OnboardingTest& t) {
             // One notch turns one page, and a negative angle goes forward.
             wheel(t, QPoint(0, -120));
             wheel(t, QPoint(0, -120));
         },
         [&](OnboardingTest& t) { wheel(t, QPoint(0, 120)); }},
        {"touchpad swipe",
         [&](OnboardingTest& t) {
             for (int i = 0; i < 2; ++i) {
                 // Two halves of 60 make up one notch. There are 400 ms between them, so the pager
                 // has to keep the first half for that long: four events, 240 in all, turn two
                 // pages.
                 wheel(t, QPoint(-60, 0));
                 wheel(t, QPoint(-60, 0));
             }
         },
         [&](OnboardingTest& t) {
             // 70 and 70 make 140, which turns back one page; the 20 left over must not turn
             // another.
             wheel(t, QPoint(70, 0));
             wheel(t, QPoint(70, 0));
         }},
        {"arrow keys",
         [](OnboardingTest& t) {
             for (int i = 0; i < 2; ++i) {
                 pressKey(t.page, Qt::Key_Right);
                 t.settle(400ms);
             }
         },
         [](OnboardingTest& t) {
             pressKey(t.page, Qt::Key_Left);
             t.settle(400ms);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showPage();
        EXPECT_TRUE(skipShown());
        EXPECT_TRUE(nextShown());
        EXPECT_FALSE(startShown());
        c.forward(*this);
        EXPECT_EQ(page->currentPage(), 2);
        // The exact position shows the pager has come to rest, where currentPage() already changes
        // at the middle of the turn.
        EXPECT_DOUBLE_EQ(page->pager()->position(), 2.0);
        EXPECT_FALSE(skipShown());
        EXPECT_TRUE(startShown());
        EXPECT_FALSE(nextShown()) << "the start button replaces the next button";
        EXPECT_EQ(page->indicator()->current(), 2);
        // The dot of the current page is 24 wide and the others 8.
        EXPECT_DOUBLE_EQ(page->indicator()->dotWidth(2), 24);
        EXPECT_DOUBLE_EQ(page->indicator()->dotWidth(0), 8);
        c.back(*this);
        EXPECT_EQ(page->currentPage(), 1);
        EXPECT_TRUE(skipShown());
        EXPECT_TRUE(nextShown());
        EXPECT_FALSE(startShown());
        EXPECT_TRUE(telemetry.events.isEmpty()) << "turning pages finishes nothing";
    }
}

TEST_F(OnboardingTest, NextTurnsOnePageIn360MsAndTheButtonsCrossFadeIn260Ms) {
    showPage();
    click(page->nextButton(), page->nextButton()->shapeRect().center());
    // Eleven frames, just under half of the 360 ms.
    settle(176ms);
    const double halfway = page->pager()->position();
    EXPECT_GT(halfway, 0.5) << "ease-out: past the middle at half the time";
    EXPECT_LT(halfway, 1.0);
    // Brings the total to 376 ms, past the end of the turn.
    settle(200ms);
    EXPECT_DOUBLE_EQ(page->pager()->position(), 1.0);
    EXPECT_EQ(page->currentPage(), 1);

    // Turning to the last page: the dots and the buttons move together.
    click(page->nextButton(), page->nextButton()->shapeRect().center());
    // Steps to the very frame in which the page starts to count as shown, since the fade begins
    // there. The cap of about 30 frames, 480 ms, is longer than a whole turn and stops an endless
    // loop.
    int frames = 0;
    while (page->currentPage() != 2 && frames++ < 30) settle(16ms);
    EXPECT_LT(page->pager()->position(), 2.0) << "the page counts as shown once past the middle";
    // Half of the 260 ms fade, so both buttons are partly there and their opacities add up to 1.
    settle(130ms);
    const double fading = page->startButton()->opacity();
    EXPECT_GT(fading, 0);
    EXPECT_LT(fading, 1);
    EXPECT_NEAR(page->nextButton()->opacity(), 1 - fading, 1e-9);
    EXPECT_GT(page->indicator()->dotWidth(2), 8);
    EXPECT_LT(page->indicator()->dotWidth(2), 24);
    // Now 330 ms after the switch, so the fade and the dots are finished.
    settle(200ms);
    EXPECT_TRUE(startShown());
    EXPECT_DOUBLE_EQ(page->indicator()->dotWidth(2), 24);
    EXPECT_DOUBLE_EQ(page->indicator()->dotWidth(1), 8);

    // A further next or right arrow stays on the last page.
    pressKey(page, Qt::Key_Right);
    settle(400ms);
    EXPECT_EQ(page->currentPage(), 2);
}

TEST_F(OnboardingTest, TabAndEnterReachTheShownButtonOfEveryPage) {
    struct Case {
        const char* name;
        std::function<void(OnboardingTest&)> toLastPage;
    };
    const Case cases[] = {
        {"next clicked twice",
         [](OnboardingTest& t) {
             for (int i = 0; i < 2; ++i) {
                 // A press of the pointer focuses the control it presses.
                 t.page->nextButton()->setFocus(Qt::MouseFocusReason);
                 click(t.page->nextButton(), t.page->nextButton()->shapeRect().center());
                 t.settle(400ms);
             }
         }},
        {"right arrow twice",
         [](OnboardingTest& t) {
             for (int i = 0; i < 2; ++i) {
                 // Sent to whatever holds the focus, so the page must have taken it by itself when
                 // the window was shown.
                 pressKey(QApplication::focusWidget(), Qt::Key_Right);
                 t.settle(400ms);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showPageInAppWindow();
        c.toLastPage(*this);
        ASSERT_EQ(page->currentPage(), 2);
        // Moving to the last page takes away the next button, which may have held the focus;
        // something must still hold it or the Tab key has no receiver.
        ASSERT_TRUE(QApplication::focusWidget());
        pressKey(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), page->startButton())
            << "the first Tab lands on the start button, not on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
        // Focus reached by the keyboard also has to be visible.
        EXPECT_TRUE(FocusRing::shows(page->startButton()));
    }

    // Enter takes the bottom bar's button of the page shown: next, then start.
    showPageInAppWindow();
    typeKey(QApplication::focusWidget(), Qt::Key_Return, QStringLiteral("\r"));
    settle(400ms);
    EXPECT_EQ(page->currentPage(), 1);
    // Leaves the focus on the next button as it disappears, the case in which Enter could still
    // act on the wrong button.
    page->nextButton()->setFocus(Qt::MouseFocusReason);
    click(page->nextButton(), page->nextButton()->shapeRect().center());
    settle(400ms);
    ASSERT_EQ(page->currentPage(), 2);
    ASSERT_TRUE(QApplication::focusWidget());
    typeKey(QApplication::focusWidget(), Qt::Key_Return, QStringLiteral("\r"));
    settle(50ms);
    ASSERT_EQ(telemetry.events.size(), 1) << "Enter on the last page starts";
    EXPECT_EQ(telemetry.events.first().first, "onboarding_complete");
    EXPECT_EQ(navigator.stack, QStringList{QStringLiteral("/splash")});
}

TEST_F(OnboardingTest, TheShieldAndItsGlowFitTheRoomOfThePicture) {
    // The picture's room at 768 x 720, at 576 x 448 and in a flatter window.
    for (const QSize size : {QSize(768, 720), QSize(576, 448), QSize(576, 360)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        showPage(false, size);
        auto* hero = qobject_cast<OnboardingStartHero*>(page->hero(0));
        ASSERT_TRUE(hero);
        const qreal reach = ShieldPainter::kGlowReach;
        // The glow is painted outside the shield by the same distance on each side, so the grown
        // rectangle is what must fit, or the glow would be cut off.
        const QRectF glow = hero->shieldRect().adjusted(-reach, -reach, reach, reach);
        EXPECT_TRUE(QRectF(hero->rect()).contains(glow)) << "the glow reaches " << glow.top() << " .. " << glow.bottom()
                                                         << " of a picture " << hero->height() << " high";
        // The shape keeps 160 to 180 at any size: a shield 120 wide is 135 high.
        EXPECT_NEAR(hero->shieldRect().height() / hero->shieldRect().width(), 180.0 / 160.0, 0.01);
        EXPECT_LE(hero->shieldRect().width(), 160);
        EXPECT_GT(hero->shieldRect().height(), 0);
    }
}

TEST_F(OnboardingTest, TheHeroPulseRunsThereAndBackIn1400Ms) {
    showPage();
    AppAnimation* pulse = page->heroPulse();
    const double start = pulse->value();
    // showPage() already ran 50 ms, so this lands at 1400 ms, the far end of the pulse. The next
    // 1400 ms bring it back.
    settle(1400ms - 50ms);
    EXPECT_GT(pulse->value(), 0.9);
    settle(1400ms);
    EXPECT_LT(pulse->value(), start + 0.1) << "and back";
    auto* hero = qobject_cast<OnboardingStartHero*>(page->hero(0));
    ASSERT_TRUE(hero);
    EXPECT_LE(hero->shieldRect().width(), 160);
    EXPECT_NEAR(hero->shieldRect().height() / hero->shieldRect().width(), 180.0 / 160.0, 0.01);
    ASSERT_TRUE(hero->logo());
    // The logo scales with the shield: 76 wide at full width 160, 57 when the shield is 120 wide.
    // Its centre sits 6 below the shield's centre at full size and 4.5 at 120; the tolerance of
    // one pixel covers whole-pixel geometry.
    EXPECT_EQ(hero->logo()->width(), qRound(76 * hero->shieldRect().width() / 160));
    EXPECT_NEAR(hero->logo()->geometry().center().y() - hero->shieldRect().center().y(),
                6 * hero->shieldRect().width() / 160, 1.0);
}

TEST_F(OnboardingTest, TheWorldMapTakesTheSharedOutlineAtItsAspectRatio) {
    // Drops an outline loaded by an earlier test, so this page has to go through the load itself.
    resetWorldMapPathsForTesting();
    showPage();
    auto* map = qobject_cast<WorldMapBackdrop*>(page->hero(1));
    ASSERT_TRUE(map);
    QElapsedTimer clock;
    // The load is awaited in real time with pump() alone, and the 5 s limit turns a load that
    // never completes into a failure below.
    clock.start();
    while (!map->path() && clock.elapsed() < 5000) pump();
    ASSERT_TRUE(map->path()) << "the page takes the load when it completes";
    EXPECT_EQ(map->path(), storedWorldMapPath());
    EXPECT_LE(map->mapRect().width(), 480);
    // The ratio is about 1.71, so a map of the full 480 width is about 281 high.
    EXPECT_NEAR(map->mapRect().width() / map->mapRect().height(), 784.077 / 458.627, 0.01);
    // A second page takes the loaded data at once.
    OnboardingPage second(window.get());
    EXPECT_EQ(qobject_cast<WorldMapBackdrop*>(second.hero(1))->path(), storedWorldMapPath());
    // One round of the map's clock takes ten minutes.
    EXPECT_EQ(map->clock()->duration(), std::chrono::milliseconds(600'000));
}

TEST_F(OnboardingTest, StoreBuildsShowGenericIconsAndTheOthersTheSiteLogos) {
    const std::pair<const char*, bool> cases[] = {
        {"macos_appstore", true},
        {"ios_appstore", true},
        {"android_playstore", true},
        {"macos_developer_id", false},
    };
    for (const auto& [channel, generic] : cases) {
        SCOPED_TRACE(channel);
        // Set before the hero is built, so the hero starts out under this channel.
        AppConfig::setActiveChannelForTesting(QString::fromLatin1(channel));
        QuickLinksOrbitHero hero;
        EXPECT_EQ(hero.showsGenericIcons(), generic);
    }
    for (const QString& asset : QuickLinksOrbitHero::logoAssets())
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/") + asset)) << asset.toStdString();
    // Both sets have one picture for each of the eight places on the orbit, where neighbours are
    // an eighth of a turn apart.
    EXPECT_EQ(QuickLinksOrbitHero::logoAssets().size(), 8);
    EXPECT_EQ(QuickLinksOrbitHero::genericIcons().size(), 8);
}

TEST_F(OnboardingTest, OrbitChipsEnterWithAnOvershootAndWobbleOnTheOrbit) {
    const qreal side = 300;
    // Half the side less 12 % of that half: 150 − 18.
    const double r = side / 2 - 0.12 * side / 2;  // 132
    struct Case {
        int chip;
        // Progress of the whole entrance from 0 to 1. A chip starts 0.07 after the one before it
        // and takes 0.45, so the last of eight runs from 0.49 to 0.94 and is in before the end.
        double entrance;
        double orbit;
        bool drawn;
        double scale;  // < 0: above 1 (the overshoot)
        double opacity;
        // Distance from the centre of the orbit. The wobble adds up to 3 either way, so it stays
        // between 129 and 135 here.
        double distance;
    };
    const Case cases[] = {
        {0, 0.0, 0.0, false, 0, 0, 0},      // nothing before the entrance starts
        {1, 0.07, 0.0, false, 0, 0, 0},     // chip 1 starts 0.07 later
        {0, 0.45, 0.0, true, 1, 1, r},      // entered: full size, wobble sin 0
        {0, 1.0, 0.25, true, 1, 1, r + 3},  // a quarter orbit: wobble at its peak
        {2, 1.0, 0.0, true, 1, 1, r + 3},   // chip 2 is a quarter turn ahead
        {4, 1.0, 0.0, true, 1, 1, r},       // chip 4 half a turn: sin π = 0
        {6, 1.0, 0.0, true, 1, 1, r - 3},   // chip 6: sin 3π/2
        {0, 0.30, 0.0, true, -1, 1, r},     // two thirds in: the curve overshoots
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "chip " << c.chip << " entrance " << c.entrance << " orbit " << c.orbit);
        const std::optional<OrbitChip> chip = QuickLinksOrbitHero::chip(c.chip, c.entrance, c.orbit, side);
        ASSERT_EQ(chip.has_value(), c.drawn);
        // A chip that has not started has no value, so there is nothing more to compare.
        if (!chip) continue;
        if (c.scale < 0)
            EXPECT_GT(chip->scale, 1.0);
        else
            EXPECT_NEAR(chip->scale, c.scale, 1e-6);
        EXPECT_NEAR(chip->opacity, c.opacity, 1e-6) << "opacity is clamped to 1";
        EXPECT_NEAR(chip->distance, c.distance, 1e-6);
        // The centre is given relative to the middle of the orbit, so its length must equal the
        // distance.
        EXPECT_NEAR(std::hypot(chip->centre.x(), chip->centre.y()), c.distance, 1e-6);
    }
    // Chip 0 at the top, chip 2 at the right (clockwise).
    const OrbitChip top = *QuickLinksOrbitHero::chip(0, 1, 0, side);
    EXPECT_NEAR(top.centre.x(), 0, 1e-9);
    EXPECT_LT(top.centre.y(), 0);
    const OrbitChip right = *QuickLinksOrbitHero::chip(2, 1, 0, side);
    EXPECT_GT(right.centre.x(), 0);
    EXPECT_NEAR(right.centre.y(), 0, 1e-9);
    // Half way through chip 3's entrance it is partly in and partly transparent.
    const OrbitChip entering = *QuickLinksOrbitHero::chip(3, 0.21 + 0.03, 0, side);
    EXPECT_GT(entering.scale, 0);
    EXPECT_LT(entering.opacity, 1);
    // Scale and opacity follow the same curve; they part only above 1, where the opacity is
    // clamped and the scale overshoots.
    EXPECT_DOUBLE_EQ(entering.opacity, entering.scale);
}

TEST_F(OnboardingTest, TheOrbitHeroShowsTheConnectedButtonAsDecoration) {
    showPage();
    swipe(2);
    auto* hero = qobject_cast<QuickLinksOrbitHero*>(page->hero(2));
    ASSERT_TRUE(hero);
    EXPECT_LE(hero->side(), 300);
    EXPECT_EQ(hero->button()->config().status, VpnStatus::connected);
    // At the largest side, 300, the button is 174.
    EXPECT_NEAR(hero->button()->config().size, 0.58 * hero->side(), 1e-9);
    // With this attribute Qt passes mouse events over the button to what lies beneath it.
    EXPECT_TRUE(hero->button()->testAttribute(Qt::WA_TransparentForMouseEvents)) << "a tap does nothing";
    EXPECT_NE(hero->button()->objectName(), "intro_connect") << "not the tour's connect button";
    EXPECT_NEAR(QRectF(hero->button()->box()).center().x(), hero->square().center().x(), 1.0);
}

class OnboardingScreenshotTest : public OnboardingTest, public ScreenVariantTest {};

TEST_P(OnboardingScreenshotTest, ThreePages) {
    // Replaces the English set in SetUp and must come before the page is built; TearDown puts back
    // the earlier locale.
    AppTranslations::instance().setCurrentLocale(variant().localeTag());
    resetWorldMapPathsForTesting();
    showPage(variant().dark, variant().size);
    QElapsedTimer clock;
    clock.start();
    // The map is on the second page, but its outline is awaited now so that no picture is taken
    // before it has loaded.
    auto* map = qobject_cast<WorldMapBackdrop*>(page->hero(1));
    while (!map->path() && clock.elapsed() < 5000) pump();
    for (int i = 0; i < 3; ++i) {
        // Gives the page turn and button fade time to finish, so the picture shows a settled page.
        settle(1500ms);
        saveScreenshot(window.get(), shotName(QStringLiteral("onboarding"), QStringLiteral("page%1").arg(i + 1)));
        // The last page has no next button to click.
        if (i < 2) {
            click(page->nextButton(), page->nextButton()->shapeRect().center());
            settle(400ms);
        }
    }
}

INSTANTIATE_SCREEN_VARIANTS(OnboardingScreenshotTest);

}  // namespace
