/*
 * Checks signing in from the form's fields to the stored credentials: first the validators and
 * device labels as plain functions, then the controller against a fake service. A controller test
 * prepares accounts on the service, fills the form, runs submit() or sendCode() to its end and
 * looks at what was sent, shown, stored and navigated to. Dialogs are answered by coroutines that
 * follow the test's ScriptedDialogs and note the order in which they were asked. Stored values and
 * site settings have to be in place before fixture.open(), because the form is filled from them
 * there.
 */
#include "account/login_controller.h"
#include "account/auth_validators.h"
#include "account/device_labels.h"
#include "core/app_format.h"
#include "core/app_translations.h"
#include "core/clock.h"
#include "login_fixture.h"
#include "support/invite_code_validator.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Taken from the API classes, so the tests look for requests on the very paths the client uses.
const char* const kLoginRoute = AuthApi::kLoginPath;
const char* const kSendCodeRoute = AuthApi::kSendEmailCodePath;
const char* const kForgetRoute = AuthApi::kForgetPath;
const char* const kRegisterRoute = AuthApi::kRegisterPath;
const char* const kKick = AccountDevicesApi::kKickPath;

// Expected texts go through the same lookup as the shown ones, so the tests pin the key and its
// parameters but not the wording.
QString text(const char* key, const TranslationParams& params = {}) {
    return appText(QString::fromLatin1(key), params);
}

// Looks the texts up in a real table for the test's length.
class ScopedLocale {
public:
    // The initializer saves the current locale before the body replaces it.
    explicit ScopedLocale(const char* tag) : m_saved(AppTranslations::instance().currentLocale()) {
        AppTranslations::instance().setCurrentLocale(QString::fromLatin1(tag));
    }
    ~ScopedLocale() { AppTranslations::instance().setCurrentLocale(m_saved); }

private:
    // Empty when no locale was set before, and the destructor then puts back just that.
    std::optional<QString> m_saved;
};

// ---- validators ----------------------------------------------------------

TEST(SignInValidators, PasswordLengthsAreCountedAsTyped) {
    // Has to stand before the table, whose expected texts are looked up while it is built.
    ScopedLocale english("en_US");
    struct Case {
        QString password;
        std::optional<QString> error;
    };
    // Both limits are inclusive: 8 and 128 units pass, 7 and 129 fail. An empty password has a
    // message of its own instead of "too short".
    const Case cases[] = {
        {QString(), text("validator.password.required")},
        {QString(7, u'a'), text("validator.password.tooShort", {{"min", "8"}})},
        {QString(8, u'a'), std::nullopt},
        {QString(128, u'a'), std::nullopt},
        {QString(129, u'a'), text("validator.password.tooLong", {{"max", "128"}})},
        // Never trimmed: blanks count.
        {QStringLiteral("   abcde"), std::nullopt},
        // UTF-16 code units: four characters outside the BMP are eight units.
        {QString::fromUtf8("😀😀😀😀"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(validatePassword(c.password), c.error) << c.password.toStdString();
    // The table compares two results of the same lookup, so it would also pass if both lacked the
    // number. This makes sure that the minimum really appears in the message.
    EXPECT_TRUE(validatePassword(QString(7, u'a'))->contains(u'8'));
}

TEST(SignInValidators, EmailMustMatchAndStayWithin254Characters) {
    ScopedLocale english("en_US");
    // The domain with its @ has 16 characters, so 238 letters before it give exactly 254 and 239
    // give 255.
    const QString domain = QStringLiteral("@veskvpn.example");
    struct Case {
        QString email;
        std::optional<QString> error;
    };
    // A domain without a dot, an inner blank, a letter outside ASCII and a trailing blank are all
    // refused. The validator does not trim; the controller does that before it sends an address.
    // The 238-letter case also shows that the part before the @ has no shorter limit of its own.
    const Case cases[] = {
        {QString(), text("validator.email.required")},
        {QStringLiteral("nora@veskvpn.example"), std::nullopt},
        {QStringLiteral("n.o+ra_1-x@mail-box.co.uk"), std::nullopt},
        {QStringLiteral("nora@localhost"), text("validator.email.invalid")},
        {QStringLiteral("no ra@veskvpn.example"), text("validator.email.invalid")},
        {QString::fromUtf8("nöra@veskvpn.example"), text("validator.email.invalid")},
        {QStringLiteral("nora@veskvpn.example "), text("validator.email.invalid")},
        {QString(254 - domain.size(), u'a') + domain, std::nullopt},
        {QString(255 - domain.size(), u'a') + domain, text("validator.email.invalid")},
    };
    for (const Case& c : cases) EXPECT_EQ(validateEmail(c.email), c.error) << c.email.toStdString();
}

TEST(SignInValidators, InviteCodes) {
    // The second argument says whether a code is required. An empty code is an error only then,
    // while a code that was typed is checked even when it is optional.
    EXPECT_EQ(validateInviteCode({}, true), text("validator.code.required"));
    EXPECT_EQ(validateInviteCode({}, false), std::nullopt);
    EXPECT_EQ(validateInviteCode(QStringLiteral("ABCD1234"), false), std::nullopt);
    // 64 characters is the longest code accepted, and the hyphen below fails whatever the length.
    EXPECT_EQ(validateInviteCode(QString(64, u'Z'), false), std::nullopt);
    EXPECT_EQ(validateInviteCode(QString(65, u'Z'), false), text("validator.code.invalid"));
    EXPECT_EQ(validateInviteCode(QStringLiteral("AB-12"), false), text("validator.code.invalid"));
}

TEST(DeviceLabels, RelativeTimeAndNames) {
    ScopedLocale english("en_US");
    // Holds the clock still, so the distances computed from now below are exact.
    ScopedFakeTime time;
    const qint64 now = Clock::instance().epochSeconds();
    // A missing time and a zero both mean that no time is known.
    EXPECT_EQ(formatRelativeTime(std::nullopt), QStringLiteral("—"));
    EXPECT_EQ(formatRelativeTime(0), QStringLiteral("—"));
    EXPECT_EQ(formatRelativeTime(now - 59), text("time.justNow"));
    // A time ahead of this clock, here by five minutes, counts as now and does not give a negative
    // age.
    EXPECT_EQ(formatRelativeTime(now + 300), text("time.justNow"));
    EXPECT_EQ(formatRelativeTime(now - 3600), text("time.hoursAgo", {{"n", "1"}}));
    // Units are rounded down: 6 days and 23 hours are still 6 days. From 7 full days on, the next
    // line expects the date instead.
    EXPECT_EQ(formatRelativeTime(now - 6 * 86400 - 23 * 3600), text("time.daysAgo", {{"n", "6"}}));
    EXPECT_EQ(formatRelativeTime(now - 7 * 86400), formatDateTimeOrDash(now - 7 * 86400));

    // With nothing but an id, the row title shows it whole, while the limit label shortens it to
    // its first six characters.
    DeviceInfo bare;
    bare.deviceId = QStringLiteral("a1b2c3d4e5");
    EXPECT_EQ(deviceRowTitle(bare), QStringLiteral("a1b2c3d4e5"));
    EXPECT_EQ(deviceLimitLabel(bare), QStringLiteral("a1b2c3"));
    DeviceInfo mac = bare;
    mac.platform = QStringLiteral("macOS");
    // Platform keys are matched by exact case, so "macOS" is unknown here. The limit label below
    // falls back to the platform text as it was sent.
    EXPECT_EQ(platformTextKey(mac.platform), QStringLiteral("devices.platform.unknown"));
    EXPECT_EQ(deviceLimitLabel(mac), QStringLiteral("macOS"));
    mac.platform = QStringLiteral("macos");
    EXPECT_EQ(deviceRowTitle(mac), text("devices.platform.macos"));
    mac.deviceName = QStringLiteral("studio-desk");
    // A nickname wins over the device name in the row title.
    EXPECT_EQ(deviceRowTitle(mac, QStringLiteral("My Mac")), QStringLiteral("My Mac"));
    EXPECT_EQ(deviceLimitLabel(mac), QStringLiteral("studio-desk"));
    // The devices page's confirmation names a device by its nickname first;
    // the device-limit dialog knows no nicknames.
    EXPECT_EQ(deviceTileLabel(mac, QStringLiteral("My Mac")), QStringLiteral("My Mac"));
    // An empty nickname counts as none, so the device name is used.
    EXPECT_EQ(deviceTileLabel(mac, QString()), QStringLiteral("studio-desk"));
    EXPECT_EQ(deviceTileLabel(bare, std::nullopt), QStringLiteral("a1b2c3"));
    DeviceInfo shortId;
    // An id shorter than six characters is shown as it is.
    shortId.deviceId = QStringLiteral("ab1");
    EXPECT_EQ(deviceTileLabel(shortId, std::nullopt), QStringLiteral("ab1"));
}

// ---- the controller ------------------------------------------------------

// Scripted answers of the sign-in dialogs, noting the order they were shown in.
struct ScriptedDialogs {
    // By default each dialog is accepted, so a test sets only what it wants refused.
    bool consent = true;
    QString totpCode;
    bool removeDevice = true;
    // One word per dialog in the order of their appearance, so a single comparison checks both
    // which were shown and when.
    QStringList shown;
    QStringList kicked;
    // Stays empty until the quick registration dialog is shown, which lets a test tell "not shown"
    // from "shown with empty texts".
    std::optional<std::pair<QString, QString>> quickResult;
};

// This and the other dialog answers are free functions, with the presenter lambdas only calling
// them. A coroutine keeps its parameters in its own frame, whereas the captures of a coroutine
// lambda would be gone once the lambda object is. The script is passed by pointer and must outlive
// the task.
QCoro::Task<bool> answerMigration(ScriptedDialogs* dialogs) {
    dialogs->shown << "migrate";
    co_return dialogs->consent;
}

// Enters the scripted code as the two-factor step does.
QCoro::Task<std::optional<TwoFactorOutcome>> enterCode(SignInUi::TwoFactorSubmit submit, ScriptedDialogs* dialogs) {
    dialogs->shown << "totp";
    // The login's exception is kept here and sorted out after the await, so the second try block
    // alone decides what each kind of failure means.
    std::exception_ptr error;
    try {
        QCoro::Task<> sending = submit(dialogs->totpCode);
        co_await sending;
    } catch (...) {
        error = std::current_exception();
    }
    std::optional<TwoFactorOutcome> outcome;
    if (!error) {
        // Submitting without an exception means that the code was accepted.
        outcome = TwoFactorOutcome{true, std::nullopt};
    } else {
        try {
            std::rethrow_exception(error);
        } catch (const DeviceLimitException& limit) {
            // The code was right but the account has too many devices. The limit is handed back as
            // an outcome, so that the controller can go on to the device-limit dialog.
            outcome = TwoFactorOutcome{false, limit};
        } catch (...) {
            // Any other failure gives no outcome. The extra word makes it show up in a test that
            // compares the list of dialogs.
            dialogs->shown << "totp failed";
        }
    }
    co_return outcome;
}

// Removes the first listed device with the management token, as the
// device-limit dialog does once the user chose it.
QCoro::Task<bool> removeFirstDevice(DeviceLimitInfo info, AccountDevicesApi* api, ScriptedDialogs* dialogs) {
    dialogs->shown << "deviceLimit";
    // A refusal, or a limit that lists no devices, ends the dialog without a request.
    if (!dialogs->removeDevice || info.devices.isEmpty()) co_return false;
    const QString id = info.devices.front().deviceId;
    QCoro::Task<bool> kicking = api->kick(id, info.managementToken);
    co_await kicking;
    // Noted only after the kick has returned. If it throws, the device is not counted as removed.
    dialogs->kicked << id;
    co_return true;
}

// Takes the texts by value, so they live in the coroutine's frame and not in the caller's.
QCoro::Task<> noteQuickResult(QString email, QString password, ScriptedDialogs* dialogs) {
    dialogs->shown << "quickResult";
    dialogs->quickResult = std::make_pair(email, password);
    co_return;
}

// Gives each test its own service, controller stack and dialog script. A test changes the script
// to steer the dialogs and reads it afterwards to see what was asked.
class LoginControllerTest : public ::testing::Test {
protected:
    // The presenters hold the address of the script and read it only when a dialog is due, so a
    // test may still change it after this has run.
    void SetUp() override {
        SignInUi::setMigrationPresenter([this] { return answerMigration(&dialogs); });
        SignInUi::setTwoFactorPresenter(
            [this](SignInUi::TwoFactorSubmit submit) { return enterCode(std::move(submit), &dialogs); });
        // A plain pointer to an object the fixture's stack owns, so the device-limit presenter may
        // run only while the fixture lives.
        AccountDevicesApi* api = fixture.stack.devicesApi.get();
        SignInUi::setDeviceLimitPresenter(
            [this, api](DeviceLimitInfo info) { return removeFirstDevice(std::move(info), api, &dialogs); });
        SignInUi::setQuickRegisterResultPresenter(
            [this](QString email, QString password) { return noteQuickResult(email, password, &dialogs); });
    }

    // The tests use this after fixture.open(), and not after they have reset fixture.controller.
    LoginController& controller() { return *fixture.controller; }
    QStringList navigations() const { return fixture.stack.navigator.calls; }
    bool signedIn() const { return fixture.stack.session->loggedIn(); }
    void fillLogin(const QString& email, const QString& password) {
        controller().setEmailText(email);
        controller().setPasswordText(password);
    }
    // A device entry as the service keeps it. Put on an account whose limit is 1, it makes the
    // next login from here one too many.
    FakeJson otherDevice(const char* id) {
        return FakeJson{{"device_id", id}, {"device_name", "kitchen-ipad"}, {"platform", "ios"}, {"last_seen_at", 1}};
    }

    LoginFixture fixture;
    ScriptedDialogs dialogs;
};

// One account that needs everything at once: consent to the migration, a two-factor code and a
// free device slot. The single submit() must get through all of it with no further call from the
// test.
TEST_F(LoginControllerTest, MigrationTwoFactorAndDeviceLimitChainEndsSignedInOnTheShell) {
    FakeAccounts::Account& account =
        fixture.accounts().addAccount(QStringLiteral("nora@veskvpn.example"), QStringLiteral("correct horse 7"));
    account.migrateRequired = true;
    account.totpCode = QStringLiteral("424242");
    account.deviceLimit = 1;
    account.devices = {otherDevice("ipad-0001")};
    dialogs.totpCode = QStringLiteral("424242");
    // Stored beforehand so that the end of the test can show that a successful sign-in clears it.
    fixture.drive(fixture.stack.storage->write(QStringLiteral("invite.ip_match_code"), WireJson("MATCH1")));
    fixture.open();
    // The blanks around the address are typed on purpose. The request, the stored address and the
    // saved credentials below must all be without them.
    fillLogin(QStringLiteral("  nora@veskvpn.example "), QStringLiteral("correct horse 7"));

    fixture.drive(controller().submit());

    // The service asks for the code again on the login after the removal.
    EXPECT_EQ(dialogs.shown, (QStringList{"migrate", "totp", "deviceLimit", "totp"}));
    EXPECT_EQ(dialogs.kicked, QStringList{"ipad-0001"});
    // The script noted the removal above; this asks the service whether it really took place.
    EXPECT_EQ(fixture.accounts().kickedDevices(), QStringList{"ipad-0001"});
    EXPECT_TRUE(signedIn());
    EXPECT_FALSE(controller().busy());
    EXPECT_EQ(navigations(), QStringList{"replaceAll /shell"});

    // Each login of the chain carries what its step needs and nothing else.
    const QList<FakeJson> logins = fixture.bodiesTo(kLoginRoute);
    // The plain login is answered with the migration, the confirmed one with the code request, and
    // the one with the code with the device limit. After the kick the chain starts over with a
    // plain login, which now needs no migration but asks for the code again, and the fifth login
    // succeeds.
    ASSERT_EQ(logins.size(), 5);
    EXPECT_EQ(logins[0], (FakeJson{{"email", "nora@veskvpn.example"}, {"password", "correct horse 7"}}));
    EXPECT_EQ(logins[1]["confirm_migrate"], true);
    EXPECT_FALSE(logins[1].contains("totp_code"));
    EXPECT_EQ(logins[2]["totp_code"], "424242");
    EXPECT_FALSE(logins[2].contains("confirm_migrate"));
    // The restart after the kick repeats the first body exactly and carries over neither the
    // consent nor the earlier code.
    EXPECT_EQ(logins[3], logins[0]);
    EXPECT_EQ(logins[4], logins[2]);
    // The kick went out with the management token, not a session.
    const QList<FakeRequest> kicks = fixture.requestsTo(kKick);
    ASSERT_EQ(kicks.size(), 1);
    EXPECT_TRUE(kicks[0].header("Authorization").startsWith("Bearer mgmt_"));

    // The stored values are looked at only after the next frames have run, not straight after the
    // submit.
    fixture.stack.nextFrames();
    EXPECT_EQ(fixture.stack.storage->getString(QStringLiteral("last_email")), QStringLiteral("nora@veskvpn.example"));
    EXPECT_FALSE(fixture.stack.storage->contains(QStringLiteral("invite.ip_match_code")));
    EXPECT_EQ(fixture.credentials->mostRecent(),
              (SavedCredentials{QStringLiteral("nora@veskvpn.example"), QStringLiteral("correct horse 7")}));
}

// Each case refuses the first dialog it meets. One login request is expected, since a refusal must
// end the chain without another.
TEST_F(LoginControllerTest, DeclinedStepsLeaveNobodySignedInAndNotBusy) {
    struct Case {
        const char* name;
        bool migrate;
        bool limit;
        QStringList shown;
        int logins;
    };
    const Case cases[] = {
        {"declined migration", true, false, {"migrate"}, 1},
        {"declined device limit", false, true, {"deviceLimit"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString email = QStringLiteral("%1@veskvpn.example").arg(QString::fromLatin1(c.name).remove(u' '));
        FakeAccounts::Account& account = fixture.accounts().addAccount(email, QStringLiteral("correct horse 7"));
        account.migrateRequired = c.migrate;
        if (c.limit) {
            account.deviceLimit = 1;
            account.devices = {otherDevice("ipad-0002")};
        }
        // Assigned in place, because the presenters point at this very member. It also empties the
        // list of dialogs left by the case before.
        dialogs = ScriptedDialogs{};
        // Both answers are set to refuse, and the account's settings decide which dialog is
        // reached.
        dialogs.consent = false;
        dialogs.removeDevice = false;
        // Drops the requests of the previous case, so the count below belongs to this one alone.
        fixture.stack.envelope.service.clearRequests();
        fixture.open();
        fillLogin(email, QStringLiteral("correct horse 7"));
        fixture.drive(controller().submit());
        EXPECT_EQ(dialogs.shown, c.shown);
        EXPECT_EQ(fixture.requestsTo(kLoginRoute).size(), c.logins);
        EXPECT_FALSE(signedIn());
        EXPECT_FALSE(controller().busy());
        EXPECT_TRUE(navigations().isEmpty());
        EXPECT_TRUE(fixture.accounts().kickedDevices().isEmpty());
    }
}

TEST_F(LoginControllerTest, SubmitWhileBusyStartsNothing) {
    fixture.accounts().addAccount(QStringLiteral("nora@veskvpn.example"), QStringLiteral("correct horse 7"));
    fixture.open();
    fillLogin(QStringLiteral("nora@veskvpn.example"), QStringLiteral("correct horse 7"));
    // The probe starts the task without waiting for its end, so the controller is already busy
    // while the login is still open.
    TaskProbe<void> first(controller().submit());
    ASSERT_TRUE(controller().busy());
    // Enter in the password field while the login runs.
    TaskProbe<void> second(controller().submit());
    // The second submit has to finish at once. If it waited or sent something, it would not be
    // done before the events are pumped.
    EXPECT_TRUE(second.isDone());
    fixture.stack.envelope.pumpUntil([&first] { return first.isDone(); });
    ASSERT_TRUE(first.isDone());
    // Counted after the first login has finished, so a late second request would be seen as well.
    EXPECT_EQ(fixture.requestsTo(kLoginRoute).size(), 1);
    EXPECT_EQ(navigations(), QStringList{"replaceAll /shell"});
}

TEST_F(LoginControllerTest, FailedLoginShowsTheServiceMessageAndKeepsTheInput) {
    fixture.accounts().addAccount(QStringLiteral("nora@veskvpn.example"), QStringLiteral("correct horse 7"));
    fixture.open();
    fillLogin(QStringLiteral("nora@veskvpn.example"), QStringLiteral("wrong horse 7"));
    fixture.drive(controller().submit());
    // The text is the one the service sent, not one of the app's own.
    EXPECT_EQ(fixture.toasts.texts(AppToastType::error), QStringList{"the e-mail or the password is wrong"});
    EXPECT_EQ(controller().passwordText(), QStringLiteral("wrong horse 7"));
    EXPECT_FALSE(controller().busy());
    EXPECT_FALSE(signedIn());

    // Field errors stand under the fields; nothing is sent.
    fixture.stack.envelope.service.clearRequests();
    fillLogin(QStringLiteral("nora"), QStringLiteral("short"));
    fixture.drive(controller().submit());
    // Both fields are checked in one go: the bad address does not hide the short password.
    EXPECT_EQ(controller().emailError(), text("validator.email.invalid"));
    EXPECT_EQ(controller().passwordError(), text("validator.password.tooShort", {{"min", "8"}}));
    EXPECT_TRUE(fixture.requestsTo(kLoginRoute).isEmpty());
}

// Fake time drives the countdown, so the full minute passes without waiting.
TEST_F(LoginControllerTest, SendCodeCountsDownFromSixtyOnTheTimerService) {
    fixture.open();
    controller().setMode(AuthMode::register_);
    // The leading blank must be gone from the request body below.
    controller().setEmailText(QStringLiteral(" new@veskvpn.example"));
    fixture.drive(controller().sendCode());

    EXPECT_EQ(fixture.toasts.texts(AppToastType::success), QStringList{text("auth.codeSent")});
    EXPECT_FALSE(controller().codeSending());
    // The count starts at 60 when the service has confirmed the code.
    EXPECT_EQ(controller().codeCountdown(), 60);
    const QList<FakeJson> bodies = fixture.bodiesTo(kSendCodeRoute);
    ASSERT_EQ(bodies.size(), 1);
    // Registration asks for a code that is not a reset code, hence isforget is false here and true
    // at the end of the test.
    EXPECT_EQ(bodies[0], (FakeJson{{"email", "new@veskvpn.example"}, {"isforget", false}}));

    FakeTime& time = *fixture.stack.envelope.time;
    time.advance(1s);
    EXPECT_EQ(controller().codeCountdown(), 59);
    // It keeps running across mode switches.
    controller().setMode(AuthMode::forget);
    // One second has passed already, so 58 more leave 60 - 59 = 1.
    time.advance(58s);
    EXPECT_EQ(controller().codeCountdown(), 1);
    time.advance(1s);
    EXPECT_EQ(controller().codeCountdown(), 0);
    // Time going on after the end must not take the count below 0.
    time.advance(5s);
    EXPECT_EQ(controller().codeCountdown(), 0);

    // In reset mode the request asks for a reset code.
    controller().setEmailText(QStringLiteral("new@veskvpn.example"));
    fixture.accounts().addAccount(QStringLiteral("new@veskvpn.example"), QStringLiteral("correct horse 7"));
    fixture.drive(controller().sendCode());
    EXPECT_EQ(fixture.bodiesTo(kSendCodeRoute).last()["isforget"], true);
}

TEST_F(LoginControllerTest, CodeRequestOrResetNotConfirmedShowsTheGenericErrorAndStays) {
    fixture.accounts().addAccount(QStringLiteral("nora@veskvpn.example"), QStringLiteral("correct horse 7"));
    fixture.open();
    controller().setMode(AuthMode::forget);
    controller().setEmailText(QStringLiteral("nora@veskvpn.example"));
    FakeService& service = fixture.stack.envelope.service;
    // The request succeeds but its data is false, which must not be taken as a confirmation. The
    // last argument limits this answer to one request.
    service.setAnswer(QString::fromLatin1(kSendCodeRoute), FakeAnswer::ok(false), 1);
    fixture.drive(controller().sendCode());
    EXPECT_EQ(fixture.toasts.texts(AppToastType::error), QStringList{text("error.generic")});
    EXPECT_TRUE(fixture.toasts.texts(AppToastType::success).isEmpty());
    // Without a confirmed code no countdown runs, so the user is not made to wait before trying
    // again.
    EXPECT_EQ(controller().codeCountdown(), 0);
    EXPECT_FALSE(controller().codeSending());

    controller().setPasswordText(QStringLiteral("brand new pass"));
    controller().setConfirmation(QStringLiteral("brand new pass"));
    controller().setEmailCode(QStringLiteral("123456"));
    // The text "true" instead of the boolean. Only a real true confirms a reset.
    service.setAnswer(QString::fromLatin1(kForgetRoute), FakeAnswer::ok("true"), 1);
    fixture.drive(controller().submit());
    // The toasts add up over the test: one from the code request and one from the reset.
    EXPECT_EQ(fixture.toasts.texts(AppToastType::error).size(), 2);
    EXPECT_EQ(fixture.toasts.texts(AppToastType::error).last(), text("error.generic"));
    // The form stays in reset mode with the typed password, so the user can submit again.
    EXPECT_EQ(controller().mode(), AuthMode::forget);
    EXPECT_EQ(controller().passwordText(), QStringLiteral("brand new pass"));
}

TEST_F(LoginControllerTest, ResetWithTheCodeReturnsToSignInWithTheSavedCredentials) {
    fixture.accounts().addAccount(QStringLiteral("nora@veskvpn.example"), QStringLiteral("correct horse 7"));
    // A saved pair of another account, which shows below what the sign-in form is refilled from.
    fixture.drive(
        fixture.credentials->remember(QStringLiteral("saved@veskvpn.example"), QStringLiteral("saved pass 1")));
    fixture.open();
    EXPECT_EQ(controller().emailText(), QStringLiteral("saved@veskvpn.example"));
    controller().setMode(AuthMode::forget);
    // Saved credentials belong to the sign-in form only, so switching to reset starts with empty
    // fields.
    EXPECT_TRUE(controller().emailText().isEmpty());
    EXPECT_TRUE(controller().passwordText().isEmpty());
    controller().setEmailText(QStringLiteral("nora@veskvpn.example"));
    fixture.drive(controller().sendCode());
    controller().setPasswordText(QStringLiteral("brand new pass"));
    controller().setConfirmation(QStringLiteral("brand new pass"));

    // No code yet: the error stands under the code field and nothing is sent.
    fixture.drive(controller().submit());
    EXPECT_EQ(controller().codeError(), text("auth.emailCodeRequired"));
    EXPECT_TRUE(fixture.requestsTo(kForgetRoute).isEmpty());

    // The code is read from the fake service, as a person would read it from the mail. It exists
    // only because sendCode() ran before.
    controller().setEmailCode(*fixture.accounts().emailCode(QStringLiteral("nora@veskvpn.example")));
    fixture.drive(controller().submit());
    EXPECT_EQ(fixture.toasts.texts(AppToastType::success).last(), text("auth.resetDone"));
    EXPECT_EQ(controller().mode(), AuthMode::login);
    // The form goes back to the saved pair and not to the address just reset, because nora has no
    // saved pair here.
    EXPECT_EQ(controller().emailText(), QStringLiteral("saved@veskvpn.example"));
    EXPECT_EQ(controller().passwordText(), QStringLiteral("saved pass 1"));
    // Asks the service itself, since the success message alone would not prove that the password
    // was changed.
    EXPECT_EQ(fixture.accounts().account(QStringLiteral("nora@veskvpn.example"))->password,
              QStringLiteral("brand new pass"));
}

// A reset of a saved account: the sign-in form it returns to holds the new
// password, so the next sign-in goes through; other saved pairs stay.
TEST_F(LoginControllerTest, AResetGivesTheSavedPairOfThatAccountTheNewPassword) {
    const QString nora = QStringLiteral("nora@veskvpn.example");
    const QString ida = QStringLiteral("ida@veskvpn.example");
    fixture.accounts().addAccount(nora, QStringLiteral("correct horse 7"));
    // Saved in this order, nora is the most recent and comes first: the list is nora, ida. The
    // form offers the first pair.
    fixture.drive(rememberCredentials(*fixture.credentials, ida, QStringLiteral("ida pass 1")));
    fixture.drive(rememberCredentials(*fixture.credentials, nora, QStringLiteral("correct horse 7")));
    fixture.open();
    controller().setMode(AuthMode::forget);
    // With a trailing blank, so the saved pair is found only if the address is trimmed before the
    // comparison.
    controller().setEmailText(nora + u' ');
    fixture.drive(controller().sendCode());
    ASSERT_TRUE(fixture.accounts().emailCode(nora));
    controller().setEmailCode(*fixture.accounts().emailCode(nora));
    controller().setPasswordText(QStringLiteral("brand new pass"));
    controller().setConfirmation(QStringLiteral("brand new pass"));
    fixture.drive(controller().submit());
    ASSERT_EQ(controller().mode(), AuthMode::login);
    EXPECT_EQ(fixture.toasts.texts(AppToastType::success).last(), text("auth.resetDone"));
    EXPECT_EQ(controller().emailText(), nora);
    EXPECT_EQ(controller().passwordText(), QStringLiteral("brand new pass"));

    // A second store over the same storage reads what was really written, not what the first one
    // holds in memory.
    CredentialsStore reloaded(*fixture.stack.envelope.secureStore, *fixture.stack.storage);
    fixture.drive(reloaded.load());
    EXPECT_EQ(reloaded.credentials(),
              (QList<SavedCredentials>{{nora, QStringLiteral("brand new pass")}, {ida, QStringLiteral("ida pass 1")}}));
    // Nothing is typed before this submit, so it succeeds only if the refilled form holds the new
    // password.
    fixture.drive(controller().submit());
    EXPECT_TRUE(signedIn()) << fixture.toasts.texts(AppToastType::error).join(", ").toStdString();
}

// The service refusing a saved password (changed on another device) drops
// that pair, so the form stops offering it; what else fails keeps it.
TEST_F(LoginControllerTest, ASignInRefusedForASavedPasswordForgetsThatPair) {
    const QString nora = QStringLiteral("nora@veskvpn.example");
    const QString ida = QStringLiteral("ida@veskvpn.example");
    fixture.accounts().addAccount(nora, QStringLiteral("correct horse 7"));
    fixture.drive(rememberCredentials(*fixture.credentials, ida, QStringLiteral("ida pass 1")));
    // Saved with a password the service does not accept, as if it had been changed elsewhere.
    fixture.drive(rememberCredentials(*fixture.credentials, nora, QStringLiteral("stale horse 7")));
    // Kept as a copy, to show after each harmless failure that neither pair was touched.
    const QList<SavedCredentials> both = fixture.credentials->credentials();
    fixture.open();
    ASSERT_EQ(controller().passwordText(), QStringLiteral("stale horse 7"));

    // Failures that say nothing about the password: a server fault, an answer cut off,
    // and a password typed in place of the saved one.
    FakeService& service = fixture.stack.envelope.service;
    service.setAnswer(QString::fromLatin1(kLoginRoute), FakeAnswer::error(500, "APP_INTERNAL", "try later"), 1);
    fixture.drive(controller().submit());
    FakeAnswer cut = FakeAnswer::ok(FakeJson::object());
    // The answer breaks off midway, so the client cannot know what the service decided about the
    // password.
    cut.cutOffHalfWay = true;
    service.setAnswer(QString::fromLatin1(kLoginRoute), cut, 1);
    fixture.drive(controller().submit());
    EXPECT_EQ(fixture.toasts.texts(AppToastType::error).size(), 2);
    EXPECT_EQ(fixture.credentials->credentials(), both);
    // The service refuses this one with the same message as a stale password. The saved pair stays
    // because the refused text is not the saved text.
    controller().setPasswordText(QStringLiteral("typo horse 7"));
    fixture.drive(controller().submit());
    EXPECT_EQ(fixture.toasts.texts(AppToastType::error).last(), QStringLiteral("the e-mail or the password is wrong"));
    EXPECT_EQ(fixture.credentials->credentials(), both);

    EXPECT_EQ(controller().passwordText(), QStringLiteral("typo horse 7")) << "typed text stays";

    // The next visit offers the saved pair again; the service refuses it.
    fixture.open();
    ASSERT_EQ(controller().passwordText(), QStringLiteral("stale horse 7"));
    fixture.drive(controller().submit());
    // The fourth error after the server fault, the answer cut off and the typed password.
    EXPECT_EQ(fixture.toasts.texts(AppToastType::error).size(), 4);
    EXPECT_FALSE(signedIn());
    EXPECT_EQ(controller().emailText(), nora);
    // Only the password is emptied; the address stays, so the user has just the new password to
    // type.
    EXPECT_TRUE(controller().passwordText().isEmpty()) << "the refused password is not offered again";
    CredentialsStore reloaded(*fixture.stack.envelope.secureStore, *fixture.stack.storage);
    fixture.drive(reloaded.load());
    // Just the refused pair is gone from storage, while that of the other account is left alone.
    EXPECT_EQ(reloaded.credentials(), (QList<SavedCredentials>{{ida, QStringLiteral("ida pass 1")}}));
}

TEST_F(LoginControllerTest, ModeSwitchesEmptyAndRefillTheForm) {
    // Only the last address is stored and no credentials, so the form opens with an address and an
    // empty password.
    fixture.drive(fixture.stack.storage->write(QStringLiteral("last_email"), WireJson("last@veskvpn.example")));
    fixture.open();
    EXPECT_EQ(controller().emailText(), QStringLiteral("last@veskvpn.example"));
    EXPECT_TRUE(controller().passwordText().isEmpty());
    controller().setPasswordText(QStringLiteral("typed pass 1"));
    fixture.drive(controller().submit());  // an error to clear
    // Too short on purpose: it puts an error under the password field that the mode switch must
    // clear.
    controller().setPasswordText(QStringLiteral("x"));
    fixture.drive(controller().submit());
    ASSERT_TRUE(controller().passwordError());
    controller().togglePasswordVisible();

    controller().setMode(AuthMode::register_);
    EXPECT_TRUE(controller().emailText().isEmpty());
    EXPECT_TRUE(controller().passwordText().isEmpty());
    EXPECT_FALSE(controller().passwordError());
    // Whether the password is visible is a setting of the view and not part of the input, so it
    // outlives the switch.
    EXPECT_TRUE(controller().passwordVisible());
    controller().setConfirmation(QStringLiteral("abc"));
    controller().setMode(AuthMode::quickRegister);
    EXPECT_TRUE(controller().confirmation().isEmpty());
    controller().setMode(AuthMode::login);
    // Back in sign-in mode the address is filled in again from storage, though two switches have
    // emptied the form since.
    EXPECT_EQ(controller().emailText(), QStringLiteral("last@veskvpn.example"));
}

TEST_F(LoginControllerTest, RegistrationChecksTheCodeAndInviteBeforeSending) {
    // The site's settings decide which fields registration needs, so they are set before the form
    // opens.
    fixture.siteConfig([](FakeJson& site) {
        site["is_email_verify"] = 1;
        site["is_invite_force"] = 1;
    });
    fixture.open();
    controller().setMode(AuthMode::register_);
    controller().setEmailText(QStringLiteral("new@veskvpn.example"));
    controller().setPasswordText(QStringLiteral("correct horse 7"));
    // Each submit below stops at the first unmet check, in this order: matching passwords, e-mail
    // code, invite code present, invite code well formed. Every step mends one field to reach the
    // next check.
    controller().setConfirmation(QStringLiteral("correct horse 8"));
    fixture.drive(controller().submit());
    EXPECT_EQ(controller().confirmationError(), text("auth.passwordMismatch"));

    controller().setConfirmation(QStringLiteral("correct horse 7"));
    fixture.drive(controller().submit());
    EXPECT_EQ(controller().codeError(), text("auth.emailCodeRequired"));
    controller().setEmailCode(QStringLiteral("123456"));
    fixture.drive(controller().submit());
    EXPECT_EQ(controller().inviteError(), text("auth.inviteCodeRequired"));
    controller().setInviteCode(QStringLiteral("NOT-VALID"));
    fixture.drive(controller().submit());
    EXPECT_EQ(controller().inviteError(), text("validator.code.invalid"));
    // Covers all four submits: not one of them may have reached the service.
    EXPECT_TRUE(fixture.requestsTo(kRegisterRoute).isEmpty());
}

TEST_F(LoginControllerTest, RegistrationSignsInSavesAndOpensTheShell) {
    fixture.siteConfig([](FakeJson& site) {
        site["is_email_verify"] = 0;
        site["is_invite_force"] = 0;
    });
    ScriptedDeepLinks links;
    // The registry wants a shared pointer, but the object lives on this test's stack. The empty
    // deleter keeps the pointer from destroying it.
    ServiceRegistry::instance().put<DeepLinkServiceInterface>(
        std::shared_ptr<DeepLinkServiceInterface>(&links, [](DeepLinkServiceInterface*) {}));
    fixture.drive(fixture.stack.storage->write(QStringLiteral("invite.ip_match_code"), WireJson("MATCH1")));
    fixture.open();
    controller().setMode(AuthMode::register_);
    // The stored matched code fills the invite field, as no deep link has left one.
    EXPECT_EQ(controller().inviteCode(), QStringLiteral("MATCH1"));
    controller().setEmailText(QStringLiteral("new@veskvpn.example"));
    controller().setPasswordText(QStringLiteral("correct horse 7"));
    controller().setConfirmation(QStringLiteral("correct horse 7"));
    fixture.drive(controller().submit());

    const QList<FakeJson> bodies = fixture.bodiesTo(kRegisterRoute);
    ASSERT_EQ(bodies.size(), 1);
    // The body is compared whole: the address, the password and the invite code, with no
    // confirmation and no e-mail code, as the site asks for none.
    EXPECT_EQ(bodies[0],
              (FakeJson{{"email", "new@veskvpn.example"}, {"password", "correct horse 7"}, {"invite_code", "MATCH1"}}));
    EXPECT_TRUE(signedIn());
    EXPECT_EQ(navigations(), QStringList{"replaceAll /shell"});
    // The invite code has been used, so the deep link service is told once to forget its own.
    EXPECT_EQ(links.forgets, 1);
    EXPECT_EQ(fixture.credentials->mostRecent()->email, QStringLiteral("new@veskvpn.example"));
    EXPECT_FALSE(fixture.stack.storage->contains(QStringLiteral("invite.ip_match_code")));
    // The controller goes first and the registry entry next, both while links still exists. The
    // pointer with the empty deleter would not keep it alive.
    fixture.controller.reset();
    ServiceRegistry::instance().remove<DeepLinkServiceInterface>();
}

TEST_F(LoginControllerTest, QuickRegistrationShowsTheGeneratedCredentialsBeforeTheShell) {
    fixture.open();
    controller().setMode(AuthMode::quickRegister);
    // The blank and the hyphen would fail the invite validator. Quick registration sends the text
    // as typed and leaves the decision to the service.
    controller().setInviteCode(QStringLiteral("any-thing goes"));
    fixture.drive(controller().submit());
    ASSERT_TRUE(dialogs.quickResult);
    EXPECT_TRUE(dialogs.quickResult->first.startsWith(QStringLiteral("guest")));
    EXPECT_EQ(fixture.bodiesTo(AuthApi::kAnonymousPath).front(), (FakeJson{{"invite_code", "any-thing goes"}}));
    // The pair shown to the user must be the pair saved, since the generated password is known
    // from nowhere else.
    EXPECT_EQ(fixture.credentials->mostRecent(),
              (SavedCredentials{dialogs.quickResult->first, dialogs.quickResult->second}));
    EXPECT_EQ(navigations(), QStringList{"replaceAll /shell"});
}

TEST_F(LoginControllerTest, DeepLinkInviteCodesFillTheFieldUnlessTheUserTypedOne) {
    ScriptedDeepLinks links;
    links.stored = QStringLiteral("DEEP1");
    ServiceRegistry::instance().put<DeepLinkServiceInterface>(
        std::shared_ptr<DeepLinkServiceInterface>(&links, [](DeepLinkServiceInterface*) {}));
    fixture.drive(fixture.stack.storage->write(QStringLiteral("invite.ip_match_code"), WireJson("MATCH1")));
    fixture.open();
    // Both sources hold a code here, and the one from the deep link wins over the matched one.
    EXPECT_EQ(controller().inviteCode(), QStringLiteral("DEEP1"));
    // A link that arrives while the form is open replaces a code that was filled in automatically.
    links.arrive(QStringLiteral("DEEP2"));
    EXPECT_EQ(controller().inviteText(), QStringLiteral("DEEP2"));
    // From here on the field belongs to the user, and the next link must leave it alone.
    controller().setInviteCode(QStringLiteral("MINE"));
    links.arrive(QStringLiteral("DEEP3"));
    EXPECT_EQ(controller().inviteCode(), QStringLiteral("MINE"));
    // Closed before it is destroyed, then taken out of the registry, all while links is still
    // there.
    controller().onClose();
    fixture.controller.reset();
    ServiceRegistry::instance().remove<DeepLinkServiceInterface>();
}

}  // namespace
