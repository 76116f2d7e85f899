/*
 * Drives the sign-in screens as a user would, by typing, clicking and pressing keys, against a
 * fake account service on fake time. The fixture opens the login page under an overlay host, and
 * the dialogs of a sign-in appear there as modal layers. A test triggers a step, pumps events
 * until the expected panel is on top, acts on it, and then checks the session, the navigation
 * calls, the toasts or what the service recorded. Other tests call the dialog functions directly
 * and watch the returned task through a probe. The last part saves screenshots of the modes and
 * dialogs.
 */
#include "../login_fixture.h"
#include "account/ui/device_limit_sheet.h"
#include "account/ui/device_tile.h"
#include "account/ui/field_icon_button.h"
#include "account/ui/login_layout.h"
#include "account/ui/quick_register_result_dialog.h"
#include "account/ui/register_choice_sheet.h"
#include "account/ui/sign_in_ui.h"
#include "account/ui/totp_login_dialog.h"
#include "api/api_errors.h"
#include "core/app_translations.h"
#include "core/error_reporting.h"
#include "core/errors.h"
#include "core/neighbour_services.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/bottom_sheet_frame.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/reading_focus_order.h"
#include "core/ui/kit/secondary_button.h"
#include "support/overlay_panels.h"
#include "support/reachable_controls.h"
#include "support/scoped_error_reporter.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"
#include "support/widget_events.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QSet>

using namespace std::chrono_literals;

namespace {

// Looks a text up in the current locale at the time of the call, so expected texts follow a locale
// switch in the middle of a test.
QString text(const char* key, const TranslationParams& params = {}) {
    return appText(QString::fromLatin1(key), params);
}

// The sign-in services of LoginFixture with a themed root window and its
// overlay, on the fixture's fake time.
class SignInScreenTest : public ::testing::Test {
protected:
    // The locale is process-wide, so the old one is saved and en_US set before any widget takes
    // its texts. The neighbour services are reset before the error texts are hooked up, since the
    // reset would otherwise drop the hook.
    void SetUp() override {
        m_savedLocale = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
        NeighbourServices::resetForTesting();
        NeighbourServices::setErrorMessage([](const std::exception_ptr& error) { return apiErrorMessage(error); });
        window = std::make_unique<QWidget>();
        window->resize(800, 760);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        // The overlay has to be in place before a page or dialog opens, as the dialogs are put on
        // it. The pointer is good for as long as the window lives.
        host = OverlayHost::install(window.get());
        fixture.toasts.install();
        window->show();
        QApplication::setActiveWindow(window.get());
        installSignInUi();
        pumpEvents();
    }

    // Time runs on for 10 s first, so timers and suspended coroutines can finish while the widgets
    // and the services they use still exist. The window is destroyed after that, and the saved
    // locale comes back last.
    void TearDown() override {
        settle(10s);
        page = nullptr;
        window.reset();
        pumpEvents();
        // Objects released with deleteLater() aren't deleted by plain event processing outside a
        // running event loop, so their delete events are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        NeighbourServices::resetForTesting();
        AppTranslations::instance().setCurrentLocale(m_savedLocale);
    }

    FakeTime& time() { return *fixture.stack.envelope.time; }

    // Advances fake time and lets queued resumptions and answers run.
    void settle(std::chrono::milliseconds by = 400ms) {
        // The order matters: queued calls run first so that they can start their timers, then time
        // moves and fires those that are due. The pump with a condition that stays false uses up
        // its full 30 ms, which gives answers time to arrive. Deferred deletes follow, and
        // advancing by 0 ms gives timers that became due meanwhile a chance to fire.
        pumpEvents();
        time().advance(by);
        fixture.stack.envelope.pumpUntil([] { return false; }, 30ms);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        time().advance(0ms);
        pumpEvents();
    }

    // Pumps the sockets and fake timers until `done` (a request under way).
    template <typename Done>
    void until(Done done) {
        // Gives up after 200 rounds without reporting it, so callers have to check the result
        // themselves. settle() moves fake time by 50 ms in each round, 200 * 50 ms = 10 s in all,
        // and it also runs after the round in which `done` came true. A test that counts seconds
        // has to allow for that.
        for (int round = 0; round < 200 && !done(); ++round) {
            fixture.stack.envelope.pumpUntil(done, 50ms);
            settle(50ms);
        }
    }

    // The page is a child of the window but in no layout, so its geometry is set by hand. lower()
    // puts it beneath the overlay, which would otherwise be covered together with its dialogs.
    LoginLayout& openPage() {
        LoginController& controller = fixture.open();
        page = new LoginLayout(controller, window.get());
        page->setGeometry(window->rect());
        page->lower();
        page->show();
        settle();
        return *page;
    }

    ModalLayer* topModal() const { return host->topModal(); }

    // The content of the topmost layer that is not leaving.
    template <typename T>
    T* topPanel() const {
        return topPanelOf<T>(host);
    }

    // Sends keys to the inner editor and doesn't clear it first, so a second call adds to what is
    // there unless the field itself decides otherwise.
    void type(AppTextField* field, const QString& typed) {
        field->editor()->setFocus();
        typeText(field->editor(), typed);
    }

    // Declared before the window and so destroyed after it: the controller and the services
    // outlive the widgets that use them.
    LoginFixture fixture;
    std::unique_ptr<QWidget> window;
    OverlayHost* host = nullptr;
    // Owned by the window through its parent; TearDown clears it before the window goes.
    LoginLayout* page = nullptr;

private:
    // Empty when no locale had been chosen, and that state is restored as such.
    std::optional<QString> m_savedLocale;
};

TEST_F(SignInScreenTest, TheChainOfDialogsEndsSignedInOnTheShell) {
    // A reference into the fake service, so the settings below take effect without storing the
    // account again. Together they ask for migration, a two-factor code and a free device slot in
    // one sign-in.
    FakeAccounts::Account& account =
        fixture.accounts().addAccount(QStringLiteral("nora@veskvpn.example"), QStringLiteral("correct horse 7"));
    account.migrateRequired = true;
    account.totpCode = QStringLiteral("424242");
    account.deviceLimit = 2;
    // Two devices with a limit of 2 leave no room for this one, so the sign-in has to stop at the
    // device sheet. The second device has no name, which the sheet must cope with.
    account.devices = {
        FakeJson{{"device_id", "ipad-0001"}, {"device_name", "kitchen-ipad"}, {"platform", "ios"}},
        FakeJson{{"device_id", "pc-0002"}, {"platform", "windows"}, {"app_version", "1.3.0"}},
    };
    LoginLayout& login = openPage();
    type(login.emailField(), QStringLiteral("nora@veskvpn.example"));
    type(login.passwordField(), QStringLiteral("correct horse 7"));
    // Enter in the password field signs in.
    pressKey(login.passwordField()->editor(), Qt::Key_Return);

    // until() doesn't report a timeout, so the assertion after it is what stops the test when the
    // dialog doesn't come.
    until([this] { return topPanel<ConfirmDialog>() != nullptr; });
    auto* migration = topPanel<ConfirmDialog>();
    ASSERT_NE(migration, nullptr);
    click(migration->confirmButton());

    // The code is asked for twice: once before the device limit is met, and again when the sign-in
    // is repeated after the removal. The second round ends after the code, as a slot is free by
    // then.
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        until([this] { return topPanel<TotpLoginDialog>() != nullptr; });
        auto* totp = topPanel<TotpLoginDialog>();
        ASSERT_NE(totp, nullptr);
        type(totp->codeField(), QStringLiteral("424242"));
        click(totp->submitButton());
        if (step == 1) break;

        until([this] { return topPanel<DeviceLimitSheet>() != nullptr; });
        auto* limit = topPanel<DeviceLimitSheet>();
        ASSERT_NE(limit, nullptr);
        ASSERT_EQ(limit->tiles().size(), 2);
        EXPECT_FALSE(limit->canContinue());
        // Clicking one tile and then the other checks that the choice moves and doesn't add up;
        // had both stayed chosen, the wrong device could be signed out.
        click(limit->tiles()[0]);
        click(limit->tiles()[1]);
        EXPECT_EQ(limit->chosenDeviceId(), QStringLiteral("pc-0002"));
        EXPECT_TRUE(limit->tiles()[1]->isSelected());
        EXPECT_FALSE(limit->tiles()[0]->isSelected());
        click(limit->continueButton());
        settle();
        // Continue doesn't sign the device out yet; a second dialog on top of the sheet asks
        // first.
        auto* confirm = topPanel<ConfirmDialog>();
        ASSERT_NE(confirm, nullptr);
        click(confirm->confirmButton());
    }

    until([this] { return !fixture.stack.navigator.calls.isEmpty(); });
    // The whole list is compared, so an extra navigation along the way would fail too.
    EXPECT_EQ(fixture.stack.navigator.calls, QStringList{"replaceAll /shell"});
    EXPECT_TRUE(fixture.stack.session->loggedIn());
    // Only the chosen device was signed out.
    EXPECT_EQ(fixture.accounts().kickedDevices(), QStringList{"pc-0002"});
}

TEST_F(SignInScreenTest, AKickAnsweredWithFalseShowsTheErrorAndKeepsTheSheetUntilARealRemoval) {
    FakeAccounts::Account& account =
        fixture.accounts().addAccount(QStringLiteral("nora@veskvpn.example"), QStringLiteral("correct horse 7"));
    account.deviceLimit = 1;
    account.devices = {FakeJson{{"device_id", "pc-0002"}, {"platform", "windows"}}};
    // A successful answer whose value is false: the request worked but the device wasn't removed.
    // The last argument limits it to one use, so the retry below reaches the real fake service.
    fixture.stack.envelope.service.setAnswer(QStringLiteral("/api/v1/app/device/kick"), FakeAnswer::ok(false), 1);
    LoginLayout& login = openPage();
    // Set on the controller rather than typed, as typing isn't what this test is about.
    login.controller().setEmailText(QStringLiteral("nora@veskvpn.example"));
    login.controller().setPasswordText(QStringLiteral("correct horse 7"));
    click(login.submitButton());

    until([this] { return topPanel<DeviceLimitSheet>() != nullptr; });
    auto* limit = topPanel<DeviceLimitSheet>();
    ASSERT_NE(limit, nullptr);
    click(limit->tiles()[0]);
    click(limit->continueButton());
    settle();
    auto* confirm = topPanel<ConfirmDialog>();
    ASSERT_NE(confirm, nullptr);
    click(confirm->confirmButton());
    until([this] { return !fixture.toasts.texts(AppToastType::error).isEmpty(); });
    settle();
    EXPECT_EQ(fixture.toasts.texts(AppToastType::error), QStringList{text("error.generic")});
    // Compares the pointer, so a dialog that was closed and opened anew wouldn't pass.
    EXPECT_EQ(topPanel<ConfirmDialog>(), confirm) << "the confirm dialog stays for a retry";
    // The client must go by the value in the answer and not by the request having succeeded: no
    // device is gone, so the sign-in may not go on.
    EXPECT_TRUE(fixture.accounts().kickedDevices().isEmpty());
    EXPECT_FALSE(fixture.stack.session->loggedIn());
    EXPECT_TRUE(fixture.stack.navigator.calls.isEmpty());

    // The retry is answered true: the device goes and the sign-in goes on.
    click(confirm->confirmButton());
    until([this] { return !fixture.stack.navigator.calls.isEmpty(); });
    EXPECT_EQ(fixture.stack.navigator.calls, QStringList{"replaceAll /shell"});
    // One entry, although the button was confirmed twice: the first attempt removed nothing.
    EXPECT_EQ(fixture.accounts().kickedDevices(), QStringList{"pc-0002"});
}

TEST_F(SignInScreenTest, TheTwoFactorFieldTakesSixDigitsAndARejectedCodeKeepsTheStepOpen) {
    fixture.accounts().addAccount(QStringLiteral("nora@veskvpn.example"), QStringLiteral("correct horse 7")).totpCode =
        QStringLiteral("424242");
    LoginLayout& login = openPage();
    login.controller().setEmailText(QStringLiteral("nora@veskvpn.example"));
    login.controller().setPasswordText(QStringLiteral("correct horse 7"));
    click(login.submitButton());
    until([this] { return topPanel<TotpLoginDialog>() != nullptr; });
    auto* totp = topPanel<TotpLoginDialog>();
    ASSERT_NE(totp, nullptr);

    // The letter is dropped while typing, so six keys leave the five digits 12345.
    type(totp->codeField(), QStringLiteral("12a345"));
    EXPECT_EQ(totp->codeField()->text(), QStringLiteral("12345"));
    // Five digits are turned down by the dialog itself, with an error at the field and no
    // submission.
    click(totp->submitButton());
    EXPECT_EQ(totp->codeField()->errorText(), text("login.totp.invalid"));
    // The field holds 12345, so the 9 still fits as the sixth digit and the 7 is cut off, which
    // gives 123459. Typing also clears the error from the short code.
    type(totp->codeField(), QStringLiteral("97"));
    EXPECT_EQ(totp->codeField()->text(), QStringLiteral("123459"));
    EXPECT_FALSE(totp->codeField()->errorText());

    // 123459 has the right form but isn't the account's code, so this time the service is the one
    // that rejects it. The dialog must be the same one afterwards and ready for another try.
    click(totp->submitButton());
    EXPECT_TRUE(totp->isSubmitting());
    until([&] { return !totp->isSubmitting(); });
    EXPECT_EQ(fixture.toasts.texts(AppToastType::error), QStringList{"the two-factor code is wrong"});
    EXPECT_EQ(topPanel<TotpLoginDialog>(), totp);
    // While the code step waits for the user the page isn't busy, even though the sign-in hasn't
    // finished.
    EXPECT_FALSE(login.controller().busy());
    EXPECT_FALSE(fixture.stack.session->loggedIn());
}

TEST_F(SignInScreenTest, TheFormsShowWhatTheirModeNeeds) {
    // Both options start switched off, so the register form must come without a code field and
    // without the link to quick registration.
    fixture.siteConfig([](FakeJson& site) {
        site["is_email_verify"] = 0;
        site["is_anonymous_register"] = 0;
    });
    LoginLayout& login = openPage();
    EXPECT_NE(login.forgetLink(), nullptr);
    EXPECT_EQ(login.backButton(), nullptr);
    // true lets the route handle the back request, as sign-in is the first mode; another mode
    // returns false and handles it itself.
    EXPECT_TRUE(login.handleBackRequest());

    login.controller().setMode(AuthMode::register_);
    EXPECT_TRUE(login.slidesForward());
    EXPECT_TRUE(login.isTransitioning());
    // 100 ms more than the transition, so its end is certain to have been processed before the new
    // form is read.
    settle(LoginLayout::kModeTransition + 100ms);
    EXPECT_FALSE(login.isTransitioning());
    EXPECT_EQ(login.quickRegisterLink(), nullptr);
    EXPECT_EQ(login.codeField(), nullptr);
    EXPECT_NE(login.confirmField(), nullptr);

    // The options change while the register form is on screen. Its new links and fields are
    // checked after leaving the mode and coming back to it.
    fixture.siteConfig([](FakeJson& site) {
        site["is_email_verify"] = 1;
        site["is_anonymous_register"] = 1;
    });
    login.controller().setMode(AuthMode::quickRegister);
    settle(LoginLayout::kModeTransition + 100ms);
    EXPECT_NE(login.inviteField(), nullptr);
    // Quick registration makes up the account data itself, so the form keeps the invite field and
    // leaves out the others.
    EXPECT_EQ(login.emailField(), nullptr);
    EXPECT_EQ(login.passwordField(), nullptr);
    EXPECT_EQ(login.codeField(), nullptr);
    EXPECT_NE(login.submitButton(), nullptr);
    EXPECT_NE(login.switchButton(), nullptr);

    login.controller().setMode(AuthMode::register_);
    settle(LoginLayout::kModeTransition + 100ms);
    EXPECT_NE(login.quickRegisterLink(), nullptr);
    EXPECT_NE(login.codeField(), nullptr);

    // A back request from another mode goes back to sign-in and stays on the route.
    EXPECT_FALSE(login.handleBackRequest());
    settle();
    EXPECT_EQ(login.controller().mode(), AuthMode::login);
    // Going back to sign-in slides the other way than going on to register did.
    EXPECT_FALSE(login.slidesForward());
}

// The form after a sign-out holds the saved password: whoever sits at the
// machine next must not read it. Only what is typed on this visit can be
// shown, and typing replaces the filled-in value instead of adding to it.
TEST_F(SignInScreenTest, AFilledInPasswordCannotBeRevealedAndATypedOneCan) {
    // Stored before the page opens, because the form is filled when it is created.
    fixture.drive(rememberCredentials(*fixture.credentials, QStringLiteral("nora@veskvpn.example"),
                                      QStringLiteral("saved secret 1")));
    LoginLayout& login = openPage();
    // The field and its eye button are looked up anew on each call, as a mode change swaps the
    // form and a kept pointer could be stale.
    const auto echoOf = [&login] { return qobject_cast<QLineEdit*>(login.passwordField()->editor())->echoMode(); };
    const auto eye = [&login] { return login.passwordField()->findChild<FieldIconButton*>(); };
    ASSERT_EQ(login.passwordField()->text(), QStringLiteral("saved secret 1"));
    ASSERT_NE(eye(), nullptr);
    click(eye());
    settle();
    // The tap on the eye has to be ignored altogether. The controller's flag is checked as well,
    // since a flag that switched unseen would reveal the password later.
    EXPECT_EQ(echoOf(), QLineEdit::Password);
    EXPECT_FALSE(login.controller().passwordVisible());

    // Shown in another mode and back: the filled-in password stays hidden.
    login.controller().setMode(AuthMode::register_);
    settle(LoginLayout::kModeTransition + 100ms);
    click(eye());
    settle();
    // Confirms that the eye does work in the register form; without this, the check after going
    // back would prove nothing.
    ASSERT_EQ(echoOf(), QLineEdit::Normal);
    login.controller().setMode(AuthMode::login);
    settle(LoginLayout::kModeTransition + 100ms);
    // The saved password is filled in again, while the register form's eye had been opened. That
    // choice must not carry over to a value that wasn't typed.
    ASSERT_EQ(login.passwordField()->text(), QStringLiteral("saved secret 1"));
    EXPECT_EQ(echoOf(), QLineEdit::Password);
    click(eye());
    settle();
    EXPECT_EQ(echoOf(), QLineEdit::Password);

    // The first key replaces the whole filled-in value.
    type(login.passwordField(), QStringLiteral("n"));
    EXPECT_EQ(login.passwordField()->text(), QStringLiteral("n"));
    EXPECT_EQ(login.controller().passwordText(), QStringLiteral("n"));
    // Only the first key replaced the value. The field now counts as typed, so these keys add to
    // the "n" and give "new pass 9".
    type(login.passwordField(), QStringLiteral("ew pass 9"));
    EXPECT_EQ(login.controller().passwordText(), QStringLiteral("new pass 9"));
    EXPECT_EQ(echoOf(), QLineEdit::Normal) << "the eye's choice of the other form applies to what was typed";
    click(eye());
    settle();
    EXPECT_EQ(echoOf(), QLineEdit::Password);
    click(eye());
    settle();
    EXPECT_EQ(echoOf(), QLineEdit::Normal) << "what was typed on this visit can be shown";
}

TEST_F(SignInScreenTest, WhileBusyTheLinksAndButtonsAreOffAndBackIsRefused) {
    fixture.accounts().addAccount(QStringLiteral("nora@veskvpn.example"), QStringLiteral("correct horse 7"));
    LoginLayout& login = openPage();
    login.controller().setEmailText(QStringLiteral("nora@veskvpn.example"));
    login.controller().setPasswordText(QStringLiteral("correct horse 7"));
    click(login.submitButton());
    // Checked right after the click with no events run in between: the controller has to be busy
    // at once, or a second key press could start another login.
    ASSERT_TRUE(login.controller().busy());
    EXPECT_TRUE(login.submitButton()->isLoading());
    EXPECT_FALSE(login.submitButton()->isTapEnabled());
    EXPECT_FALSE(login.switchButton()->isTapEnabled());
    EXPECT_FALSE(login.forgetLink()->isTapEnabled());
    // false means that the page keeps the route. In sign-in mode this same call gives true when no
    // login is running.
    EXPECT_FALSE(login.handleBackRequest());
    // Enter again while the login runs.
    pressKey(login.passwordField()->editor(), Qt::Key_Return);
    until([&] { return !login.controller().busy(); });
    // One request in total proves that Enter took no effect while the first login was under way.
    EXPECT_EQ(fixture.requestsTo(AuthApi::kLoginPath).size(), 1);
}

TEST_F(SignInScreenTest, TheSendCodeButtonCountsDownAfterACodeWentOut) {
    LoginLayout& login = openPage();
    login.controller().setMode(AuthMode::register_);
    fixture.siteConfig([](FakeJson& site) { site["is_email_verify"] = 1; });
    login.controller().setMode(AuthMode::forget);
    settle(LoginLayout::kModeTransition + 100ms);
    fixture.accounts().addAccount(QStringLiteral("nora@veskvpn.example"), QStringLiteral("correct horse 7"));
    type(login.emailField(), QStringLiteral("nora@veskvpn.example"));
    SecondaryButton* send = login.sendCodeButton();
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->label(), text("auth.sendCode"));
    // The row keeps its widths while the label counts down.
    const int buttonWidth = send->width();
    const int fieldWidth = login.codeField()->width();
    // Settling by 0 ms lets the layout run without moving the countdown on.
    auto widthsKept = [&] {
        settle(0ms);
        EXPECT_EQ(send->width(), buttonWidth) << send->label().toStdString();
        EXPECT_EQ(login.codeField()->width(), fieldWidth) << send->label().toStdString();
    };
    click(send);
    // Waits for the service's answer, because the countdown starts when the code went out and not
    // with the click.
    until([&] { return login.controller().codeCountdown() > 0; });
    EXPECT_EQ(send->label(), QStringLiteral("60s"));
    EXPECT_FALSE(send->isTapEnabled());
    widthsKept();
    // 58.6 s and then 0.4 s make 59 s, so 60 - 59 = 1 second is left on the label. The last second
    // below brings the original text back and enables the button.
    settle(59s - 400ms);
    time().advance(400ms);
    EXPECT_EQ(send->label(), QStringLiteral("1s"));
    widthsKept();
    time().advance(1s);
    EXPECT_EQ(send->label(), text("auth.sendCode"));
    EXPECT_TRUE(send->isTapEnabled());
    widthsKept();
}

TEST_F(SignInScreenTest, ErrorsAppearingOnTheSignUpAndResetFormsMoveNothing) {
    // Email verification adds the code field, so the forms are checked with their longest set of
    // fields.
    fixture.siteConfig([](FakeJson& site) { site["is_email_verify"] = 1; });
    LoginLayout& login = openPage();
    for (const AuthMode mode : {AuthMode::register_, AuthMode::forget}) {
        SCOPED_TRACE(enumValueName(mode).toStdString());
        login.controller().setMode(mode);
        settle(LoginLayout::kModeTransition + 100ms);
        QWidget* form = login.currentForm();
        const QList<AppTextField*> fields = form->findChildren<AppTextField*>();
        ASSERT_GE(fields.size(), 3);
        QList<int> before;
        // Positions are taken relative to the form, so a movement of the page as a whole doesn't
        // count.
        for (AppTextField* field : fields) before << field->mapTo(form, QPoint(0, 0)).y();
        const int submitTop = login.submitButton()->mapTo(form, QPoint(0, 0)).y();
        // Empty fields: the submission puts an error under each of them.
        fixture.drive(login.controller().submit());
        settle();
        int errors = 0;
        // errorText() is optional; has_value() adds 1 for a field with an error and 0 for one
        // without.
        for (AppTextField* field : fields) errors += field->errorText().has_value();
        // Makes sure that errors did appear. Without them the unchanged positions below would say
        // nothing about space being kept for the error lines.
        EXPECT_GE(errors, 2);
        for (qsizetype i = 0; i < fields.size(); ++i)
            EXPECT_EQ(fields[i]->mapTo(form, QPoint(0, 0)).y(), before[i]) << "field " << i;
        EXPECT_EQ(login.submitButton()->mapTo(form, QPoint(0, 0)).y(), submitTop);
    }
}

TEST_F(SignInScreenTest, TabWalksTheSignInFormInReadingOrder) {
    LoginLayout& login = openPage();
    const QList<QWidget*> chain = ReadingFocusOrder::chain(login.currentForm());
    // The focus sits on the inner editor of a text field, not on the field around it. The eye
    // button is a stop of its own between the password and the forgotten-password link.
    const QList<QWidget*> expected{login.emailField()->editor(),
                                   login.passwordField()->editor(),
                                   login.passwordField()->findChild<FieldIconButton*>(),
                                   login.forgetLink(),
                                   login.submitButton(),
                                   login.switchButton()};
    EXPECT_EQ(chain, expected);
}

TEST_F(SignInScreenTest, EveryFormCanBeUsedAtTheSmallestAndALargeWindow) {
    fixture.siteConfig([](FakeJson& site) {
        site["is_email_verify"] = 1;
        site["is_anonymous_register"] = 1;
    });
    LoginLayout& login = openPage();
    // The pages sit below the 28 px title strip of the window's frame.
    for (const QSize size : {QSize(576, 448 - 28), QSize(1600, 1000 - 28)}) {
        // The page isn't in a layout, so it doesn't follow the window and has to be given the new
        // size too.
        window->resize(size);
        login.setGeometry(window->rect());
        for (const AuthMode mode : {AuthMode::login, AuthMode::register_, AuthMode::quickRegister, AuthMode::forget}) {
            login.controller().setMode(mode);
            settle(LoginLayout::kModeTransition + 100ms);
            // The message carries the mode and the window width, since one test covers 2 sizes * 4
            // modes = 8 combinations.
            expectControlsReachable(window.get(),
                                    enumValueName(mode).toStdString() + " at " + std::to_string(size.width()));
        }
    }
}

TEST_F(SignInScreenTest, TheRegistrationChoiceOffersQuickSignUpOnlyWhenTheSiteAllowsIt) {
    fixture.siteConfig([](FakeJson& site) { site["is_anonymous_register"] = 0; });
    // The probe starts the coroutine and records its end, so the test can act on the sheet while
    // the call is still waiting.
    TaskProbe<std::optional<AuthMode>> dismissed(showRegisterChoice());
    settle();
    auto* sheet = topPanel<RegisterChoiceSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->options().size(), 1);
    // Closing the layer without choosing has to finish the task with nullopt; a caller awaiting it
    // would hang otherwise.
    topModal()->close();
    settle();
    ASSERT_TRUE(dismissed.isDone());
    EXPECT_EQ(dismissed.result(), std::nullopt);

    fixture.siteConfig([](FakeJson& site) { site["is_anonymous_register"] = 1; });
    TaskProbe<std::optional<AuthMode>> chosen(showRegisterChoice());
    settle();
    sheet = topPanel<RegisterChoiceSheet>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->options().size(), 2);
    // Quick registration is the second entry, after the normal registration that is offered in
    // both cases.
    click(sheet->options()[1]);
    settle();
    ASSERT_TRUE(chosen.isDone());
    EXPECT_EQ(chosen.result(), AuthMode::quickRegister);
}

TEST_F(SignInScreenTest, TheQuickRegistrationResultStaysUntilSavedAndCopiesBothValues) {
    for (const char* locale : {"en_US", "zh_CN"}) {
        SCOPED_TRACE(locale);
        // Both locales share one fixture. Without clearing, the first toast read below would be
        // the one from the previous round.
        fixture.toasts.shown.clear();
        AppTranslations::instance().setCurrentLocale(QString::fromLatin1(locale));
        TaskProbe<void> shown(
            showQuickRegisterResult(QStringLiteral("guest7.a1b2c3@veskvpn.example"), QStringLiteral("f00dcafe12")));
        settle();
        auto* dialog = topPanel<QuickRegisterResultDialog>();
        ASSERT_NE(dialog, nullptr);
        // A tap on the barrier beside the dialog leaves it open.
        click(topModal(), QPointF(5, 5));
        settle();
        // This dialog is the one place where the generated password is shown, so a stray tap must
        // neither close it nor finish the task.
        EXPECT_EQ(topPanel<QuickRegisterResultDialog>(), dialog);
        EXPECT_FALSE(shown.isDone());

        click(dialog->copyAllButton());
        const QString copied = QGuiApplication::clipboard()->text();
        EXPECT_EQ(copied,
                  text("auth.email") + ": guest7.a1b2c3@veskvpn.example\n" + text("auth.password") + ": f00dcafe12");
        // One line break and no trailing one: the two lines can be pasted as they are, in both
        // languages.
        EXPECT_EQ(copied.count(u'\n'), 1);
        // value(0) gives an empty string when there is no toast, so the comparison fails instead
        // of the test crashing.
        EXPECT_EQ(fixture.toasts.texts(AppToastType::success).value(0), text("auth.quickRegister.copiedAll"));
        click(dialog->passwordRow()->copyButton());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("f00dcafe12"));

        click(dialog->savedButton());
        settle();
        EXPECT_TRUE(shown.isDone());
    }
}

TEST_F(SignInScreenTest, NoErrorReportTakesAScreenshotWhileTheQuickRegistrationResultIsOpen) {
    ScopedErrorReporter reporter;
    // The client's screenshot settings.
    ErrorReportingOptions options;
    options.attachScreenshot = true;
    options.beforeScreenshot = allowScreenshot;
    TaskProbe<void> started(reporter->start(std::move(options), {}));
    settle();
    ASSERT_TRUE(started.isDone());
    TaskProbe<void> shown(
        showQuickRegisterResult(QStringLiteral("guest7.a1b2c3@veskvpn.example"), QStringLiteral("f00dcafe12")));
    settle();
    // A QPointer turns null when the dialog is deleted. That is how the test knows further down
    // that the dialog is really gone before the second error is captured.
    const QPointer<QuickRegisterResultDialog> dialog = topPanel<QuickRegisterResultDialog>();
    ASSERT_TRUE(dialog);
    // The password is on screen as plain text at this moment, so the report must go out without a
    // picture.
    reporter->captureError(std::make_exception_ptr(StateError("while the password shows")), {}, {});
    click(dialog->savedButton());
    settle();
    ASSERT_TRUE(shown.isDone());
    ASSERT_TRUE(dialog.isNull());
    reporter->captureError(std::make_exception_ptr(StateError("once it is saved")), {}, {});

    const std::vector<WireJson> events = ScopedErrorReporter::events();
    ASSERT_EQ(events.size(), 2u);
    // The events come in the order of capture. The second one having a screenshot shows that the
    // block ends with the dialog and that pictures weren't just off all along.
    EXPECT_EQ(events[0]["screenshot"], false);
    EXPECT_EQ(events[1]["screenshot"], true);
}

// ---- screenshots ---------------------------------------------------------

class SignInScreenshotTest : public SignInScreenTest, public ScreenVariantTest {
protected:
    // The variant is applied to the window, so the base class has to create that first. The filled
    // background keeps the pictures from having see-through areas.
    void SetUp() override {
        SignInScreenTest::SetUp();
        applyScreenVariant(window.get(), variant());
        window->setAutoFillBackground(true);
    }

    // 600 ms of fake time lets dialogs and mode changes finish, so a picture doesn't catch them
    // halfway.
    void shoot(const QString& name) {
        settle(600ms);
        saveScreenshot(window.get(), shotName(QStringLiteral("signin"), name));
    }
};

TEST_P(SignInScreenshotTest, ModesAndDialogs) {
    fixture.siteConfig([](FakeJson& site) {
        site["is_email_verify"] = 1;
        site["is_anonymous_register"] = 1;
    });
    LoginLayout& login = openPage();
    login.controller().setEmailText(QStringLiteral("nora@veskvpn.example"));
    login.controller().setPasswordText(QStringLiteral("correct horse 7"));
    shoot("login");

    login.controller().setMode(AuthMode::register_);
    settle(LoginLayout::kModeTransition + 100ms);
    // An incomplete address and a submission without a code bring up the error texts, so the
    // picture shows the form in that state.
    login.controller().setEmailText(QStringLiteral("nora"));
    fixture.drive(login.controller().submit());
    shoot("register");

    login.controller().setMode(AuthMode::quickRegister);
    shoot("quick-register");

    login.controller().setMode(AuthMode::forget);
    settle(LoginLayout::kModeTransition + 100ms);
    // The register step left "nora" behind, so the full address is put back for this picture.
    login.controller().setEmailText(QStringLiteral("nora@veskvpn.example"));
    shoot("reset");

    login.controller().setMode(AuthMode::login);
    settle(LoginLayout::kModeTransition + 100ms);
    // The callback accepts whatever code it gets. It is there because the step needs one; nothing
    // is submitted before the layer is closed.
    TaskProbe<std::optional<TwoFactorOutcome>> step(showTwoFactorStep([](QString) -> QCoro::Task<> { co_return; }));
    settle();
    shoot("two-factor");
    topModal()->close();
    settle();

    TaskProbe<std::optional<AuthMode>> choice(showRegisterChoice());
    shoot("register-choice");
    // Each dialog is closed before the next one opens; a leftover layer would show up behind it in
    // the picture.
    topModal()->close();
    settle();

    TaskProbe<void> result(
        showQuickRegisterResult(QStringLiteral("guest7.a1b2c3@veskvpn.example"), QStringLiteral("f00dcafe12")));
    shoot("quick-register-result");
    // Closing the layer directly works here, although a tap on the barrier doesn't close this
    // dialog.
    topModal()->close();
    settle();

    DeviceLimitInfo info;
    info.limit = 2;
    info.managementToken = QStringLiteral("mgmt_test");
    DeviceInfo ipad;
    ipad.deviceId = QStringLiteral("ipad-0001");
    ipad.deviceName = QStringLiteral("kitchen-ipad");
    ipad.platform = QStringLiteral("ios");
    ipad.appVersion = QStringLiteral("1.4.2");
    ipad.osVersion = QStringLiteral("iPadOS 17.4");
    ipad.country = QStringLiteral("DE");
    // 7,200 s is two hours before the fake clock's now, so the "last seen" text is the same in
    // each run.
    ipad.lastSeenAt = Clock::instance().epochSeconds() - 7200;
    // Only an id and a platform, so the picture also shows a tile that has to do without name,
    // version and country.
    DeviceInfo pc;
    pc.deviceId = QStringLiteral("pc-0002");
    pc.platform = QStringLiteral("windows");
    info.devices = {ipad, pc};
    TaskProbe<bool> limit(showDeviceLimitDialog(info));
    settle();
    // Choosing by id gives a picture with a selected tile. The check for null keeps the test from
    // crashing if the sheet isn't on top.
    if (auto* sheet = topPanel<DeviceLimitSheet>()) sheet->choose(QStringLiteral("pc-0002"));
    shoot("device-limit");
    topModal()->close();
}

INSTANTIATE_SCREEN_VARIANTS(SignInScreenshotTest);

}  // namespace
