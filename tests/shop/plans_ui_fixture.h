/*
 * Builds the surroundings that the plans and redeem tests share and drives them on fake time.
 * Tests change the service's side first, through account(), usePlans() or a scripted answer, then
 * load it with loadUser() or the catalogue, and only then open the screen. The catalogue is
 * created at the first use by catalogue() or openScreen() and stays registered while screens come
 * and go, so new plans need a reload once it exists. Nothing animates by itself: settle() moves
 * the clock and lets the widgets paint. The registry, locale and configuration hook are global and
 * are put back in TearDown.
 */
#pragma once

#include "shop_stack.h"

#include "core/app_translations.h"
#include "core/neighbour_services.h"
#include "core/ui/frame/app_content_frame.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/overlay_host.h"
#include "shop/plan_catalog_controller.h"
#include "shop/ui/plan_card.h"
#include "shop/ui/plans_screen.h"
#include "support/overlay_panels.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The plans tab's world: the shop stack signed in (an account of the fake
// service with its plan 3), the coupon wallet registered, a themed window
// (768 × 720, en_US) with its overlay on the stack's fake time, and the
// catalogue made as the shell's scope makes it. Toasts are recorded.
class PlansUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The locale is shared by the whole process, so it is remembered here and restored in
        // TearDown for the tests that follow.
        m_savedLocale = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
        stack.signIn();
        ServiceRegistry::instance().put<CouponWalletController>(stack.wallet);
        window = std::make_unique<QWidget>();
        window->resize(768, 720);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        OverlayHost::install(window.get());
        RecordingToasts* toasts = &stack.toasts;
        // Sends toasts from any widget to the recorder, so tests can read their texts from
        // stack.toasts.shown.
        AppToast::setOverlayFinder([toasts](const QObject*) -> AppToastOverlay* { return toasts; });
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    void TearDown() override {
        // The widgets go first, because an open screen works on the controllers that are removed
        // from the registry below. The pump then carries out deletions that were only posted.
        window.reset();
        pump();
        ServiceRegistry& registry = ServiceRegistry::instance();
        // The catalogue is created on demand, so a test that never used it has nothing to remove.
        if (m_catalogueMade) registry.remove<PlanCatalogController>();
        registry.remove<CouponWalletController>();
        NeighbourServices::setConfigItem({});
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    // The signed-in account on the service's side.
    FakeAccounts::Account& account() { return *stack.envelope.service.accounts().account(stack.currentEmail); }
    // Loads the account's info and subscription into the user controller.
    void loadUser() { EXPECT_TRUE(stack.drive(stack.account.user->refresh(true))); }
    void usePlans(const char* json) { stack.envelope.service.shop().setPlans(FakeJson::parse(json)); }
    void showDiscountLabel(bool on) {
        // Answers 1 for this one key when switched on. Any other key gets an empty value, as does
        // this key when switched off.
        NeighbourServices::setConfigItem([on](const QString& key) {
            return key == QStringLiteral("app.feature.show_discount_label") && on ? WireJson(1) : WireJson();
        });
    }

    // The catalogue, made and loaded (once).
    PlanCatalogController& catalogue() {
        ServiceRegistry& registry = ServiceRegistry::instance();
        if (!m_catalogueMade) {
            m_catalogueMade = true;
            registry.put<PlanCatalogController>(PlanCatalogController::fromRegistry());
        }
        PlanCatalogController& made = registry.get<PlanCatalogController>();
        // Ends on failure as well as on success, so a caller that needs the plans has to check the
        // status itself.
        stack.waitFor([&] { return made.status() != PageState::loading; });
        return made;
    }
    void holdNextPlans() {
        FakeAnswer held = FakeAnswer::ok(stack.envelope.service.shop().plans());
        // Long enough for a test to settle for a few hundred milliseconds and still see the
        // loading state.
        held.delay = std::chrono::milliseconds(1500);
        stack.envelope.service.setAnswer(QString::fromLatin1(kPlanFetchPath), held, 1);
    }
    void failNextPlans() {
        stack.envelope.service.setAnswer(
            QString::fromLatin1(kPlanFetchPath),
            FakeAnswer::error(503, QStringLiteral("MAINTENANCE"), QStringLiteral("Plans are being updated")), 1);
    }

    // The plans tab in the window's content frame, after its first load.
    PlansScreen* openScreen(PlanCheckoutOpener opener = {}, bool waiting = true) {
        ServiceRegistry& registry = ServiceRegistry::instance();
        // Creates the catalogue without waiting, unlike catalogue(), so that a test can look at
        // the screen during the first load.
        if (!m_catalogueMade) {
            m_catalogueMade = true;
            registry.put<PlanCatalogController>(PlanCatalogController::fromRegistry());
        }
        PlanCatalogController& plans = registry.get<PlanCatalogController>();
        screen = new PlansScreen(plans, std::move(opener));
        frame = new AppContentFrame(screen, 1.0, window.get());
        frame->setGeometry(window->rect());
        frame->show();
        // Waits for the end of loading, not for success, so the error view can be opened the same
        // way.
        if (waiting) stack.waitFor([&] { return plans.status() != PageState::loading; });
        settle();
        return screen;
    }
    void closeScreen() {
        // The controller stays registered, so a screen opened afterwards starts with the plans
        // already loaded. With no open screen the delete does nothing.
        delete frame;
        frame = nullptr;
        screen = nullptr;
        pump();
    }

    void pump() {
        QCoreApplication::processEvents();
        // processEvents alone does not carry out deleteLater outside a running event loop, so
        // these events are sent explicitly. The second pass handles what the deletions posted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Moves fake time frame by frame, letting each frame paint.
    void settle(std::chrono::milliseconds by = std::chrono::milliseconds(300)) {
        pump();
        for (std::chrono::milliseconds done{0}; done < by; done += std::chrono::milliseconds(16)) {
            // The last step is cut to the remainder, so the clock moves by exactly the time asked
            // for: 300 ms are 18 steps of 16 and one of 12. Zero only pumps events.
            stack.envelope.time->advance(std::min(std::chrono::milliseconds(16), by - done));
            pump();
        }
    }
    OverlayHost* overlay() { return OverlayHost::of(window.get()); }

    // What a card's flash did over `span` of frames: how often it peaked,
    // its highest value, and whether its border was the flash's meanwhile.
    struct FlashTrace {
        int peaks = 0;
        double highest = 0;
        bool wideBorder = false;
    };
    FlashTrace traceFlash(const PlanCard* card, std::chrono::milliseconds span) {
        FlashTrace trace;
        // A peak is counted at the first fall after a rise, so 0, 0.5, 1, 0.5, 0, 0.5, 1, 0.5
        // gives 2. Equal neighbours change nothing, and a rise still under way at the end is not
        // counted.
        bool rising = true;
        double previous = 0;
        for (std::chrono::milliseconds t{0}; t < span; t += std::chrono::milliseconds(16)) {
            settle(std::chrono::milliseconds(16));
            const double v = card->flashValue();
            trace.highest = std::max(trace.highest, v);
            // Stays true once a frame with a visible flash had the border of 1.5; frames in which
            // the flash is 0 are not looked at.
            if (v > 0) trace.wideBorder = trace.wideBorder || card->borderWidth() == 1.5;
            if (rising && v < previous) {
                ++trace.peaks;
                rising = false;
            } else if (!rising && v > previous) {
                rising = true;
            }
            previous = v;
        }
        return trace;
    }
    // An empty string when nothing was shown, since value() accepts an index outside the list.
    QString lastToast() const { return stack.toasts.shown.value(stack.toasts.shown.size() - 1); }

    // Declared before the window and therefore destroyed after it.
    ShopStack stack;
    std::unique_ptr<QWidget> window;
    // Plain pointers that closeScreen clears. openScreen overwrites them without deleting the
    // earlier frame, so close the old screen before opening another.
    PlansScreen* screen = nullptr;
    AppContentFrame* frame = nullptr;

private:
    std::optional<QString> m_savedLocale;
    // Says that the registry holds a catalogue for TearDown to remove. It stays true when a test
    // swaps the controller for another.
    bool m_catalogueMade = false;
};

inline QString tr(const char* key) {
    return appText(QString::fromLatin1(key));
}

// Fills a single named placeholder, given without any brackets. The text is looked up in the
// locale that is current at the call.
inline QString tr(const char* key, const char* name, const QString& value) {
    return appText(QString::fromLatin1(key), {{QString::fromLatin1(name), value}});
}
