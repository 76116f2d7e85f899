/*
 * Runs the app's boot against a fake service on a clock moved by hand, and checks what the splash
 * page shows while the boot runs, after it fails and when an update is forced. The fixture puts
 * the page and its overlay into one window; a test then sets how the service answers, pumps the
 * boot to a state, lets the page settle and compares its widgets with the controller. Service
 * behaviour has to be set before the boot reaches the step that meets it. The screenshot tests
 * build on the same fixture and save pictures of such states for a set of screen variants.
 */
#include "../boot_fixture.h"

#include "app/ui/boot_ui.h"
#include "app/ui/splash_page.h"
#include "core/app_translations.h"
#include "core/neighbour_services.h"
#include "core/ui/kit/action_button.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/progress_ring.h"
#include "home/ui/legal_consent_dialog.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/url_recorder.h"
#include "support/widget_events.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Nothing listens on the service's addresses any more.
void makeServiceUnreachable(BootFixture& boot) {
    // Both listeners go, since one left open could still answer the boot. The failure then comes
    // from the connection and not from a code of the service.
    boot.https->close();
    boot.http->close();
}

// The next `times` device registrations fail with a code of the service,
// answered in plain so the client can read it.
void forceDeviceCode(BootFixture& boot, int times) {
    // Sealing stays off for the rest of the test; only the forced code is counted. The count has
    // to cover the registrations meant to fail, such as 2 for a first boot and one retry.
    boot.service.envelope().setSealErrors(false);
    boot.service.envelope().forceCode("APP_DEVICE_BLOCKED", times, QString::fromLatin1(kRegisterPath));
}

// The boot against the fake service with the splash page in a themed root
// window and its overlay, as the route shows it.
class SplashPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the page is built, because another test may have left the process-wide locale
        // on a different language.
        AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
        NeighbourServices::resetForTesting();
        window = std::make_unique<QWidget>();
        window->resize(768, 720);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Entered before the page is made: the page gets only a parent, and the first test expects
        // it to have found this very controller.
        controller = &boot.enterSplash();
        page = new SplashPage(window.get());
        layout->addWidget(page);
        host = OverlayHost::install(window.get());
        window->show();
        QApplication::setActiveWindow(window.get());
        pumpEvents();
    }

    void TearDown() override {
        // Lets running animations and timers finish while the widgets they touch still exist.
        settle(1s);
        window.reset();
        pumpEvents();
        // Objects given to deleteLater() would otherwise wait for an event loop to reach them, so
        // their deletion is forced here, before the next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        NeighbourServices::resetForTesting();
    }

    // The first pump delivers queued events, which may start timers, before the clock moves; the
    // second delivers what those timers posted. The last advance of 0 ms runs what has become due
    // meanwhile without adding time, so the clock moves by exactly `by`. The default of 400 ms
    // outlasts the 260 ms text fade.
    void settle(std::chrono::milliseconds by = 400ms) {
        pumpEvents();
        boot.time->advance(by);
        pumpEvents();
        boot.time->advance(0ms);
    }

    // Boots into the failure of an unreachable service.
    void failBoot() {
        makeServiceUnreachable(boot);
        // A failed boot also counts as an end, so true here says nothing about success; failed()
        // tells the two apart.
        ASSERT_TRUE(boot.runBootToEnd());
        ASSERT_TRUE(controller->failed());
        settle();
    }

    // Declared first and so destroyed last: the controller pointer leads into the boot, which has
    // to outlive the window. The page belongs to the window through its Qt parent and must not be
    // deleted separately.
    BootFixture boot;
    std::unique_ptr<QWidget> window;
    OverlayHost* host = nullptr;
    BootController* controller = nullptr;
    SplashPage* page = nullptr;
};
}  // namespace

TEST_F(SplashPageTest, WhileRunningShowsTheRingAndCrossFadesTheStep) {
    EXPECT_EQ(page->controller(), controller);
    EXPECT_TRUE(page->runningView()->isVisible());
    EXPECT_FALSE(page->failedView()->isVisible());
    EXPECT_EQ(page->statusText()->text(), appText("boot.initializing"));

    // The result is left unchecked because the next assertion compares the status itself and
    // prints it on a mismatch.
    boot.pumpUntil([&] { return controller->status() == "boot.resolvingEndpoint"; }, 0ms);
    ASSERT_EQ(controller->status(), "boot.resolvingEndpoint");
    EXPECT_EQ(page->statusText()->text(), appText("boot.resolvingEndpoint"));

    // The step's text fades from the old one into the new one over 260 ms.
    CrossFadeText fade(TextStyle{12, 400, 1.4, {}}, window.get());
    // False sets the text without a fade, giving a settled start. The local widget is destroyed at
    // the end of the test body, which takes it off its parent before TearDown deletes the window.
    fade.setText("first", false);
    fade.setText("second");
    // text() names the new text from the start of the fade, so a status can be compared without
    // waiting for the animation.
    EXPECT_EQ(fade.text(), "second");
    EXPECT_EQ(fade.fadingText(), "first");
    EXPECT_DOUBLE_EQ(fade.progress(), 0.0);
    // Half of the duration, but only the open range is checked, so the easing curve may change
    // freely.
    boot.time->advance(130ms);
    EXPECT_GT(fade.progress(), 0.0);
    EXPECT_LT(fade.progress(), 1.0);
    // Together 130 + 260 = 390 ms, well past the end: progress has to stop at exactly 1 and the
    // old text has to be dropped.
    boot.time->advance(CrossFadeText::kDuration);
    EXPECT_DOUBLE_EQ(fade.progress(), 1.0);
    EXPECT_TRUE(fade.fadingText().isEmpty());
}

TEST_F(SplashPageTest, AFailureShowsTheStepCopyAndRetryAndCopiedUntilTheNextFailure) {
    failBoot();
    EXPECT_FALSE(page->runningView()->isVisible());
    EXPECT_TRUE(page->failedView()->isVisible());
    EXPECT_EQ(page->failureText()->text(), appText("boot.failed"));
    // The step in words and the error as a person reads it; the stored short
    // error keeps the step's key and the type name, which only the copied
    // details carry to the screen's outside.
    ASSERT_TRUE(controller->shortError().endsWith("\nApiException"));
    // The part before the first line break is the step's key: "boot.preparingDevice\nApiException"
    // gives "boot.preparingDevice".
    const QString step = controller->shortError().section(u'\n', 0, 0);
    EXPECT_NE(appText(step), step) << "the step has a text";
    ASSERT_FALSE(controller->failureMessage().isEmpty());
    EXPECT_EQ(page->shortErrorText()->text(), appText(step) + u'\n' + controller->failureMessage());
    EXPECT_FALSE(page->shortErrorText()->text().contains("Exception"));
    EXPECT_FALSE(page->shortErrorText()->text().contains(step));
    EXPECT_TRUE(controller->fullErrorDetails().contains("ApiException"));
    EXPECT_EQ(page->copyButton()->label(), appText("boot.copyError"));
    EXPECT_TRUE(page->retryButton()->isVisible());
    EXPECT_FALSE(page->resetButton()->isVisible());

    QStringList copied;
    BootUi::setClipboardWriter([&](const QString& text) { copied << text; });
    click(page->copyButton());
    settle();
    EXPECT_EQ(page->copyButton()->label(), appText("boot.copied"));
    // Comparing the whole list also shows that one click wrote exactly once.
    EXPECT_EQ(copied, QStringList{controller->fullErrorDetails()});

    // Retry hides the error panel at once; the next failure resets Copied.
    click(page->retryButton());
    EXPECT_TRUE(page->runningView()->isVisible());
    // The listeners are still closed, so the retried boot fails again.
    ASSERT_TRUE(boot.pumpUntil([&] { return controller->failed(); }));
    settle();
    EXPECT_EQ(page->copyButton()->label(), appText("boot.copyError"));
}

TEST_F(SplashPageTest, TheResetButtonShowsOnceOffered) {
    // Two failures are needed: the first offers no reset, the second does.
    forceDeviceCode(boot, 2);
    ASSERT_TRUE(boot.runBootToEnd());
    settle();
    EXPECT_FALSE(page->resetButton()->isVisible());
    click(page->retryButton());
    ASSERT_TRUE(boot.pumpUntil([&] { return controller->failed(); }));
    settle();
    EXPECT_TRUE(page->resetButton()->isVisible());
    EXPECT_EQ(page->resetButton()->label(), appText("boot.resetData"));
}

TEST_F(SplashPageTest, ALanguageSwitchChangesTheTextsAtOnce) {
    failBoot();
    AppTranslations::instance().setCurrentLocale(QStringLiteral("zh_CN"));
    QEvent change(QEvent::LanguageChange);
    // sendEvent() delivers before it returns, so the texts can be read without pumping. The
    // expected texts come from appText() under the same new locale.
    QApplication::sendEvent(page, &change);
    EXPECT_EQ(page->failureText()->text(), appText("boot.failed"));
    EXPECT_EQ(page->retryButton()->label(), appText("boot.retry"));
    const QString step = controller->shortError().section(u'\n', 0, 0);
    EXPECT_EQ(page->shortErrorText()->text().section(u'\n', 0, 0), appText(step));
    AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
}

TEST_F(SplashPageTest, TheShortErrorIsTheFailuresMessageForAPerson) {
    // The device registration fails inside the envelope: a person reads the
    // step and the hidden internal failure's text, in their language; the
    // type name and the service's code go only into the copied details.
    forceDeviceCode(boot, 20);
    ASSERT_TRUE(boot.runBootToEnd());
    ASSERT_TRUE(controller->failed());
    ASSERT_EQ(controller->shortError(), "boot.preparingDevice\nApiException");
    EXPECT_TRUE(controller->fullErrorDetails().contains("ApiException"));
    EXPECT_TRUE(controller->fullErrorDetails().contains("APP_DEVICE_BLOCKED"));
    // English comes last, so the loop leaves the locale as SetUp chose it. The message is asked
    // for anew in each language, although the failure happened only once.
    for (const char* locale : {"zh_CN", "en_US"}) {
        SCOPED_TRACE(locale);
        AppTranslations::instance().setCurrentLocale(QString::fromLatin1(locale));
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(page, &change);
        EXPECT_EQ(controller->failureMessage(), appText("error.internal"));
        EXPECT_EQ(page->shortErrorText()->text(), appText("boot.preparingDevice") + u'\n' + appText("error.internal"));
    }
}

namespace {
// The visible buttons of the page by label.
ActionButton* visibleButton(QWidget* page, const QString& label) {
    // isVisibleTo() also takes hidden parents up to the page into account, so a button with the
    // same label inside a hidden view is passed over.
    for (ActionButton* button : page->findChildren<ActionButton*>())
        if (button->isVisibleTo(page) && button->label() == label) return button;
    // Callers have to check for null before clicking.
    return nullptr;
}
// Matches a view's whole text, not a part of it.
bool showsText(QWidget* page, const QString& text) {
    for (PlainTextView* view : page->findChildren<PlainTextView*>())
        if (view->isVisibleTo(page) && view->text() == text) return true;
    return false;
}
}  // namespace

TEST_F(SplashPageTest, AForcedUpdateThisBuildCannotTakeSaysWhyAndOffersTheSiteAndRetry) {
    // The service forces an update that only the App Store carries.
    boot.service.upgrade().setMode(FakeUpgrade::Mode::forcedAppStoreOnly);
    // The stop is read from the log: filter() keeps the lines containing this text, so a non-empty
    // result means the boot has stopped.
    ASSERT_TRUE(boot.pumpUntil([&] { return !boot.lines().filter("boot stopped: forced update").isEmpty(); }));
    settle();
    EXPECT_TRUE(boot.navigator.calls.isEmpty());
    EXPECT_FALSE(page->runningView()->isVisible()) << "no ring turning for ever";
    EXPECT_TRUE(showsText(page, appText("error.update_required")));
    ActionButton* site = visibleButton(page, appText("upgrade.officialWeb"));
    ActionButton* retry = visibleButton(page, appText("boot.retry"));
    ASSERT_NE(site, nullptr);
    ASSERT_NE(retry, nullptr);

    // The site opens after the usual question.
    UrlRecorder browser;
    // The recorder exists before the click, so the address opened later lands in it.
    click(site);
    ASSERT_TRUE(boot.pumpUntil([&] { return host->topModal() != nullptr; }, 10ms, 2s));
    // The cast gives null if some other panel is on top, which the next assertion catches.
    auto* question = qobject_cast<ConfirmDialog*>(host->topModal()->panel());
    ASSERT_NE(question, nullptr);
    click(question->confirmButton());
    ASSERT_TRUE(boot.pumpUntil([&] { return !browser.opened.isEmpty(); }, 10ms, 2s));
    EXPECT_EQ(browser.opened.first().scheme(), "https");
    settle();

    // Once the service no longer forces it, Retry boots on.
    boot.service.upgrade().setMode(FakeUpgrade::Mode::none);
    click(retry);
    ASSERT_TRUE(boot.runBootToEnd());
    // The full list is compared, so this is the only navigation of the whole test, the stopped
    // boot included.
    EXPECT_EQ(boot.navigator.calls, QStringList{"replaceAll /login"});
}

// ---- screenshots ---------------------------------------------------------

class SplashScreenshotTest : public SplashPageTest, public ScreenVariantTest {
protected:
    void SetUp() override {
        // The base setup comes first, since the look, the size and the language event need its
        // window and page.
        SplashPageTest::SetUp();
        applyScreenLook(window.get(), variant());
        window->setAutoFillBackground(true);
        // The page's height below the window frame's 28 px title strip.
        window->resize(variant().size - QSize(0, 28));
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(page, &change);
    }

    void shoot(const QString& name) {
        // Waits longer than the default so that fades have ended and the picture shows a state at
        // rest.
        settle(600ms);
        saveScreenshot(window.get(), shotName(QStringLiteral("splash"), name));
    }
};

TEST_P(SplashScreenshotTest, RunningFailedCopiedAndWithReset) {
    // One failure serves the plain and the copied picture, the second brings the reset button.
    forceDeviceCode(boot, 2);
    boot.pumpUntil([&] { return controller->status() == "boot.resolvingEndpoint"; }, 0ms);
    shoot("running");

    ASSERT_TRUE(boot.pumpUntil([&] { return controller->failed(); }));
    shoot("failed");
    click(page->copyButton());
    shoot("failed-copied");
    click(page->retryButton());
    ASSERT_TRUE(boot.pumpUntil([&] { return controller->failed(); }));
    shoot("failed-reset");
    // Checked after the shot, so the picture is saved even when the button is missing.
    ASSERT_TRUE(page->resetButton()->isVisible());
}

TEST_P(SplashScreenshotTest, LegalConsentDialog) {
    // Replaces the exit with a no-op before the dialog can open, so that the dialog cannot end the
    // test process.
    setLegalConsentProcessExit([](int) {});
    installLegalConsentUi();
    ASSERT_TRUE(boot.pumpUntil([&] { return host->topModal() != nullptr; }));
    shoot("legal-consent");
    auto* dialog = qobject_cast<LegalConsentDialog*>(host->topModal()->panel());
    ASSERT_NE(dialog, nullptr);
    click(dialog->acceptButton());
    // The boot waits behind the dialog; accepting lets it go on to the login page and stores the
    // consent.
    ASSERT_TRUE(boot.runBootToEnd());
    EXPECT_EQ(boot.navigator.calls, QStringList{"replaceAll /login"});
    EXPECT_TRUE(boot.storage->getBool("legal.consent_accepted"));
    // The hook is shared by the process, so the no-op is taken out again for later tests.
    setLegalConsentProcessExit({});
}

INSTANTIATE_SCREEN_VARIANTS(SplashScreenshotTest);
