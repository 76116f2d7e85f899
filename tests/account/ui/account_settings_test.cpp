/*
 * Drives the password, profile and two-factor screens by clicks and keys, then checks three sides
 * of each result: what the page shows, what the fake service received, and what its account record
 * holds. Changes made straight to that record reach a page only after the user is refreshed.
 * Unless a test sets a canned answer for a path, the fake service answers from its own accounts.
 * The last parts photograph each view in several screen variants and check the fake's own code
 * generator, on which the two-factor tests rest.
 */
#include "account/auth_exceptions.h"
#include "account/credentials_store.h"
#include "account/login_controller.h"
#include "account/ui/change_password_page.h"
#include "account/ui/password_field.h"
#include "account/ui/profile_edit_page.h"
#include "account/ui/totp_disable_dialog.h"
#include "account/ui/totp_page.h"
#include "account/ui/totp_page_view.h"
#include "account_screen_fixture.h"
#include "api/config_api.h"
#include "api/site_config_service.h"
#include "connection/ui/settings_rows.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/app_toast_card.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/qr_code_view.h"
#include "fake_totp.h"
#include "support/in_view.h"
#include "support/screen_variants.h"
#include "support/screenshot.h"

#include <qrencode.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {
const QString kEmail = QStringLiteral("nora@veskvpn.example");
const QString kPassword = QStringLiteral("correct horse 7");
constexpr char kChangePath[] = "/api/v1/app/user/changePassword";
constexpr char kUpdatePath[] = "/api/v1/app/user/update";
constexpr char kResetPath[] = "/api/v1/app/user/resetSubscribeToken";
constexpr char kDeletePath[] = "/api/v1/app/user/deleteAccount";
constexpr char kSetupPath[] = "/api/v1/app/user/totp/setup";
constexpr char kConfirmPath[] = "/api/v1/app/user/totp/confirm";
constexpr char kDisablePath[] = "/api/v1/app/user/totp/disable";

// Holds an answer back in real time, so a test can act while the request is still under way.
FakeAnswer delayed(FakeAnswer answer, std::chrono::milliseconds by) {
    answer.delay = by;
    return answer;
}

// Types into a field's editor as a person would, so the formatters run.
void typeInto(AppTextField* field, const QString& text) {
    // ASSERT leaves only this helper when it fails; the calling test goes on.
    auto* line = qobject_cast<QLineEdit*>(field->editor());
    ASSERT_TRUE(line);
    line->setFocus();
    // Typing continues after the text already there: "67" typed into a field holding "12345" goes
    // to its end instead of replacing it.
    line->end(false);
    typeText(line, text);
}

void pressEnter(AppTextField* field) {
    pressKey(field->editor(), Qt::Key_Return);
}

// The account settings screens over the fake service, signed in as Nora;
// the user repository and API are registered as start-up registers them.
class AccountSettingsTest : public AccountScreenTest {
protected:
    void SetUp() override {
        AccountScreenTest::SetUp();
        stack.signIn(kEmail, kPassword);
        // The service has to share the fake clock, since the tests compute their two-factor codes
        // from the same time().
        accounts().setClock([this] { return time().epochSeconds(); });
        // The stack owns the repository and the API, so these shared pointers have deleters that
        // do nothing. The entries must leave the registry before the stack goes, which TearDown
        // sees to.
        ServiceRegistry::instance().put<UserRepository>(
            std::shared_ptr<UserRepository>(&stack.userRepository, [](auto*) {}));
        ServiceRegistry::instance().put<UserApi>(std::shared_ptr<UserApi>(&stack.userApi, [](auto*) {}));
        // Loads Nora's record, so that pages opened by a test start with it.
        stack.drive(stack.user->refresh(true));
    }

    // The window goes first because a two-factor view in it is built on `totp`. The base class
    // then finds the window already gone, and its own reset does nothing.
    void TearDown() override {
        window.reset();
        totp.reset();
        ServiceRegistry::instance().remove<UserApi>();
        ServiceRegistry::instance().remove<UserRepository>();
        AccountScreenTest::TearDown();
    }

    FakeAccounts& accounts() { return stack.envelope.service.accounts(); }
    // Gives the live record, so writing to it changes what the service answers next. After a
    // deletion account() gives null and this must not be called.
    FakeAccounts::Account& nora() { return *accounts().account(kEmail); }
    QList<FakeRequest> sent(const char* path) const { return stack.envelope.requestsTo(path); }
    FakeJson lastBody(const char* path) const {
        const QList<FakeRequest> requests = sent(path);
        // With no request the result is an empty JSON value, so a comparison fails plainly instead
        // of reading the back of an empty list.
        return requests.isEmpty() ? FakeJson() : requests.back().opened;
    }
    // Asks for both effects, the ended session and the navigation, because either could be seen
    // without the other.
    bool signedOutToLogin() {
        return !stack.session->isSignedIn() && stack.navigator.calls.contains("replaceAll /login");
    }

    ChangePasswordPage* openPasswordPage() { return place(new ChangePasswordPage(stack.userRepository)); }
    ProfileEditPage* openEditPage() { return place(new ProfileEditPage(stack.userRepository, *stack.user)); }
    TotpPageView* openTotpPage() {
        // Replaces the model of an earlier call, so a view made on the old one has to be deleted
        // before this is called again.
        totp = std::make_unique<TotpPage>(stack.userApi, *stack.user);
        return place(new TotpPageView(*totp));
    }

    std::unique_ptr<TotpPage> totp;
};

// --- change password ----------------------------------------------------------------

TEST_F(AccountSettingsTest, PasswordInputsAreCheckedAsTypedBeforeAnythingIsSent) {
    using Field = ChangePasswordPage::Field;
    const QString required = accountText("validator.required", {{"field", accountText("validator.field")}});
    const QString tooLong = accountText("validator.password.tooLong", {{"max", "128"}});
    const QString tooShort = accountText("validator.password.tooShort", {{"min", "8"}});
    struct Case {
        const char* name;
        QString oldPassword, newPassword, confirmation;
        QString oldError, newError, confirmationError;
    };
    // The lengths sit just outside the limits: 129 characters against a maximum of 128, seven
    // against a minimum of 8. Three spaces count as an empty old password. In the third row the
    // confirmation differs too, yet only the new password's error is expected. A mismatch and an
    // unchanged password are both reported at the confirmation.
    const Case cases[] = {
        {"blank old", "   ", "new secret 1", "new secret 1", required, "", ""},
        {"129-character old", QString(129, u'a'), "new secret 1", "new secret 1", tooLong, "", ""},
        {"short new hides the confirmation's error", "old secret", "1234567", "different", "", tooShort, ""},
        {"empty confirmation", "old secret", "new secret 1", "", "", "", accountText("validator.password.required")},
        {"mismatch", "old secret", "new secret 1", "new secret 2", "", "", accountText("password.mismatch")},
        {"same as old", "same secret", "same secret", "same secret", "", "", accountText("password.sameAsOld")},
    };
    // One page serves every row, so each row also shows that the errors of the row before were
    // cleared.
    ChangePasswordPage* page = openPasswordPage();
    for (const Case& c : cases) {
        page->field(Field::oldPassword)->setText(c.oldPassword);
        page->field(Field::newPassword)->setText(c.newPassword);
        page->field(Field::confirmation)->setText(c.confirmation);
        click(page->submitButton());
        settle();
        // value_or turns a missing error into "", which is how the table writes "no error".
        EXPECT_EQ(page->field(Field::oldPassword)->errorText().value_or(""), c.oldError) << c.name;
        EXPECT_EQ(page->field(Field::newPassword)->errorText().value_or(""), c.newError) << c.name;
        EXPECT_EQ(page->field(Field::confirmation)->errorText().value_or(""), c.confirmationError) << c.name;
    }
    // Looks back over all the rows at once: none of them may have sent a request.
    EXPECT_TRUE(sent(kChangePath).isEmpty());
    EXPECT_FALSE(page->isSubmitting());
}

TEST_F(AccountSettingsTest, AChangeSendsThePasswordsWithTheirBlanksThenSignsOut) {
    using Field = ChangePasswordPage::Field;
    // Exactly the longest length allowed; the table above refuses one character more.
    const QString oldPassword = QString(128, u'x');
    // Written straight into the record after sign-in, so the session opened with the earlier
    // password goes on.
    nora().password = oldPassword;
    ChangePasswordPage* page = openPasswordPage();
    // The 800 ms keep the change under way long enough for a second submit. The closing 1 uses
    // this answer for one request only.
    stack.envelope.service.setAnswer(kChangePath, delayed(FakeAnswer::ok(true), 800ms), 1);
    page->field(Field::oldPassword)->setText(oldPassword);
    page->field(Field::newPassword)->setText(QStringLiteral("  new secret  "));
    page->field(Field::confirmation)->setText(QStringLiteral("  new secret  "));
    // The keyboard's submit of the first two fields does nothing.
    pressEnter(page->field(Field::oldPassword));
    pressEnter(page->field(Field::newPassword));
    settle();
    EXPECT_FALSE(page->isSubmitting());
    // Enter in the last field submits, and the page is busy at once, before any event is pumped.
    // The click that follows must therefore be dropped.
    pressEnter(page->field(Field::confirmation));
    EXPECT_TRUE(page->isSubmitting());
    click(page->submitButton());
    ASSERT_TRUE(until([&] { return !toasts.texts(AppToastType::success).isEmpty(); }));
    EXPECT_EQ(sent(kChangePath).size(), 1) << "a second tap starts nothing";
    // The blanks at both ends of the new password must arrive untrimmed, since they are part of
    // it.
    EXPECT_EQ(lastBody(kChangePath),
              (FakeJson{{"old_password", oldPassword.toStdString()}, {"new_password", "  new secret  "}}));
    EXPECT_EQ(toasts.texts(AppToastType::success), QStringList{accountText("password.success")});
    // until moves only 50 ms of fake time in the round that sees the toast, so this check falls
    // inside the pause before the logout.
    EXPECT_TRUE(stack.session->isSignedIn()) << "the logout waits 600 ms";
    ASSERT_TRUE(until([&] { return signedOutToLogin(); })) << stack.navigator.calls.join(", ").toStdString();
}

// The sign-in page after "password changed, please sign in again" offers
// the saved pair of the account: it holds the new password, so the next
// sign-in goes through. Other accounts' pairs are left as they were.
TEST_F(AccountSettingsTest, AfterAChangeTheSignInFormOffersTheNewPassword) {
    using Field = ChangePasswordPage::Field;
    const QString otherEmail = QStringLiteral("ida@veskvpn.example");
    const QString newPassword = QStringLiteral("new secret 1");
    auto credentials = std::make_shared<CredentialsStore>(*stack.envelope.secureStore, *stack.storage);
    // The page is given only the repository, so the registry is where the saved pairs are offered
    // to it.
    ServiceRegistry::instance().put<CredentialsStore>(credentials);
    stack.drive(rememberCredentials(*credentials, otherEmail, QStringLiteral("other secret 1")));
    // Nora's pair is saved after Ida's, and the checks at the end expect it first in the list.
    stack.drive(rememberCredentials(*credentials, kEmail, kPassword));

    ChangePasswordPage* page = openPasswordPage();
    page->field(Field::oldPassword)->setText(kPassword);
    page->field(Field::newPassword)->setText(newPassword);
    page->field(Field::confirmation)->setText(newPassword);
    click(page->submitButton());
    // No canned answer is set here, so the fake service really changes the password and the
    // sign-in below tests the new one.
    ASSERT_TRUE(until([&] { return signedOutToLogin(); })) << stack.navigator.calls.join(", ").toStdString();
    settle();

    // The sign-in form as its route makes it.
    ConfigApi configApi(*stack.envelope.api);
    SiteConfigService site(configApi, *stack.storage);
    LoginController login(*stack.storage, *stack.session, site, *credentials);
    // Fills the form from the saved pairs; the two checks below read what a person would find
    // there.
    login.onInit();
    EXPECT_EQ(login.emailText(), kEmail);
    EXPECT_EQ(login.passwordText(), newPassword);
    // Submits the form untouched, which works only if the pair offered matches the password the
    // service now holds.
    stack.drive(login.submit());
    EXPECT_TRUE(stack.session->isSignedIn()) << toasts.texts(AppToastType::error).join(", ").toStdString();

    // Kept so, for the next start too.
    CredentialsStore reloaded(*stack.envelope.secureStore, *stack.storage);
    // A second store over the same storage sees only what was written down, not what the first one
    // holds in memory.
    stack.drive(reloaded.load());
    EXPECT_EQ(reloaded.credentials().value(0), (SavedCredentials{kEmail, newPassword}));
    EXPECT_EQ(reloaded.credentials().value(1), (SavedCredentials{otherEmail, QStringLiteral("other secret 1")}));
    ServiceRegistry::instance().remove<CredentialsStore>();
}

TEST_F(AccountSettingsTest, ARefusedChangeShowsTheErrorAndKeepsTheInputs) {
    using Field = ChangePasswordPage::Field;
    ChangePasswordPage* page = openPasswordPage();
    // The fake service compares this with Nora's password itself, so the refusal is its own
    // answer.
    page->field(Field::oldPassword)->setText(QStringLiteral("not my password"));
    page->field(Field::newPassword)->setText(QStringLiteral("new secret 1"));
    page->field(Field::confirmation)->setText(QStringLiteral("new secret 1"));
    // Only one field is made visible, so the checks below can tell a kept state from one applied
    // to all the fields.
    page->toggleVisibility(Field::newPassword);
    click(page->submitButton());
    ASSERT_TRUE(until([&] { return !toasts.texts(AppToastType::error).isEmpty(); }));
    settle();
    EXPECT_FALSE(page->isSubmitting());
    EXPECT_EQ(page->field(Field::oldPassword)->text(), "not my password");
    EXPECT_TRUE(page->isTextVisible(Field::newPassword)) << "visibility survives a submit";
    EXPECT_FALSE(page->isTextVisible(Field::oldPassword));
    // The refusal must leave both the account and the session as they were, with no logout after
    // it.
    EXPECT_EQ(nora().password, kPassword);
    EXPECT_TRUE(stack.session->isSignedIn());
}

// --- profile options and account actions ---------------------------------------------

TEST_F(AccountSettingsTest, OptionRowsFollowTheRecordAndItsAccountKind) {
    // The record stores these options as numbers: 2 must show as off and 1 as on, so a plain
    // non-zero test would be wrong for the first.
    nora().remindExpire = 2;
    nora().remindTraffic = 1;
    // The page reads the loaded user, not the service's account, so the change above is invisible
    // until this refresh.
    stack.drive(stack.user->refresh(true));
    ProfileEditPage* page = openEditPage();
    EXPECT_EQ(page->shownOptions(), (QStringList{"autoRenewal", "remindExpire", "remindTraffic"}));
    EXPECT_FALSE(page->optionRow("remindExpire")->value()) << "only 1 counts as on";
    EXPECT_TRUE(page->optionRow("remindTraffic")->value());
    EXPECT_EQ(page->headerCard()->emailText(), kEmail);

    // An anonymous account keeps automatic renewal only; the open page has to drop both reminder
    // rows without being opened again.
    nora().anonymous = true;
    stack.drive(stack.user->refresh(true));
    settle();
    EXPECT_EQ(page->shownOptions(), QStringList{"autoRenewal"});

    // With no record loaded the page falls back to the full set of rows, all switched off, and a
    // dash in place of the address.
    stack.user->reset();
    settle();
    EXPECT_EQ(page->shownOptions(), (QStringList{"autoRenewal", "remindExpire", "remindTraffic"}));
    for (const QString& name : page->shownOptions()) EXPECT_FALSE(page->optionRow(name)->value()) << name.toStdString();
    EXPECT_EQ(page->headerCard()->emailText(), QStringLiteral("—"));
}

TEST_F(AccountSettingsTest, HeaderDatesLineShowsOnlyThePresentDates) {
    UserInfo info;
    // This moment is 12:25 UTC on 2025-03-07.
    info.lastLoginAt = 1741350309;
    const QString lastLogin = accountText("profile.edit.lastLoginAt") + ": 2025-03-07";
    EXPECT_EQ(ProfileHeaderCard::datesLine(info), lastLogin);
    // Exactly midnight UTC on 2024-02-01, so a date worked out in a zone behind UTC would read
    // 2024-01-31. The creation date comes first in the line although it is set second here, and
    // the separator appears only between two dates.
    info.createdAt = 1706745600;
    EXPECT_EQ(ProfileHeaderCard::datesLine(info),
              accountText("profile.edit.createdAt") + ": 2024-02-01  ·  " + lastLogin);
    info = UserInfo{};
    EXPECT_EQ(ProfileHeaderCard::datesLine(info), "");
    // A missing record and a record without dates both give an empty line.
    EXPECT_EQ(ProfileHeaderCard::datesLine(std::nullopt), "");
}

TEST_F(AccountSettingsTest, OneOptionSavesAtATimeWithOneMemberAndTheRecordDecidesTheSwitch) {
    // Starts the option as off, so the click below has to ask for the value 1.
    nora().remindExpire = 2;
    stack.drive(stack.user->refresh(true));
    ProfileEditPage* page = openEditPage();
    stack.envelope.service.clearRequests();
    // A canned success leaves Nora's record alone, which lets the test tell the answer's effect
    // from the record's.
    stack.envelope.service.setAnswer(kUpdatePath, delayed(FakeAnswer::ok(true), 800ms), 1);
    click(page->optionRow("remindExpire"));
    EXPECT_EQ(page->savingOption(), "remindExpire");
    EXPECT_FALSE(page->optionRow("remindExpire")->value()) << "the switch waits for the record";
    // Both clicks fall inside the running save, one on another option and one on the same. Neither
    // is queued: the count below stays at 1.
    click(page->optionRow("autoRenewal"));
    click(page->optionRow("remindExpire"));
    ASSERT_TRUE(until([&] { return !page->savingOption(); }));
    EXPECT_EQ(sent(kUpdatePath).size(), 1);
    // Only the changed option is sent; the other settings are not repeated in the body.
    EXPECT_EQ(lastBody(kUpdatePath), (FakeJson{{"remind_expire", 1}}));
    EXPECT_FALSE(page->optionRow("autoRenewal")->value()) << "the dropped toggle changed nothing";
    EXPECT_EQ(toasts.texts(AppToastType::success), QStringList{accountText("profile.edit.saved")});

    // Against the fake service's own state: switching automatic renewal on.
    click(page->optionRow("autoRenewal"));
    // Waits for the switch as well as for the end of the save, because the new value comes from
    // the record and not from the click.
    ASSERT_TRUE(until([&] { return !page->savingOption() && page->optionRow("autoRenewal")->value(); }));
    EXPECT_EQ(lastBody(kUpdatePath), (FakeJson{{"auto_renewal", 1}}));
    EXPECT_EQ(nora().autoRenewal, 1);

    // A failure keeps the record's value and clears the saving option.
    stack.envelope.service.setAnswer(kUpdatePath, FakeAnswer::error(500, "APP_INTERNAL", "try later"), 1);
    click(page->optionRow("remindTraffic"));
    ASSERT_TRUE(until([&] { return !page->savingOption(); }));
    // This test never set the traffic reminder, so it starts out on; a failed attempt to turn it
    // off must leave it on.
    EXPECT_TRUE(page->optionRow("remindTraffic")->value());
    EXPECT_EQ(toasts.texts(AppToastType::error).size(), 1);
}

TEST_F(AccountSettingsTest, TheTokenResetAsksFirstAndHoldsTheOtherActionWhileOpen) {
    ProfileEditPage* page = openEditPage();
    // A copy, since nora() gives the live record and the token in it is about to change.
    const QString before = nora().subscribeToken;
    click(page->actionsCard()->resetRow());
    ASSERT_TRUE(until([this] { return topPanel<ConfirmDialog>() != nullptr; }));
    EXPECT_TRUE(dialogTexts().contains(accountText("profile.reset_subscribe_token.confirm.title")));
    // Asks for the second action while the first still waits for its answer; the card must hold it
    // back instead of stacking a sheet over the dialog.
    click(page->actionsCard()->deleteRow());
    settle();
    EXPECT_EQ(topPanel<DeleteAccountSheet>(), nullptr) << "the delete row waits for the dialog";

    // Fails the first attempt only. The second confirm reaches the fake service's own handling,
    // which gives the account a new token.
    stack.envelope.service.setAnswer(kResetPath, FakeAnswer::error(500, "APP_INTERNAL", "try later"), 1);
    click(topPanel<ConfirmDialog>()->confirmButton());
    ASSERT_TRUE(until([&] { return !toasts.texts(AppToastType::error).isEmpty(); }));
    settle();
    EXPECT_NE(topPanel<ConfirmDialog>(), nullptr) << "a failed reset stays open for another try";
    // The failed attempt must not have touched the token.
    EXPECT_EQ(nora().subscribeToken, before);

    click(topPanel<ConfirmDialog>()->confirmButton());
    ASSERT_TRUE(until([&] { return !toasts.texts(AppToastType::success).isEmpty(); }));
    EXPECT_NE(nora().subscribeToken, before);
    EXPECT_EQ(toasts.texts(AppToastType::success), QStringList{accountText("profile.reset_subscribe_token.done")});
    // The card is free again only once the whole reset flow has ended, not already when the toast
    // appears.
    ASSERT_TRUE(until([&] { return !page->actionsCard()->isBusy(); }));
}

TEST_F(AccountSettingsTest, DeletionNeedsThePasswordAsTypedAndEndsTheSession) {
    ProfileEditPage* page = openEditPage();
    click(page->actionsCard()->deleteRow());
    ASSERT_TRUE(until([this] { return topPanel<DeleteAccountSheet>() != nullptr; }));
    DeleteAccountSheet* sheet = topPanel<DeleteAccountSheet>();
    // Submits with the field still empty: the error belongs under the field and no request may go
    // out.
    click(sheet->submitButton());
    settle();
    EXPECT_EQ(sheet->passwordField()->errorText(), accountText("profile.delete_account.password.required"));
    EXPECT_TRUE(sent(kDeletePath).isEmpty());

    // Blanks are part of the password: this one is wrong.
    sheet->passwordField()->setText(" " + kPassword);
    click(sheet->submitButton());
    ASSERT_TRUE(until([&] { return !toasts.texts(AppToastType::error).isEmpty(); }));
    settle();
    // The leading blank must reach the service. Trimming it would turn a wrong password into the
    // right one and delete the account.
    EXPECT_EQ(lastBody(kDeletePath), (FakeJson{{"password", " " + kPassword.toStdString()}}));
    // The same sheet as before, with its text kept, so the password can be corrected instead of
    // typed again.
    EXPECT_EQ(topPanel<DeleteAccountSheet>(), sheet);
    EXPECT_FALSE(sheet->isSubmitting());
    EXPECT_EQ(sheet->passwordField()->text(), " " + kPassword);

    sheet->passwordField()->setText(kPassword);
    click(sheet->submitButton());
    ASSERT_TRUE(until([&] { return !toasts.texts(AppToastType::success).isEmpty(); }));
    EXPECT_EQ(toasts.texts(AppToastType::success), QStringList{accountText("profile.delete_account.done")});
    // Looks the account up directly, since nora() would follow a null pointer here.
    EXPECT_EQ(accounts().account(kEmail), nullptr) << "the account is gone";
    // As with a password change, the session ends some time after the success toast, so this has
    // to be waited for.
    ASSERT_TRUE(until([&] { return signedOutToLogin(); })) << stack.navigator.calls.join(", ").toStdString();
}

// A deleted account's saved pair goes with it: the sign-in form that
// follows offers the other saved account, not a password for nobody.
TEST_F(AccountSettingsTest, AfterADeletionTheSignInFormNoLongerOffersTheDeletedAccount) {
    const QString otherEmail = QStringLiteral("ida@veskvpn.example");
    auto credentials = std::make_shared<CredentialsStore>(*stack.envelope.secureStore, *stack.storage);
    ServiceRegistry::instance().put<CredentialsStore>(credentials);
    stack.drive(rememberCredentials(*credentials, otherEmail, QStringLiteral("other secret 1")));
    // Saved last, Nora's pair is the one the form would offer if the deletion left it behind.
    stack.drive(rememberCredentials(*credentials, kEmail, kPassword));

    ProfileEditPage* page = openEditPage();
    click(page->actionsCard()->deleteRow());
    ASSERT_TRUE(until([this] { return topPanel<DeleteAccountSheet>() != nullptr; }));
    topPanel<DeleteAccountSheet>()->passwordField()->setText(kPassword);
    click(topPanel<DeleteAccountSheet>()->submitButton());
    ASSERT_TRUE(until([&] { return signedOutToLogin(); })) << stack.navigator.calls.join(", ").toStdString();
    settle();

    ConfigApi configApi(*stack.envelope.api);
    SiteConfigService site(configApi, *stack.storage);
    LoginController login(*stack.storage, *stack.session, site, *credentials);
    // The form reads the same store the deletion worked on, so it must now fall back to Ida's
    // address.
    login.onInit();
    EXPECT_EQ(login.emailText(), otherEmail);
    CredentialsStore reloaded(*stack.envelope.secureStore, *stack.storage);
    stack.drive(reloaded.load());
    // Compares the whole list, so a leftover entry for Nora at any position fails the test.
    EXPECT_EQ(reloaded.credentials(), (QList<SavedCredentials>{{otherEmail, QStringLiteral("other secret 1")}}));
    ServiceRegistry::instance().remove<CredentialsStore>();
}

TEST_F(AccountSettingsTest, TheDeletionSheetKeepsItsConfirmButtonInViewAndItsFieldInPlace) {
    // The longer-lived effect of this switch ends in TearDown, which restores the locale saved
    // before the test.
    AppTranslations::instance().setCurrentLocale(QStringLiteral("zh_CN"));
    for (const QSize size : {QSize(768, 720), QSize(576, 448)}) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        // Comes before the page is opened, because placing a page copies the window's size once.
        window->resize(size);
        ProfileEditPage* page = openEditPage();
        click(page->actionsCard()->deleteRow());
        ASSERT_TRUE(until([this] { return topPanel<DeleteAccountSheet>() != nullptr; }));
        settle();
        DeleteAccountSheet* sheet = topPanel<DeleteAccountSheet>();
        EXPECT_TRUE(isWhollyInView(sheet->submitButton(), window.get()))
            << "the confirm button at " << boxOf(sheet->submitButton(), window.get());
        // The empty password's error appears under the field: nothing moves.
        const QRect field(sheet->passwordField()->mapTo(window.get(), QPoint(0, 0)), sheet->passwordField()->size());
        // Position of the button before the error appears, in window coordinates, so a move of the
        // sheet itself would show too.
        const QPoint button = sheet->submitButton()->mapTo(window.get(), QPoint(0, 0));
        click(sheet->submitButton());
        settle();
        // Without an error on show the comparisons below would prove nothing.
        ASSERT_TRUE(sheet->passwordField()->errorText());
        // Only the corner is compared: the field's height may change with its error line, its
        // place may not.
        EXPECT_EQ(
            QRect(sheet->passwordField()->mapTo(window.get(), QPoint(0, 0)), sheet->passwordField()->size()).topLeft(),
            field.topLeft());
        EXPECT_EQ(sheet->submitButton()->mapTo(window.get(), QPoint(0, 0)), button);
        EXPECT_TRUE(isWhollyInView(sheet->submitButton(), window.get()));
        // The window has room for the whole body: its error line shows without scrolling.
        EXPECT_TRUE(isWhollyInView(sheet->passwordField(), window.get()))
            << "the field and its error line at " << boxOf(sheet->passwordField(), window.get());
        host->topModal()->close();
        // The page still has a flow waiting on the sheet; it has to end before the page is
        // deleted.
        ASSERT_TRUE(until([&] { return !page->actionsCard()->isBusy(); }));
        // The window owns the page and would keep it under the one opened for the next size.
        delete page;
        settle();
    }
}

TEST_F(AccountSettingsTest, ClosingTheDeletionSheetDuringTheRequestEndsThatFlow) {
    ProfileEditPage* page = openEditPage();
    click(page->actionsCard()->deleteRow());
    ASSERT_TRUE(until([this] { return topPanel<DeleteAccountSheet>() != nullptr; }));
    DeleteAccountSheet* sheet = topPanel<DeleteAccountSheet>();
    // Long enough in real time for the sheet to be closed before the answer comes.
    stack.envelope.service.setAnswer(kDeletePath, delayed(FakeAnswer::ok(true), 800ms), 1);
    sheet->passwordField()->setText(kPassword);
    click(sheet->submitButton());
    EXPECT_TRUE(sheet->isSubmitting());
    host->topModal()->close();
    // The first half proves that the request really went out; the second that closing the sheet
    // ends the flow without waiting for the answer.
    ASSERT_TRUE(until([&] { return sent(kDeletePath).size() == 1 && !page->actionsCard()->isBusy(); }));
    // The delayed answer arrives (real time), then the pause a logout would wait.
    stack.waitFor([] { return false; }, 1500ms);
    settle(1s);
    settle(1s);
    // The late success must do nothing at all: no toast, no logout and no navigation.
    EXPECT_TRUE(toasts.shown.isEmpty());
    EXPECT_TRUE(stack.session->isSignedIn());
    EXPECT_FALSE(stack.navigator.calls.contains("replaceAll /login"));
}

// --- two-factor ----------------------------------------------------------------------

TEST_F(AccountSettingsTest, TheSetupCodeFieldTakesSixDigitsAndChecksTheirCount) {
    TotpPageView* view = openTotpPage();
    // The intro is the view of an account without two-factor sign-in.
    ASSERT_TRUE(view->introView());
    click(view->introView()->enableButton());
    ASSERT_TRUE(until([&] { return view->setupView() != nullptr; }));
    TotpSetupView* setup = view->setupView();
    // Until it is confirmed the service holds the secret as pending, apart from the active one, so
    // leaving the setup changes nothing for sign-in.
    EXPECT_EQ(setup->secretLabel()->text(), *nora().pendingTotpSecret);
    EXPECT_EQ(setup->qrCode()->data(), *totp->otpauthUrl());
    EXPECT_TRUE(totp->otpauthUrl()->startsWith("otpauth://totp/"));

    // The letter is dropped as it is typed, which leaves five digits, one too few to be sent.
    typeInto(setup->codeField(), QStringLiteral("12a345"));
    EXPECT_EQ(setup->codeField()->text(), "12345");
    click(setup->confirmButton());
    settle();
    EXPECT_EQ(setup->codeField()->errorText(), accountText("login.totp.invalid"));
    EXPECT_TRUE(sent(kConfirmPath).isEmpty());
    // Typed after "12345", the 6 fills the field and the 7 is refused.
    typeInto(setup->codeField(), QStringLiteral("67"));
    EXPECT_EQ(setup->codeField()->text(), "123456") << "a seventh digit cannot be typed";

    // A wrong code: the service refuses, the setup stays with the code.
    pressEnter(setup->codeField());
    // Waits for the model to be idle too, because the toast alone does not say that the attempt
    // has ended.
    ASSERT_TRUE(until([&] { return !toasts.texts(AppToastType::error).isEmpty() && !totp->busy(); }));
    EXPECT_EQ(lastBody(kConfirmPath), (FakeJson{{"totp_code", "123456"}}));
    // A refusal by the service is told by the toast; the field's own error is kept for input that
    // is incomplete.
    EXPECT_FALSE(setup->codeField()->errorText());
    EXPECT_EQ(view->setupView(), setup);
    EXPECT_EQ(totp->codeInput(), "123456");

    click(setup->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), setup->secretLabel()->text());
    EXPECT_TRUE(toasts.texts(AppToastType::success).contains(accountText("common.copied")));

    click(setup->cancelButton());
    settle();
    EXPECT_TRUE(view->introView());
    // Cancelling must forget the secret and the typed code, so a later setup starts empty.
    EXPECT_FALSE(totp->secret());
    EXPECT_EQ(totp->codeInput(), "");
    EXPECT_EQ(sent(kConfirmPath).size(), 1) << "cancelling sends nothing";
}

TEST_F(AccountSettingsTest, ASetupWithoutAnOtpauthUrlStillShowsTheSetup) {
    // The answer carries the secret alone, without the URL that the QR code is made from.
    stack.envelope.service.setAnswer(kSetupPath, FakeAnswer::ok(FakeJson{{"secret", "JBFHX9CSUMMI2IFV"}}), 1);
    TotpPageView* view = openTotpPage();
    click(view->introView()->enableButton());
    ASSERT_TRUE(until([&] { return view->setupView() != nullptr; }));
    // The code stays empty and unencoded, but the secret is still there to be typed in by hand.
    EXPECT_EQ(view->setupView()->qrCode()->data(), "");
    EXPECT_FALSE(view->setupView()->qrCode()->isEncoded());
    EXPECT_EQ(view->setupView()->secretLabel()->text(), "JBFHX9CSUMMI2IFV");
}

TEST_F(AccountSettingsTest, TheDisableSheetSendsOnlyTheCurrentModesValue) {
    // Giving the account a secret directly and refreshing opens the enabled view without going
    // through the setup.
    nora().totpSecret = FakeTotp::newSecret();
    stack.drive(stack.user->refresh(true));
    TotpPageView* view = openTotpPage();
    ASSERT_TRUE(view->enabledView());
    click(view->enabledView()->disableButton());
    ASSERT_TRUE(until([this] { return topPanel<TotpDisableDialog>() != nullptr; }));
    TotpDisableDialog* sheet = topPanel<TotpDisableDialog>();
    // The switch names the mode it leads to: "by password" shows that the sheet opened in code
    // mode.
    EXPECT_EQ(sheet->modeSwitch()->label(), accountText("totp.disable.byPassword"));
    typeInto(sheet->inputField(), QStringLiteral("123"));
    click(sheet->confirmButton());
    settle();
    EXPECT_EQ(sheet->inputField()->errorText(), accountText("login.totp.invalid"));

    click(sheet->modeSwitch());
    settle();
    EXPECT_EQ(sheet->mode(), TotpDisableDialog::Mode::password);
    // Changing the mode clears both the text and the error, so half a code can never be taken for
    // a password.
    EXPECT_EQ(sheet->inputField()->text(), "");
    EXPECT_FALSE(sheet->inputField()->errorText());
    EXPECT_EQ(sheet->modeSwitch()->label(), accountText("totp.disable.byCode"));

    // A password of blanks alone counts as missing and is stopped here, while blanks around other
    // characters are sent as typed.
    sheet->inputField()->setText(QStringLiteral("   "));
    click(sheet->confirmButton());
    settle();
    EXPECT_EQ(sheet->inputField()->errorText(), accountText("validator.password.required"));
    // Covers both modes: neither the short code nor the blank password was sent.
    EXPECT_TRUE(sent(kDisablePath).isEmpty());

    // The password goes as typed, blanks included, so this one is wrong.
    sheet->inputField()->setText(" " + kPassword + " ");
    click(sheet->confirmButton());
    ASSERT_TRUE(until([&] { return !toasts.texts(AppToastType::error).isEmpty() && !sheet->isSubmitting(); }));
    EXPECT_EQ(lastBody(kDisablePath), (FakeJson{{"password", (" " + kPassword + " ").toStdString()}}));
    EXPECT_EQ(topPanel<TotpDisableDialog>(), sheet) << "a refused attempt keeps the sheet";

    click(sheet->modeSwitch());
    settle();
    // A valid code for the service's own secret at the current fake time. The mode switch has
    // emptied the field, so nothing stands before it.
    typeInto(sheet->inputField(), FakeTotp::code(*nora().totpSecret, time().epochSeconds()));
    pressEnter(sheet->inputField());
    ASSERT_TRUE(until([&] { return view->introView() != nullptr; }));
    // One member only: the password tried earlier must not travel with the code.
    EXPECT_EQ(lastBody(kDisablePath).size(), 1u);
    EXPECT_TRUE(lastBody(kDisablePath).contains("totp_code"));
    // The view changes on the refreshed record and the sheet closes by itself, so the two are
    // waited for separately.
    EXPECT_TRUE(until([this] { return topPanel<TotpDisableDialog>() == nullptr; }));
    EXPECT_TRUE(toasts.texts(AppToastType::success).contains(accountText("totp.disabled.toast")));
}

// The error toast of a wrong code leaves the sheet's field, its action and
// the switch to the password in sight and in reach.
TEST_F(AccountSettingsTest, TheWrongCodeToastCoversNoControlOfTheDisableSheet) {
    nora().totpSecret = FakeTotp::newSecret();
    stack.drive(stack.user->refresh(true));
    TotpPageView* view = openTotpPage();
    click(view->enabledView()->disableButton());
    ASSERT_TRUE(until([this] { return topPanel<TotpDisableDialog>() != nullptr; }));
    TotpDisableDialog* sheet = topPanel<TotpDisableDialog>();
    // This toast goes to the window's own overlay.
    AppToast::setOverlayFinder([this](const QObject*) -> AppToastOverlay* { return host; });
    QString wrong = FakeTotp::code(*nora().totpSecret, time().epochSeconds());
    // Raises the first digit by one and wraps 9 to 0, so "942871" becomes "042871". The result
    // still has six digits, passes the field's check and is refused by the service.
    wrong[0] = QChar(u'0' + (wrong[0].digitValue() + 1) % 10);
    typeInto(sheet->inputField(), wrong);
    click(sheet->confirmButton());
    // The card is looked for on the overlay itself, since the geometry check needs the real widget
    // and not a recorded text.
    ASSERT_TRUE(until([&] { return host->toastCard() != nullptr && !sheet->isSubmitting(); }));
    settle();
    ASSERT_EQ(topPanel<TotpDisableDialog>(), sheet);
    auto* toast = qobject_cast<AppToastCard*>(host->toastCard());
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->type(), AppToastType::error);
    // The widget is larger than the card people see by its shadow; only the visible card counts as
    // covering something.
    const QRect box = toast->geometry().marginsRemoved(toast->shadowMargins());
    for (QWidget* control :
         std::initializer_list<QWidget*>{sheet->inputField(), sheet->confirmButton(), sheet->modeSwitch()}) {
        // Mapped into the overlay's coordinates, the ones the toast's box is compared in.
        const QRect place(control->mapTo(host, QPoint(0, 0)), control->size());
        EXPECT_FALSE(box.intersects(place)) << control->metaObject()->className();
    }
    saveScreenshot(window.get(), "totp-disable-wrong-code-en_US");
}

TEST_F(AccountSettingsTest, TwoFactorRoundTripEnableSignInWithACodeAndDisable) {
    TotpPageView* view = openTotpPage();
    click(view->introView()->enableButton());
    ASSERT_TRUE(until([&] { return view->setupView() != nullptr; }));
    // Copied now, because the setup view gives way to the enabled view once the code is confirmed.
    const QString secret = view->setupView()->secretLabel()->text();
    // Works out the code from the secret on screen, as an authenticator app would, so a wrongly
    // shown secret fails the confirmation.
    typeInto(view->setupView()->codeField(), FakeTotp::code(secret, time().epochSeconds()));
    click(view->setupView()->confirmButton());
    ASSERT_TRUE(until([&] { return view->enabledView() != nullptr; }));
    EXPECT_TRUE(toasts.texts(AppToastType::success).contains(accountText("totp.enabled.toast")));
    // The pending secret has become the active one, unchanged.
    EXPECT_EQ(nora().totpSecret, secret);

    stack.drive(stack.session->logout());
    // The right password alone is no longer enough, and the exception tells the caller to ask for
    // a code.
    EXPECT_THROW(stack.drive(stack.session->login(kEmail, kPassword)), TotpRequiredException);
    stack.drive(stack.session->login(kEmail, kPassword, false, FakeTotp::code(secret, time().epochSeconds())));
    ASSERT_TRUE(stack.session->isSignedIn());
    // The view stayed open through the logout and the new sign-in; refreshing the user must bring
    // it back to the enabled state.
    stack.drive(stack.user->refresh(true));
    settle();
    ASSERT_TRUE(view->enabledView());

    click(view->enabledView()->disableButton());
    ASSERT_TRUE(until([this] { return topPanel<TotpDisableDialog>() != nullptr; }));
    TotpDisableDialog* sheet = topPanel<TotpDisableDialog>();
    // Turns two-factor off with the password this time, the way left to someone who has lost the
    // code generator.
    click(sheet->modeSwitch());
    sheet->inputField()->setText(kPassword);
    click(sheet->confirmButton());
    ASSERT_TRUE(until([&] { return view->introView() != nullptr; }));
    EXPECT_FALSE(nora().totpSecret);
    stack.drive(stack.session->logout());
    stack.drive(stack.session->login(kEmail, kPassword));
    EXPECT_TRUE(stack.session->isSignedIn()) << "no code needed any more";
}

TEST_F(AccountSettingsTest, TheSetupQrCodeIsLibqrencodesLevelLEncodingAndScansBackToTheUrl) {
    TotpPageView* view = openTotpPage();
    click(view->introView()->enableButton());
    ASSERT_TRUE(until([&] { return view->setupView() != nullptr; }));
    QrCodeView* qr = view->setupView()->qrCode();
    // The encoder and the scanner both work on bytes, so the URL is compared as UTF-8.
    const QByteArray url = totp->otpauthUrl()->toUtf8();
    ASSERT_TRUE(qr->isEncoded());
    EXPECT_EQ(qr->accessibleName(), "qr code");
    EXPECT_EQ(qr->size(), QSize(TotpSetupView::kQrSize, TotpSetupView::kQrSize));

    // Version 0 lets libqrencode pick the smallest size that fits. It returns null on failure and
    // its result has to go back through QRcode_free, hence the custom deleter.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> reference(QRcode_encodeString8bit(url.constData(), 0, QR_ECLEVEL_L),
                                                              &QRcode_free);
    ASSERT_TRUE(reference);
    const QrMatrix& matrix = *qr->matrix();
    // The widths must agree first, or the loop below would read past the reference's data.
    ASSERT_EQ(matrix.width, reference->width);
    // The reference is one byte per module, row by row: with a width of 21, x = 2 and y = 1 is
    // byte 23. Only the lowest bit says dark or light; the others mark what the module is for.
    for (int y = 0; y < matrix.width; ++y)
        for (int x = 0; x < matrix.width; ++x)
            ASSERT_EQ(matrix.isDark(x, y), (reference->data[y * reference->width + x] & 1) != 0) << x << "," << y;

    // The white box around the code, as the page shows it, read by a scanner.
    const QString scanner = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // The comparison above has run by now, but without the scanner the test is reported as skipped
    // and not as passed.
    if (scanner.isEmpty()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("qr.png"));
    // Grabs the parent and not the code itself, because a scanner needs the light margin around
    // it.
    ASSERT_TRUE(qr->parentWidget()->grab().toImage().save(file));
    QProcess zbar;
    zbar.start(scanner, {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    ASSERT_TRUE(zbar.waitForFinished(20000));
    EXPECT_EQ(zbar.exitCode(), 0) << zbar.readAllStandardError().toStdString();
    // The scanner ends its output with a line break, which is trimmed before comparing.
    EXPECT_EQ(zbar.readAllStandardOutput().trimmed(), url);
}

// --- screenshots ---------------------------------------------------------------------

class AccountSettingsScreenshotTest : public AccountSettingsTest, public ScreenVariantTest {};

TEST_P(AccountSettingsScreenshotTest, EveryViewAndSheet) {
    applyScreenVariant(window.get(), variant());
    stack.drive(stack.user->refresh(true));
    {
        // Lets a second of fake time pass before each picture, so that timers due within it have
        // run.
        auto shoot = [&](const char* name) {
            settle(1s);
            const QString full = QString::fromLatin1(name);
            // Splits at the first dash only: "account-edit-reset-dialog" becomes "account" and
            // "edit-reset-dialog".
            const qsizetype dash = full.indexOf(u'-');
            saveScreenshot(window.get(), shotName(full.left(dash), full.mid(dash + 1)));
        };

        auto* password = openPasswordPage();
        // Submitting the empty form brings up its errors for the picture.
        click(password->submitButton());
        shoot("account-password-errors");
        delete password;

        auto* edit = openEditPage();
        shoot("account-edit");
        click(edit->actionsCard()->resetRow());
        until([this] { return topPanel<ConfirmDialog>() != nullptr; });
        shoot("account-edit-reset-dialog");
        host->topModal()->close();
        // While the reset flow is open the card holds the delete row back, so the next click would
        // do nothing without this wait.
        until([&] { return !edit->actionsCard()->isBusy(); });
        click(edit->actionsCard()->deleteRow());
        until([this] { return topPanel<DeleteAccountSheet>() != nullptr; });
        click(topPanel<DeleteAccountSheet>()->submitButton());
        shoot("account-delete-sheet");
        host->topModal()->close();
        until([&] { return !edit->actionsCard()->isBusy(); });
        // Each page covers the whole window, so the earlier one is removed before the next is
        // placed.
        delete edit;

        TotpPageView* view = openTotpPage();
        shoot("totp-intro");
        click(view->introView()->enableButton());
        until([&] { return view->setupView() != nullptr; });
        shoot("totp-setup");
        // Skips the confirmation by making the pending secret the active one. cancelSetup then
        // drops the page's own setup, and the refresh brings the enabled view.
        nora().totpSecret = nora().pendingTotpSecret;
        totp->cancelSetup();
        stack.drive(stack.user->refresh(true));
        until([&] { return view->enabledView() != nullptr; });
        shoot("totp-enabled");
        click(view->enabledView()->disableButton());
        until([this] { return topPanel<TotpDisableDialog>() != nullptr; });
        shoot("totp-disable-code");
        click(topPanel<TotpDisableDialog>()->modeSwitch());
        // Confirms with an empty password, so the picture includes the field's error.
        click(topPanel<TotpDisableDialog>()->confirmButton());
        shoot("totp-disable-password");
        host->topModal()->close();
        settle();
        delete view;
    }
}

// A parameterised test runs only for the variants it is instantiated with.
INSTANTIATE_SCREEN_VARIANTS(AccountSettingsScreenshotTest);

// --- the fake service's codes --------------------------------------------------------

TEST(FakeTotpTest, CodesFollowTheRfc6238VectorsAndSecretsRoundTrip) {
    // The SHA-1 vectors of RFC 6238, appendix B.
    const QByteArray key("12345678901234567890");
    // The codes have eight digits and the times need 64 bits: the last one, 20000000000, is beyond
    // what 32 bits hold.
    const std::pair<qint64, const char*> vectors[] = {
        {59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
        {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"},
    };
    for (const auto& [at, expected] : vectors) EXPECT_EQ(FakeTotp::codeForKey(key, at, 8), expected) << at;
    const QString secret = FakeTotp::encodeBase32(key);
    // Twenty bytes are 160 bits, which make exactly 32 characters of five bits each, with no
    // padding.
    EXPECT_EQ(secret, "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
    // Lower case must decode as well, as people may type a secret that way.
    EXPECT_EQ(FakeTotp::decodeBase32(secret.toLower()), key);
    EXPECT_FALSE(FakeTotp::decodeBase32("not base32!"));
    // The six-digit code is the end of the eight-digit one for the same time: 94287082 gives
    // 287082.
    EXPECT_EQ(FakeTotp::code(secret, 59), "287082");
    EXPECT_TRUE(FakeTotp::verify(secret, "287082", 59 + 30)) << "the step before counts";
    // With steps of 30 s, 59 lies in step 1 and 89 in step 2, one later and still accepted; 119
    // lies in step 3, two later and refused.
    EXPECT_FALSE(FakeTotp::verify(secret, "287082", 59 + 60));
}

}  // namespace
