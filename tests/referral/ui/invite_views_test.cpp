/*
 * Checks the transfer sheet, the lists of codes and commissions with their rows, and the
 * withdrawal sheet, over a fake service and fake time. The usual path is to fill the fake, make a
 * controller or refresh the user so the client has the data, place the widget or open the sheet,
 * and then type and click. Results are read from the widgets, the clipboard, the recorded toasts
 * and the requests that reached the fake. Money is in cents in the service's data and in the
 * controllers, but in yuan with up to two decimals in the fields, so "150" is sent as 15000.
 */
#include "invite_ui_fixture.h"

#include "account/ui/field_icon_button.h"
#include "core/app_format.h"
#include "core/ui/kit/amount_text.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/load_more_trigger.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/withdraw_method_option.h"
#include "referral/invite_share.h"
#include "referral/ui/commission_transfer_sheet.h"
#include "referral/ui/invite_clipboard.h"
#include "referral/ui/invite_code_list.h"
#include "referral/ui/invite_code_row.h"
#include "referral/ui/invite_commission_row.h"
#include "referral/ui/invite_commissions_view.h"
#include "referral/ui/invite_list_box.h"
#include "referral/ui/withdraw_view.h"
#include "support/in_view.h"
#include "support/ticket_repository.h"
#include "support/tickets_service.h"
#include "support/widget_events.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScrollBar>

using namespace std::chrono_literals;

namespace {
// Ids start at 1 but the code texts at 0, so the second entry is id 2 with CODE1. The first entry
// has a commission of 0 and the second one of 150 cents, which gives the row test both the case
// without an amount and the one with it.
FakeJson codes(int count) {
    FakeJson list = FakeJson::array();
    for (int i = 0; i < count; ++i)
        list.push_back({{"id", i + 1},
                        {"code", "CODE" + std::to_string(i)},
                        {"reg_count", i},
                        {"paid_count", 0},
                        {"commission_sum", i == 0 ? 0 : 150 * i},
                        {"pv", 0},
                        {"created_at", 1'760'000'000}});
    return list;
}

// Each entry is an hour older than the one before it, so the list runs from newest to oldest.
FakeJson details(int count) {
    FakeJson list = FakeJson::array();
    for (int i = 0; i < count; ++i)
        list.push_back({{"id", i + 1},
                        {"invite_code", "AB12"},
                        {"order_amount", 1000},
                        {"get_amount", 100},
                        {"created_at", 1'760'000'000 - i * 3600}});
    return list;
}

// Replaces the text with key presses, so that input filters and the handlers for typing run as
// they do for a user. An empty `text` just clears the field. The editor must be a QLineEdit, as
// the cast is not checked.
void retype(AppTextField* field, const QString& text) {
    auto* line = static_cast<QLineEdit*>(field->editor());
    line->selectAll();
    pressKey(line, Qt::Key_Backspace);
    typeText(line, text);
}
}  // namespace

// Opens the transfer sheet over a new controller, which it keeps so that tests can watch
// transferring(). `invite` is null until open() has run.
class TransferSheetTest : public InviteUiTest {
protected:
    CommissionTransferSheet* open() {
        invite = &stack.makeController();
        fireAndForget(showCommissionTransferSheet(*invite));
        settle();
        CommissionTransferSheet* sheet = panel<CommissionTransferSheet>();
        // gtest's ASSERT macros return without a value and cannot be used in a function that
        // returns one. This records the failure, and the caller asserts the pointer before using
        // it.
        EXPECT_TRUE(sheet);
        return sheet;
    }
    void submit(CommissionTransferSheet* sheet) {
        // The submission is started but not awaited, and pump() moves no fake time. A test can
        // therefore look at the sheet while a delayed answer is still outstanding.
        fireAndForget(sheet->submit());
        pump();
    }
    InviteController* invite = nullptr;
};

// The account holds 1000 cents. Amounts that are not a plain positive number of at least one cent
// are invalid, so 0.004 falls in the same group as 0, and 1e300 is refused as invalid, not as too
// much. 10.01 is well formed but one cent over, which gives the other message.
TEST_F(TransferSheetTest, ChecksTheAmountBeforeSending) {
    CommissionTransferSheet* sheet = open();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->availableText()->text(), AmountText::compose("10.00", QStringLiteral("¥")));
    struct Case {
        const char* typed;
        const char* error;
    };
    const Case cases[] = {
        {"", "invite.transfer.invalid"},      {"0.004", "invite.transfer.invalid"},
        {"0", "invite.transfer.invalid"},     {"-1", "invite.transfer.invalid"},
        {"abc", "invite.transfer.invalid"},   {"1,000", "invite.transfer.invalid"},
        {"1e300", "invite.transfer.invalid"}, {"10.01", "invite.transfer.exceed"},
    };
    for (const Case& c : cases) {
        retype(sheet->amountField(), QString::fromLatin1(c.typed));
        submit(sheet);
        EXPECT_EQ(sheet->errorText(), text(c.error)) << c.typed;
        // One more key press is enough to remove the message, without a new check: after 10.01 the
        // amount is still above 10.00, yet no error shows until the next submit.
        typeText(sheet->amountField()->editor(), QStringLiteral("5"));
        EXPECT_EQ(sheet->errorText(), std::nullopt) << "typing clears the error: " << c.typed;
    }
    EXPECT_EQ(stack.requests(UserApi::kTransferPath), 0);

    // The limit itself is allowed: 10 equals the whole commission and goes out as 1000 cents.
    retype(sheet->amountField(), QStringLiteral("10"));
    submit(sheet);
    // Both conditions are needed. The flag is also false before a transfer starts, and the count
    // can reach 1 while the answer is still on its way.
    ASSERT_TRUE(stack.waitFor([&] { return !invite->transferring() && stack.requests(UserApi::kTransferPath) == 1; }));
    settle();
    EXPECT_EQ(stack.bodiesTo(UserApi::kTransferPath).value(0), FakeJson({{"transfer_amount", 1000}}));
    EXPECT_FALSE(panel<CommissionTransferSheet>()) << "closed after the transfer";
}

// Five cents must be written as 0.05 by fillMax(), which also clears the error left by submitting
// the empty field. After the refusal the same sheet is still there with its amount, so the user
// can try again.
TEST_F(TransferSheetTest, MaxFillsTheWholeCommissionAndARefusalKeepsTheSheet) {
    stack.serviceAccount().commission = 5;
    CommissionTransferSheet* sheet = open();
    ASSERT_TRUE(sheet);
    submit(sheet);
    ASSERT_TRUE(sheet->errorText());
    sheet->fillMax();
    EXPECT_EQ(sheet->amountField()->text(), "0.05");
    EXPECT_EQ(sheet->errorText(), std::nullopt);

    // The service refuses, a little later.
    stack.answerNext(UserApi::kTransferPath,
                     FakeAnswer::error(400, QStringLiteral("APP_TRANSFER_EXCEEDS"),
                                       QString::fromLatin1(FakeInvites::kTransferExceedsMessage)),
                     200ms);
    submit(sheet);
    EXPECT_TRUE(sheet->confirmButton()->isLoading()) << "busy while transferring";
    ASSERT_TRUE(stack.waitFor([&] { return stack.requests(UserApi::kTransferPath) == 1 && !invite->transferring(); }));
    settle();
    EXPECT_EQ(panel<CommissionTransferSheet>(), sheet) << "still open";
    EXPECT_EQ(sheet->amountField()->text(), "0.05");
    EXPECT_EQ(sheet->availableText()->text(), AmountText::compose("0.05", QStringLiteral("¥")));
    EXPECT_FALSE(sheet->confirmButton()->isLoading());
    EXPECT_EQ(stack.toasts.shown.last(), "error: " + QString::fromLatin1(FakeInvites::kTransferExceedsMessage));
}

class InviteListsTest : public InviteUiTest {};

// A row is 64 high and 0.8 lies between two rows, so four codes take 4 × 64 + 3 × 0.8 = 258.4.
// Five would need 323.2, more than the limit of 268.8 (4.2 rows), so from there on the height
// stays the same and the box scrolls.
TEST_F(InviteListsTest, TheCodesBoxGrowsToItsLimitAndThenScrollsInside) {
    struct Case {
        int codes;
        qreal height;
        bool scrolls;
    };
    const Case cases[] = {{1, 64, false}, {4, 258.4, false}, {5, 268.8, true}, {9, 268.8, true}};
    for (const Case& c : cases) {
        stack.invites().codes(stack.currentEmail) = codes(c.codes);
        InviteController& invite = stack.makeController();
        auto* list = place(new InviteCodeList(invite));
        EXPECT_NEAR(list->box()->boxHeight(), c.height, 1e-9) << c.codes;
        EXPECT_EQ(list->box()->scrolls(), c.scrolls) << c.codes;
        EXPECT_EQ(list->box()->scrollArea()->verticalScrollBar()->maximum() > 0, c.scrolls) << c.codes;
        EXPECT_EQ(list->box()->rows().size(), c.codes);
        EXPECT_FALSE(list->emptyState()->isVisible());
        // The list refers to the controller, so it goes first. Removing the controller then lets
        // the next round make one that loads the new codes.
        delete list;
        ServiceRegistry::instance().remove<InviteController>();
    }
    stack.invites().codes(stack.currentEmail) = FakeJson::array();
    auto* empty = place(new InviteCodeList(stack.makeController()));
    EXPECT_TRUE(empty->emptyState()->isVisible());
    EXPECT_EQ(empty->emptyState()->titleView()->text(), text("invite.codes.empty.title"));
}

// Three ways lead to the clipboard: the copy button and a tap on the row pass on the bare code,
// while the share button passes on a text with the link. The link is the site's address with the
// code added as a query parameter.
TEST_F(InviteListsTest, ACodeRowShowsItsCountersAndCopies) {
    stack.invites().codes(stack.currentEmail) = codes(2);
    auto* list = place(new InviteCodeList(stack.makeController()));
    auto* first = qobject_cast<InviteCodeRow*>(list->box()->rows().value(0));
    auto* second = qobject_cast<InviteCodeRow*>(list->box()->rows().value(1));
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->amountText()) << "commission_sum 0 shows no amount";
    ASSERT_TRUE(second->amountText());
    EXPECT_EQ(second->amountText()->text(), AmountText::compose("+1.50", QStringLiteral("¥")));
    EXPECT_EQ(second->statsText()->text(), appText(QStringLiteral("invite.code.inlineStats"),
                                                   {{QStringLiteral("reg"), "1"}, {QStringLiteral("paid"), "0"}}));
    click(second->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "CODE1");
    EXPECT_EQ(stack.toasts.shown.last(), "success: " + text("invite.code.copied"));
    QGuiApplication::clipboard()->clear();
    // The point is half-way down the 64 high row and away from its buttons, so that the row itself
    // takes the click.
    click(first, QPointF(120, 32));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "CODE0") << "a tap on the row copies too";

    click(second->shareButton());
    const QString url = inviteShareUrl(QStringLiteral("https://veskvpn.example"), "CODE1");
    EXPECT_EQ(url, "https://veskvpn.example?code=CODE1");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), inviteShareText("CODE1", url));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(text("brand.shareName")));
    EXPECT_EQ(stack.toasts.shown.last(), "success: " + text("invite.code.shareCopied"));

    // The website is removed on the service's side and then refreshed on the client's. The share
    // text must still be copied, built with an empty link.
    stack.envelope.service.config().site.erase("website_url");
    stack.refreshSite();
    copyInviteShareText("CODE1");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), inviteShareText("CODE1", QString())) << "no website: an empty url";
}

// A code the service sent without its text has nothing to pass on: no copy
// or share button, a tap copies nothing, and a dash stands in its place.
TEST_F(InviteListsTest, ACodeRowWithoutACodeOffersNothingToCopy) {
    // A code can be missing in three ways: null, empty, or nothing but blanks. Counters that the
    // service leaves out read as 0, which is why the paid count is 0 in every round.
    for (const char* json :
         {R"({"id": 3, "code": null, "reg_count": 2})", R"({"id": 4, "code": ""})", R"({"id": 5, "code": "   "})"}) {
        SCOPED_TRACE(json);
        auto* row = place(new InviteCodeRow(InviteCode::fromJson(FakeJson::parse(json))));
        EXPECT_FALSE(row->copyButton());
        EXPECT_FALSE(row->shareButton());
        EXPECT_FALSE(row->isTapEnabled());
        EXPECT_EQ(row->codeText()->text(), QStringLiteral("—"));
        EXPECT_EQ(row->statsText()->text(), appText(QStringLiteral("invite.code.inlineStats"),
                                                    {{QStringLiteral("reg"), QString::number(row->code().regCount)},
                                                     {QStringLiteral("paid"), "0"}}));
        // A known clipboard text and the present number of toasts are the baseline; an unwanted
        // copy would change one or the other.
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
        const qsizetype toasts = stack.toasts.shown.size();
        click(row, QPointF(120, 32));
        pump();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
        EXPECT_EQ(stack.toasts.shown.size(), toasts);
        delete row;
    }
}

// Rows measure the same as in the codes box: five take 5 × 64 + 4 × 0.8 = 323.2 and fit, six would
// take 388 and are cut to 352 (5.5 rows). The second part looks at paging, which depends on the
// distance from the end of the scroll range.
TEST_F(InviteListsTest, TheCommissionsBoxScrollsPastSixAndLoadsWithinOneHundredTwentyOfItsEnd) {
    struct Case {
        int count;
        qreal height;
        bool scrolls;
    };
    const Case cases[] = {{5, 323.2, false}, {6, 352, true}};
    for (const Case& c : cases) {
        // The page is answered with no further page after it, so the footer must say that there is
        // no more. The part after the loop uses the fake's own data, which has a second page.
        stack.answerNext(InviteApi::kDetailsPath, InviteStack::page(details(c.count), std::nullopt));
        auto* view = place(new InviteCommissionsView(stack.makeController()));
        EXPECT_NEAR(view->box()->boxHeight(), c.height, 1e-9) << c.count;
        EXPECT_EQ(view->box()->scrolls(), c.scrolls) << c.count;
        EXPECT_EQ(view->footer()->text(), text("invite.commissions.noMore"));
        delete view;
        ServiceRegistry::instance().remove<InviteController>();
    }

    InviteController& invite = stack.makeController();
    auto* view = place(new InviteCommissionsView(invite));
    EXPECT_EQ(view->trigger()->endDistance(), 120);
    EXPECT_EQ(view->footer()->text(), text("invite.commissions.loadMore"));
    QScrollBar* bar = view->box()->scrollArea()->verticalScrollBar();
    // The range has to be longer than 200, or the position 200 from the end would not exist and
    // the negative check would mean nothing.
    ASSERT_GT(bar->maximum(), 200);
    const int asked = stack.requests(InviteApi::kDetailsPath);
    bar->setValue(bar->maximum() - 200);
    pump();
    EXPECT_EQ(stack.requests(InviteApi::kDetailsPath), asked) << "200 from the end asks nothing";
    EXPECT_FALSE(invite.loadingMore());
    // 110 lies within the trigger distance of 120 and 200 did not, so this move starts loading the
    // next page. Once it is in, the controller and the box both hold 20 entries.
    bar->setValue(bar->maximum() - 110);
    pump();
    EXPECT_TRUE(invite.loadingMore());
    EXPECT_EQ(view->footer()->text(), text("invite.commissions.loadingMore"));
    ASSERT_TRUE(stack.waitFor([&] { return !invite.loadingMore(); }));
    pump();
    EXPECT_EQ(invite.details().size(), 20);
    EXPECT_EQ(view->box()->rows().size(), 20);
}

// A number or blanks in place of the code gives the fallback text, just as a missing code does. A
// time that is missing or 0 shows a dash rather than the start of the Unix epoch.
TEST_F(InviteListsTest, ACommissionRowNamesItsCodeOrTheFallback) {
    struct Case {
        const char* detail;
        const char* via;
        std::optional<qint64> time;
    };
    const Case cases[] = {
        {R"({"invite_code": "AB12", "get_amount": 1234, "created_at": 1760000000})", "AB12", 1'760'000'000},
        {R"({"invite_code": 42, "get_amount": 50})", nullptr, std::nullopt},
        {R"({"invite_code": "  ", "get_amount": 50, "created_at": 0})", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        InviteCommissionRow row(InviteDetail::fromJson(FakeJson::parse(c.detail)));
        const QString code = c.via ? QString::fromLatin1(c.via) : text("invite.commissions.noCode");
        EXPECT_EQ(row.viaText()->text(),
                  appText(QStringLiteral("invite.commissions.via"), {{QStringLiteral("code"), code}}))
            << c.detail;
        EXPECT_EQ(row.timeText()->text(), c.time ? formatDateTimeOrDash(c.time) : QStringLiteral("—")) << c.detail;
    }
    InviteCommissionRow none(InviteDetail::fromJson(FakeJson::parse(R"({"get_amount": 50})")));
    EXPECT_FALSE(none.viaText()->text().contains(QStringLiteral("None"))) << none.viaText()->text().toStdString();
    InviteCommissionRow paid(InviteDetail::fromJson(FakeJson::parse(R"({"invite_code": "AB12", "get_amount": 1234})")));
    EXPECT_EQ(paid.amountText()->text(), AmountText::compose("+12.34", QStringLiteral("¥")));
}

// Opens the withdrawal sheet and keeps its task, so that tests can tell whether it has ended and
// with what result. The account holds 12345 cents; the base SetUp() picks that up through the
// commission() override.
class WithdrawSheetTest : public InviteUiTest {
protected:
    void SetUp() override {
        InviteUiTest::SetUp();
        stack.drive(stack.account.user->refresh(true));
    }
    qint64 commission() const override { return 12345; }
    // Sets the commission on the service's side and then reloads the user. Without the reload the
    // client would go on using the old amount.
    void holdCommission(qint64 cents) {
        stack.serviceAccount().commission = cents;
        stack.drive(stack.account.user->refresh(true));
    }
    // Returns null when no sheet opened, which one test expects. The probe must outlive the call,
    // because the task runs until the sheet closes; a further open() replaces it. sheet() may be
    // used only after open().
    WithdrawView* open(qint64 available) {
        m_sheet = std::make_unique<TaskProbe<bool>>(openWithdrawSheet(available));
        settle();
        return panel<WithdrawView>();
    }
    TaskProbe<bool>& sheet() { return *m_sheet; }

private:
    std::unique_ptr<TaskProbe<bool>> m_sheet;
};

// Keys are added one after the other to the same text. A leading point becomes "0.", a second
// point, letters and signs are ignored, and a third decimal is refused, so "0.50" stays when 1 is
// typed.
TEST_F(WithdrawSheetTest, TheAmountFieldTakesDigitsAndOnePointWithTwoDecimals) {
    WithdrawView* view = open(12345);
    ASSERT_TRUE(view);
    QWidget* editor = view->amountField()->editor();
    struct Step {
        const char* typed;
        const char* text;
    };
    const Step steps[] = {{".", "0."}, {".", "0."}, {"5", "0.5"}, {"a-+", "0.5"}, {"0", "0.50"}, {"1", "0.50"}};
    for (const Step& step : steps) {
        typeText(editor, QString::fromLatin1(step.typed));
        EXPECT_EQ(view->amountField()->text(), step.text) << step.typed;
    }
    // 0.50 is 50 cents, below the minimum of ¥100.00. While typing, this message does appear, but
    // an emptied field shows none, as the last step checks.
    EXPECT_EQ(view->amountField()->errorText(),
              appText(QStringLiteral("withdraw.amount.belowMin"), {{QStringLiteral("limit"), "¥100.00"}}))
        << "checked leniently while typing";
    view->fillMax();
    EXPECT_EQ(view->amountField()->text(), "123.45");
    EXPECT_EQ(view->amountField()->errorText(), std::nullopt);
    // The maximum is 123.45, so this is a single cent too much.
    retype(view->amountField(), QStringLiteral("123.46"));
    EXPECT_EQ(view->amountField()->errorText(), text("withdraw.exceed"));
    retype(view->amountField(), QString());
    EXPECT_EQ(view->amountField()->errorText(), std::nullopt) << "no message for an empty field while typing";
}

// The check does not stop at the first problem: the empty amount and the account made of blanks
// are both reported, and nothing is sent. Typing into the account field removes its message again.
TEST_F(WithdrawSheetTest, SubmitShowsBothMessagesAtOnce) {
    WithdrawView* view = open(12345);
    ASSERT_TRUE(view);
    typeText(view->accountField()->editor(), QStringLiteral("   "));
    stack.drive(view->submit());
    EXPECT_EQ(view->amountField()->errorText(), text("withdraw.amount.invalid"));
    EXPECT_EQ(view->accountField()->errorText(), text("withdraw.account.required"));
    typeText(view->accountField()->editor(), QStringLiteral("x"));
    EXPECT_EQ(view->accountField()->errorText(), std::nullopt);
    EXPECT_EQ(stack.requests(TicketApi::kWithdrawPath), 0);
}

// Error messages must not push the layout about. The places of the two fields and the button are
// taken in window coordinates before any error shows and compared after each step.
TEST_F(WithdrawSheetTest, TheSubmitButtonStaysInViewAndTheFieldsStayPutAsErrorsComeAndGo) {
    WithdrawView* view = open(12345);
    ASSERT_TRUE(view);
    QWidget* shown = window.get();
    EXPECT_TRUE(isWhollyInView(view->submitButton(), shown))
        << "the submit button at " << boxOf(view->submitButton(), shown);
    auto placeOf = [shown](QWidget* widget) { return widget->mapTo(shown, QPoint(0, 0)); };
    const QPoint amount = placeOf(view->amountField());
    const QPoint account = placeOf(view->accountField());
    const QPoint submit = placeOf(view->submitButton());
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    // The amount grows from step to step: "100" meets the minimum of ¥100.00 exactly and clears
    // the error, and the added 0 makes it 1000, far above the ¥123.45 held.
    const Step steps[] = {
        {"both errors", [&] { stack.drive(view->submit()); }},
        {"the account's error goes", [&] { typeText(view->accountField()->editor(), QStringLiteral("a@b.example")); }},
        {"the amount's error goes", [&] { typeText(view->amountField()->editor(), QStringLiteral("100")); }},
        {"an error while typing", [&] { typeText(view->amountField()->editor(), QStringLiteral("0")); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        settle();
        EXPECT_EQ(placeOf(view->amountField()), amount);
        EXPECT_EQ(placeOf(view->accountField()), account);
        EXPECT_EQ(placeOf(view->submitButton()), submit);
        EXPECT_TRUE(isWhollyInView(view->submitButton(), shown));
    }
    EXPECT_TRUE(view->amountField()->errorText()) << "1000 is more than the commission";
}

TEST_F(WithdrawSheetTest, BelowTheMinimumTheFormIsReadOnly) {
    // The setting is a string in yuan, which the view turns into 5000 cents. The commission of
    // 4999 is one cent short of it, so this is the largest amount that still locks the form.
    stack.envelope.service.config().site["withdraw_limit_yuan"] = "50";
    stack.refreshSite();
    holdCommission(4999);
    WithdrawView* view = open(4999);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->minimum(), 5000);
    EXPECT_TRUE(view->belowMinimum());
    EXPECT_FALSE(view->amountField()->editor()->isEnabled());
    EXPECT_FALSE(view->accountField()->editor()->isEnabled());
    EXPECT_FALSE(view->maxButton()->isTapEnabled());
    EXPECT_FALSE(view->submitButton()->isTapEnabled());
    for (WithdrawMethodOption* option : view->options()) EXPECT_FALSE(option->isOptionEnabled());
    EXPECT_EQ(view->limitText()->text(),
              appText(QStringLiteral("withdraw.limit"), {{QStringLiteral("limit"), "¥50.00"}}));
}

// Either change alone makes withdrawal unavailable. The task then ends at once with false and an
// error toast, and no sheet opens.
TEST_F(WithdrawSheetTest, ClosedWithdrawalsOrNoMethodsOpenNoSheet) {
    for (const char* change : {"withdraw_close", "withdraw_methods"}) {
        FakeJson& site = stack.envelope.service.config().site;
        const FakeJson saved = site;
        if (QByteArray(change) == "withdraw_close")
            site["withdraw_close"] = 1;
        else
            site["withdraw_methods"] = FakeJson::array();
        stack.refreshSite();
        EXPECT_FALSE(open(12345)) << change;
        EXPECT_TRUE(sheet().isDone());
        EXPECT_FALSE(sheet().result());
        EXPECT_EQ(stack.toasts.shown.last(), "error: " + text("withdraw.unavailable"));
        // `site` is a reference into the fake's configuration, so this assignment undoes the
        // change there. Otherwise withdrawals would still be closed in the second round and the
        // empty list of methods would not be what is tested.
        site = saved;
    }
}

// Follows a withdrawal through a refusal and a second, successful try. Success must reload the
// user, the invite data and the tickets before the sheet ends with true.
TEST_F(WithdrawSheetTest, ASentWithdrawalRefreshesThreeServicesAndCloses) {
    holdCommission(20000);
    // The tickets service is registered before the withdrawal is sent, so that the refresh
    // afterwards can find it. It works on the local `tickets`, which has to exist as long as the
    // service is in use.
    TicketRepository tickets(*stack.ticketApi);
    auto service = std::make_shared<TicketsService>(tickets, *stack.account.storage);
    ServiceRegistry::instance().put<TicketsService>(service);
    InviteController& invite = stack.makeController();
    // Both counts are taken after the set-up, since signing in and making the controller have
    // already caused requests of their own.
    const int userLoads = stack.requests(kUserInfoPath);
    const int inviteLoads = stack.requests(InviteApi::kFetchPath);

    WithdrawView* view = open(invite.stats().available());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->available(), 20000) << "the user info's commission";
    view->selectMethod(1);
    retype(view->amountField(), QStringLiteral("150"));
    // The blanks around the account are typed on purpose: the request body below must hold the
    // account without them.
    typeText(view->accountField()->editor(), QStringLiteral(" T9yD14Nj9j7xAB4dbGeiX9h8unkKHxuWwb "));
    // The first try is refused; the form keeps what was typed.
    stack.answerNext(TicketApi::kWithdrawPath,
                     FakeAnswer::error(503, QStringLiteral("APP_BUSY"), QStringLiteral("Payouts are paused")));
    fireAndForget(view->submit());
    ASSERT_TRUE(stack.waitFor([&] { return !view->submitting(); }));
    EXPECT_EQ(panel<WithdrawView>(), view);
    EXPECT_EQ(view->amountField()->text(), "150");
    EXPECT_EQ(stack.toasts.shown.last(), "error: Payouts are paused");

    fireAndForget(view->submit());
    // Waits for the sheet's own task rather than for submitting(), as the result and the request
    // counts below belong to the finished sheet.
    ASSERT_TRUE(stack.waitFor([&] { return sheet().isDone(); }));
    EXPECT_TRUE(sheet().result());
    EXPECT_EQ(stack.bodiesTo(TicketApi::kWithdrawPath).value(1),
              FakeJson({{"withdraw_method", "usdt"},
                        {"withdraw_account", "T9yD14Nj9j7xAB4dbGeiX9h8unkKHxuWwb"},
                        {"amount", 15000}}));
    EXPECT_GT(stack.requests(kUserInfoPath), userLoads);
    EXPECT_GT(stack.requests(InviteApi::kFetchPath), inviteLoads);
    EXPECT_EQ(service->tickets().value(0).subject, FakeTicketDesk::kWithdrawSubject) << "the ticket list shows it";
    EXPECT_EQ(stack.toasts.shown.last(), "success: " + text("withdraw.done"));
    // The registry is shared by the whole test program, so the service is taken out before the
    // local repository it works on goes out of scope.
    ServiceRegistry::instance().remove<TicketsService>();
}
