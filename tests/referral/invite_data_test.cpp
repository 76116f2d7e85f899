/*
 * Checks the referral data from the wire up to the page's controller. The first tests hand JSON or
 * text straight to the parsers, the amount conversion, the share address and the withdraw check,
 * with no service behind them. The controller tests run over InviteStack: they queue answers for a
 * path, start a task, wait for it and compare the controller's state, the request bodies and the
 * recorded toasts. A queued answer serves the next request to its path, so one meant for the first
 * load is queued before makeController and one meant for a later request after it.
 */
#include "invite_stack.h"

#include "account/account_json.h"
#include "core/amount_cents.h"
#include "core/app_translations.h"
#include "referral/invite.h"
#include "referral/invite_share.h"
#include "referral/withdraw_form.h"

#include <gtest/gtest.h>

#include <limits>

using namespace std::chrono_literals;

namespace {
FakeJson json(const char* text) {
    return FakeJson::parse(text);
}

// Makes rows with the ids firstId to firstId + count - 1; a count of 0 gives an empty array. The
// rows differ in nothing but the id, so a test that has to tell them apart in the shown list uses
// detailsFrom.
FakeJson details(int count, int firstId = 1) {
    FakeJson items = FakeJson::array();
    for (int i = 0; i < count; ++i)
        items.push_back({{"id", firstId + i},
                         {"invite_code", "AB12"},
                         {"order_amount", 1000},
                         {"get_amount", 100},
                         {"created_at", 1'760'000'000}});
    return items;
}

// Looks an expected message up by its key instead of spelling it out, so a test checks which
// message was chosen and survives a rewording.
QString text(const char* key) {
    return appText(QString::fromLatin1(key));
}
}  // namespace

// The statistics come as a bare array whose meaning lies in the position, so an unreadable element
// has to become 0 in its own place and must not shift the ones after it.
TEST(InviteRecordsTest, StatisticsReadOnlyNumbersByPosition) {
    struct Case {
        const char* stat;
        std::array<qint64, 5> expected;
    };
    // A short array is filled up with zeros and a sixth element is dropped. Fractions are cut
    // toward zero, so 2.9 gives 2 and -1.7 gives -1. A number written as text counts as 0 here,
    // unlike in InviteCode, where "4" is read as 4. Anything but an array gives five zeros.
    const Case cases[] = {
        {R"([3, 1500, 250])", {3, 1500, 250, 0, 0}},
        {R"([2.9, "7", null, 20, 12345])", {2, 0, 0, 20, 12345}},
        {R"([-1.7, true, {}, [], 5, 99])", {-1, 0, 0, 0, 5}},
        {R"("3,1500")", {0, 0, 0, 0, 0}},
        {R"(null)", {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(InviteStats::fromJson(json(c.stat)).values, c.expected) << c.stat;
    EXPECT_EQ(InviteStats().values, (std::array<qint64, 5>{})) << "all zero before the first load";
}

// The available commission is the fifth value. Lowering it has to stop at the limits of qint64,
// since signed overflow is undefined behaviour in C++ and in practice could turn a huge debt into
// a huge credit.
TEST(InviteRecordsTest, ATransferTakesItsAmountFromTheAvailableCommissionWithoutWrapping) {
    struct Case {
        const char* stat;
        qint64 cents;
        qint64 available;
    };
    // 1500 - 500 leaves 1000. The smallest qint64 less 1 stays the smallest, and the largest less
    // -1, which would be one more, stays the largest.
    const Case cases[] = {
        {R"([3, 1500, 250, 30, 1500])", 500, 1000},
        {R"([3, 1500, 250, 30, -9223372036854775808])", 1, std::numeric_limits<qint64>::min()},
        {R"([3, 1500, 250, 30, 9223372036854775807])", -1, std::numeric_limits<qint64>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stat);
        const InviteStats reduced = InviteStats::fromJson(json(c.stat)).withAvailableReducedBy(c.cents);
        EXPECT_EQ(reduced.available(), c.available);
        // In the first case the second and the fifth value both start at 1500, so this also
        // catches a reduction applied at the wrong position.
        EXPECT_EQ(reduced.values[1], 1500) << "only the available amount changes";
    }
}

// Within one record the members differ in strictness: the counts accept texts and fractions and
// fall back to 0, while the code may be null or text and nothing else.
TEST(InviteRecordsTest, CodesAndDetailsReadTheirMembers) {
    const InviteCode nullCode = InviteCode::fromJson(json(R"({"id": 7, "code": null, "reg_count": "4"})"));
    EXPECT_EQ(nullCode.code, "");
    EXPECT_EQ(nullCode.regCount, 4);
    EXPECT_EQ(nullCode.id, 7);
    // 2.8 is cut to 2, false and "abc" give 0, and the unknown member "pv" is ignored. One bad
    // count therefore doesn't cost the user the whole code.
    const InviteCode counted = InviteCode::fromJson(
        json(R"({"code": "X1", "reg_count": 2.8, "paid_count": false, "commission_sum": "abc", "pv": 9})"));
    EXPECT_EQ(counted.regCount, 2);
    EXPECT_EQ(counted.paidCount, 0);
    EXPECT_EQ(counted.commissionSum, 0);
    // A numeric code is refused rather than turned into the text "42".
    EXPECT_THROW(InviteCode::fromJson(json(R"({"code": 42})")), WireTypeError);

    struct Case {
        const char* detail;
        std::optional<QString> code;
        std::optional<qint64> createdAt;
    };
    // A detail is more forgiving than a code: an invite_code of 42 gives no value instead of
    // throwing, and a padded one is trimmed. The time is read from an integer, a text or a float
    // alike, but "soon" gives no value rather than 0, which would stand for a date in 1970.
    const Case cases[] = {
        {R"({"invite_code": " AB12 ", "created_at": 1700000000})", QStringLiteral("AB12"), 1700000000},
        {R"({"invite_code": 42, "created_at": "1700000000"})", std::nullopt, 1700000000},
        {R"({"invite_code": null, "created_at": 1.7e9})", std::nullopt, 1700000000},
        {R"({"created_at": "soon"})", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const InviteDetail detail = InviteDetail::fromJson(json(c.detail));
        EXPECT_EQ(detail.inviteCode, c.code) << c.detail;
        EXPECT_EQ(detail.createdAt, c.createdAt) << c.detail;
    }
}

// The conversion has to work on the decimal digits. As a double, 1.005 is slightly less than
// 1.005, so multiplying by 100 and rounding would give 100 cents instead of the expected 101.
TEST(AmountCentsTest, ConvertsTheDecimalTextExactly) {
    struct Case {
        const char* text;
        std::optional<qint64> cents;
    };
    // Half a cent rounds up: 0.005 gives 1 and 0.015 gives 2, while 0.004 rounds to 0, and 0 is no
    // amount. Exponents are applied exactly, so 12.345e1 is 123.45, or 12345 cents. The upper
    // limit is 2^53 cents, the range in which a double still holds every integer; one cent more is
    // refused. Grouping commas, signs in front and words are refused too.
    const Case cases[] = {
        {"10", 1000},
        {"0.01", 1},
        {"0.005", 1},
        {"1.005", 101},
        {" 2.5 ", 250},
        {"1e2", 10000},
        {"12.345e1", 12345},
        {".5", 50},
        {"5.", 500},
        {"0.015", 2},
        {"0.004", {}},
        {"0", {}},
        {"0.00", {}},
        {"-1", {}},
        {"abc", {}},
        {"1,000", {}},
        {"1e300", {}},
        {"", {}},
        {"   ", {}},
        {"1e", {}},
        {"1.2.3", {}},
        {"90071992547409.92", qint64(1) << 53},
        {"90071992547409.93", {}},
        {"1e-300", {}},
        {"Infinity", {}},
        {"NaN", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseAmountToCents(QString::fromLatin1(c.text)), c.cents) << c.text;
    // The way back pads to two decimals, so 5 cents become "0.05" and not "0.5".
    EXPECT_EQ(centsToPlainAmount(12345), "123.45");
    EXPECT_EQ(centsToPlainAmount(0), "0.00");
    EXPECT_EQ(centsToPlainAmount(5), "0.05");
    EXPECT_EQ(centsToPlainAmount(123456789), "1234567.89") << "no grouping";
}

// The code goes into the query without disturbing the rest of the address: other parameters and
// their order stay, and a fragment stays behind the query.
TEST(InviteShareTest, SetsTheCodeParameterOfTheWebsiteAddress) {
    struct Case {
        std::optional<QString> base;
        const char* code;
        const char* url;
    };
    // An existing code is replaced where it stands and further ones are dropped, so
    // code=1&ref=2&code=3 becomes code=AB&ref=2. Without a base there is no link at all; without a
    // code the base is returned as it is. An address that can't be parsed also comes back
    // unchanged instead of empty.
    const Case cases[] = {
        {std::nullopt, "AB", ""},
        {QStringLiteral("  "), "AB", ""},
        {QStringLiteral("https://x.example/r"), "", "https://x.example/r"},
        {QStringLiteral("https://x.example/r?ref=1&code=9"), "AB", "https://x.example/r?ref=1&code=AB"},
        {QStringLiteral("https://x.example/r?code=1&ref=2&code=3"), "AB", "https://x.example/r?code=AB&ref=2"},
        {QStringLiteral(" https://x.example/r "), "AB", "https://x.example/r?code=AB"},
        {QStringLiteral("https://x.example/r#top"), "AB", "https://x.example/r?code=AB#top"},
        {QStringLiteral("https://[bad"), "AB", "https://[bad"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inviteShareUrl(c.base, QString::fromLatin1(c.code)), QString::fromLatin1(c.url))
            << c.base.value_or("none").toStdString();
}

// Leniency covers just the blank field, so that no error appears before the user has typed
// anything. Every other text gets the same check in both modes.
TEST(WithdrawFormTest, ValidatesLenientlyWhileTypingAndStrictlyOnSubmit) {
    const QString belowMin =
        appText(QStringLiteral("withdraw.amount.belowMin"), {{QStringLiteral("limit"), "¥100.00"}});
    struct Case {
        const char* text;
        bool lenient;
        std::optional<QString> message;
    };
    // The available amount is 12345 cents and the minimum 10000. Both limits are inclusive: 100
    // and 123.45 pass, 99.99 is one cent too little and 123.46 one cent too much. Zero is reported
    // as invalid rather than as below the minimum, so the amount is parsed before it is compared.
    const Case cases[] = {
        {"", true, std::nullopt},
        {"  ", true, std::nullopt},
        {"", false, text("withdraw.amount.invalid")},
        {"0", true, text("withdraw.amount.invalid")},
        {"0.00", false, text("withdraw.amount.invalid")},
        {"99.99", true, belowMin},
        {"100", true, std::nullopt},
        {"123.45", false, std::nullopt},
        {"123.46", false, text("withdraw.exceed")},
        {"1e300", false, text("withdraw.amount.invalid")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validateWithdrawAmount(QString::fromLatin1(c.text), c.lenient, 12345, 10000), c.message)
            << c.text << " lenient " << c.lenient;
    EXPECT_EQ(validateWithdrawAmount("0.01", false, 12345, 1), std::nullopt) << "one cent is an amount";
}

// Each test gets a fresh stack, signed in with 1000 cents of commission. The sign-in precedes
// makeController because the controller's start hook sends its first requests at once.
class InviteControllerTest : public ::testing::Test {
protected:
    void SetUp() override { stack.signIn(); }
    InviteStack stack;
};

// The fake service holds 25 commissions, so pages of ten bring 10, 20 and then 25 rows.
TEST_F(InviteControllerTest, LoadsCodesStatisticsAndPagesOfTenUntilTheTotal) {
    InviteController& invite = stack.makeController();
    EXPECT_EQ(invite.status(), PageState::loaded);
    ASSERT_EQ(invite.codes().size(), 3);
    EXPECT_EQ(invite.codes()[0].code, "VESK2024");
    EXPECT_EQ(invite.codes()[2].code, "") << "the service's null code";
    EXPECT_EQ(invite.stats().available(), 1000);
    EXPECT_EQ(invite.details().size(), 10);
    EXPECT_TRUE(invite.hasMore());
    EXPECT_EQ(stack.bodiesTo(InviteApi::kDetailsPath).value(0), json(R"({"current": 1, "page_size": 10})"));

    stack.drive(invite.loadMore());
    EXPECT_EQ(invite.details().size(), 20);
    stack.drive(invite.loadMore());
    EXPECT_EQ(invite.details().size(), 25);
    EXPECT_EQ(invite.page(), 3);
    EXPECT_FALSE(invite.hasMore());
    // A fourth page would be empty. The count of three requests shows that the controller stops by
    // itself instead of asking and finding nothing.
    stack.drive(invite.loadMore());
    EXPECT_EQ(stack.requests(InviteApi::kDetailsPath), 3) << "no request once the total is loaded";
    EXPECT_EQ(stack.bodiesTo(InviteApi::kDetailsPath).value(2), json(R"({"current": 3, "page_size": 10})"));
    EXPECT_EQ(invite.details()[2].inviteCode.value_or(QString()), "VESK2024") << "the service's padded code is trimmed";
}

// With no total in the answer, the 10 items received serve as the total. Even a full page then
// ends the paging, since nothing says that more exist.
TEST_F(InviteControllerTest, APageWithoutATotalCountsItsOwnItems) {
    stack.answerNext(InviteApi::kDetailsPath, InviteStack::page(details(10), std::nullopt));
    InviteController& invite = stack.makeController();
    EXPECT_EQ(invite.details().size(), 10);
    EXPECT_FALSE(invite.hasMore());
}

// The total says 30 while only 10 rows ever arrive. Comparing the two alone would keep hasMore
// true and ask for further pages again and again, so an empty page ends the paging whatever the
// total says.
TEST_F(InviteControllerTest, AnEmptyNextPageEndsThePagingDespiteAStaleTotal) {
    stack.answerNext(InviteApi::kDetailsPath, InviteStack::page(details(10), FakeJson(30)));
    InviteController& invite = stack.makeController();
    ASSERT_TRUE(invite.hasMore());
    stack.answerNext(InviteApi::kDetailsPath, InviteStack::page(FakeJson::array(), FakeJson(30)));
    stack.drive(invite.loadMore());
    EXPECT_FALSE(invite.hasMore());
    // The empty page still counts as loaded.
    EXPECT_EQ(invite.page(), 2);
}

// Codes and statistics come from another path than the commissions, so one can fail without the
// other. The error has to be queued before makeController, whose start hook runs the refresh that
// is meant to fail.
TEST_F(InviteControllerTest, AFailingFirstDetailsPageKeepsCodesAndStatisticsAndShowsTheError) {
    stack.answerNext(InviteApi::kDetailsPath,
                     FakeAnswer::error(500, QStringLiteral("SERVER_ERROR"), QStringLiteral("Ledger offline")));
    InviteController& invite = stack.makeController();
    EXPECT_EQ(invite.status(), PageState::error);
    EXPECT_EQ(invite.errorMessage().value_or(QString()), "Ledger offline");
    EXPECT_EQ(invite.codes().size(), 3);
    EXPECT_EQ(invite.stats().available(), 1000);
    EXPECT_TRUE(invite.details().isEmpty());
}

TEST_F(InviteControllerTest, AFailingNextPageIsAToastAndChangesNothing) {
    InviteController& invite = stack.makeController();
    // Queued after the first load, so the error meets the request for page 2.
    stack.answerNext(InviteApi::kDetailsPath,
                     FakeAnswer::error(500, QStringLiteral("SERVER_ERROR"), QStringLiteral("Ledger offline")));
    stack.drive(invite.loadMore());
    EXPECT_EQ(invite.details().size(), 10);
    // The page number moves on only with a successful answer; had it become 2 here, the next try
    // would ask for page 3 and ten rows would be missing.
    EXPECT_EQ(invite.page(), 1);
    EXPECT_TRUE(invite.hasMore());
    EXPECT_FALSE(invite.loadingMore());
    EXPECT_EQ(stack.toasts.shown, QStringList{"error: Ledger offline"});
}

// Returns the amounts, not an id member: detailsFrom has copied each row's id into get_amount,
// which makes the two equal for its rows. It is of no use on rows from plain details, which all
// carry 100.
QList<qint64> detailIds(const InviteController& invite) {
    QList<qint64> ids;
    for (const InviteDetail& detail : invite.details()) ids << detail.getAmount;
    return ids;
}

FakeJson detailsFrom(int count, int first) {
    FakeJson items = details(count, first);
    // The amount tells the rows apart in the shown list.
    for (FakeJson& item : items) item["get_amount"] = item["id"];
    return items;
}

// The expected counterpart of detailsFrom, with the arguments the other way round: idsFrom(11, 10)
// matches detailsFrom(10, 11), both standing for 11 to 20.
QList<qint64> idsFrom(int first, int count) {
    QList<qint64> ids;
    for (int i = 0; i < count; ++i) ids << first + i;
    return ids;
}

// A refresh (a pull, a transfer, a withdrawal) while the next page loads:
// that page belongs to the list as it was and is dropped, whichever answer
// comes first, so paging goes on from page 2 of the new list.
TEST_F(InviteControllerTest, ARefreshWhileTheNextPageLoadsDropsThatPage) {
    struct Case {
        const char* name;
        std::chrono::milliseconds nextPageDelay;
        std::chrono::milliseconds firstPageDelay;
    };
    // The delays run in real time. In the first case the old page arrives after 100 ms, long
    // before the refresh is answered; in the second it arrives when the new first page has already
    // been shown.
    const Case cases[] = {
        {"the old next page answers first", 100ms, 500ms},
        {"the new first page answers first", 600ms, 0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stack.answerNext(InviteApi::kDetailsPath, InviteStack::page(detailsFrom(10, 1), FakeJson(25)));
        InviteController& invite = stack.makeController();
        ASSERT_EQ(detailIds(invite), idsFrom(1, 10));
        const int sent = stack.requests(InviteApi::kDetailsPath);
        stack.answerNext(InviteApi::kDetailsPath, InviteStack::page(detailsFrom(10, 11), FakeJson(25)),
                         c.nextPageDelay);
        stack.answerNext(InviteApi::kDetailsPath, InviteStack::page(detailsFrom(10, 1), FakeJson(25)),
                         c.firstPageDelay);
        // Both tasks have to be in flight together, so they are held in probes; drive would finish
        // the first before the second starts.
        TaskProbe<void> more(invite.loadMore());
        // The refresh may start only once the request for page 2 is out. Otherwise the two
        // requests could swap the queued answers, and their delays with them.
        ASSERT_TRUE(stack.waitFor([&] { return stack.requests(InviteApi::kDetailsPath) == sent + 1; }));
        TaskProbe<void> refreshing(invite.refresh());
        ASSERT_TRUE(stack.waitFor([&] { return more.isDone() && refreshing.isDone(); }));
        // Gives a page that was wrongly kept the chance to show up before the list is compared.
        stack.settle();
        EXPECT_EQ(detailIds(invite), idsFrom(1, 10));
        EXPECT_EQ(invite.page(), 1);
        EXPECT_TRUE(invite.hasMore());
        EXPECT_FALSE(invite.loadingMore());
        EXPECT_TRUE(stack.toasts.shown.isEmpty());

        stack.answerNext(InviteApi::kDetailsPath, InviteStack::page(detailsFrom(10, 11), FakeJson(25)));
        stack.drive(invite.loadMore());
        // The dropped page must not have moved the page number: the next request asks for page 2
        // again, and its rows 11 to 20 appear once.
        EXPECT_EQ(stack.bodiesTo(InviteApi::kDetailsPath).last(), json(R"({"current": 2, "page_size": 10})"));
        EXPECT_EQ(detailIds(invite), idsFrom(1, 20));
        EXPECT_EQ(invite.page(), 2);
        // The next round registers its own controller, so this one leaves the registry and is
        // released first. The reference held in this round is dangling from here on.
        ServiceRegistry::instance().remove<InviteController>();
        stack.controller.reset();
    }
}

// A refresh whose commissions request fails keeps the rows shown, and the
// pages they came from: the next page is the one after them.
TEST_F(InviteControllerTest, AFailedRefreshKeepsTheRowsAndTheirPage) {
    stack.answerNext(InviteApi::kDetailsPath, InviteStack::page(detailsFrom(10, 1), FakeJson(25)));
    InviteController& invite = stack.makeController();
    stack.answerNext(InviteApi::kDetailsPath, InviteStack::page(detailsFrom(10, 11), FakeJson(25)));
    stack.drive(invite.loadMore());
    ASSERT_EQ(invite.page(), 2);
    stack.answerNext(InviteApi::kDetailsPath,
                     FakeAnswer::error(500, QStringLiteral("SERVER_ERROR"), QStringLiteral("Ledger offline")));
    stack.drive(invite.refresh());
    // The same error on a first load gives PageState::error; with rows already on screen it is a
    // toast.
    EXPECT_EQ(invite.status(), PageState::loaded) << "the content stays";
    EXPECT_EQ(stack.toasts.shown, QStringList{"error: Ledger offline"});
    EXPECT_EQ(detailIds(invite), idsFrom(1, 20));
    EXPECT_EQ(invite.page(), 2);

    // Rows 21 to 25 complete the total of 25, so paging ends here.
    stack.answerNext(InviteApi::kDetailsPath, InviteStack::page(detailsFrom(5, 21), FakeJson(25)));
    stack.drive(invite.loadMore());
    EXPECT_EQ(stack.bodiesTo(InviteApi::kDetailsPath).last(), json(R"({"current": 3, "page_size": 10})"));
    EXPECT_EQ(detailIds(invite), idsFrom(1, 25));
    EXPECT_FALSE(invite.hasMore());
}

// The creation is guarded by a flag that is set as soon as the task starts, before the service has
// answered.
TEST_F(InviteControllerTest, CreatesOneCodeAtATimeAndShowsARefusal) {
    InviteController& invite = stack.makeController();
    // The prepared answer stands in for the fake's own handling, so this creation succeeds without
    // adding a code: there are still 3 afterwards. The delay keeps it running while the second
    // call is made.
    stack.answerNext(InviteApi::kSavePath, FakeAnswer::ok(true), 200ms);
    TaskProbe<void> first(invite.createCode());
    EXPECT_TRUE(invite.creatingCode());
    stack.drive(invite.createCode());
    stack.waitFor([&] { return first.isDone(); });
    EXPECT_EQ(stack.requests(InviteApi::kSavePath), 1) << "a creation during a creation does nothing";
    EXPECT_FALSE(invite.creatingCode());
    // One fetch belongs to the first load and one to the reload after the creation; the call that
    // did nothing adds none.
    EXPECT_EQ(stack.requests(InviteApi::kFetchPath), 2) << "codes and statistics reloaded";

    // With room for a fourth code, the next call really creates one, and the one after it meets
    // the limit.
    stack.invites().codeLimit = 4;
    stack.drive(invite.createCode());
    ASSERT_EQ(invite.codes().size(), 4) << "the fake made one code";
    stack.drive(invite.createCode());
    EXPECT_EQ(invite.codes().size(), 4);
    EXPECT_EQ(stack.toasts.shown.value(0), "error: " + QString::fromLatin1(FakeInvites::kCodeLimitMessage));
    EXPECT_EQ(invite.details().size(), 10) << "the commissions are not touched";
    EXPECT_EQ(invite.status(), PageState::loaded);
}

// The new amount is shown as soon as the transfer has succeeded. Otherwise the user would see the
// old 1000 until the reload answers, and could try to move the same money twice.
TEST_F(InviteControllerTest, ATransferLowersTheAvailableCommissionBeforeTheReloadAnswers) {
    InviteController& invite = stack.makeController();
    ASSERT_EQ(invite.stats().available(), 1000);
    // The reload after the transfer answers late, with what the service then holds.
    FakeJson reloaded = {{"codes", stack.invites().codes(stack.currentEmail)}, {"stat", {0, 0, 0, 10, 700}}};
    stack.answerNext(InviteApi::kFetchPath, FakeAnswer::ok(reloaded), 400ms);
    TaskProbe<bool> transfer(invite.transferToBalance(300));
    EXPECT_TRUE(invite.transferring());
    // The second fetch being out means the transfer itself is done; its answer is held for 400 ms,
    // which leaves time to look at the state in between.
    ASSERT_TRUE(stack.waitFor([&] { return stack.requests(InviteApi::kFetchPath) == 2; }));
    // Worked out locally as 1000 - 300. The reload then brings the same 700, so the shown figure
    // doesn't jump.
    EXPECT_EQ(invite.stats().available(), 700) << "shown before the reload answers";
    ASSERT_TRUE(stack.waitFor([&] { return transfer.isDone(); }));
    EXPECT_TRUE(transfer.result());
    EXPECT_FALSE(invite.transferring());
    EXPECT_EQ(stack.bodiesTo(UserApi::kTransferPath).value(0), json(R"({"transfer_amount": 300})"));
    EXPECT_EQ(stack.serviceAccount().commission, 700);
    EXPECT_EQ(stack.toasts.shown, QStringList{"success: " + text("invite.transfer.done")});
    ASSERT_TRUE(stack.account.user->userInfo()) << "the user info was reloaded";
    EXPECT_EQ(stack.account.user->userInfo()->commissionBalance, 700);
}

// One cent more than the 1000 available is refused by the service, so the local reduction must not
// have happened.
TEST_F(InviteControllerTest, ARefusedTransferKeepsTheStatisticsAndAnswersFalse) {
    InviteController& invite = stack.makeController();
    EXPECT_FALSE(stack.drive(invite.transferToBalance(1001)));
    EXPECT_EQ(invite.stats().available(), 1000);
    EXPECT_FALSE(invite.transferring());
    EXPECT_EQ(stack.toasts.shown, QStringList{"error: " + QString::fromLatin1(FakeInvites::kTransferExceedsMessage)});
    // Zero is turned away before any request, which is why the count stays at the one refused
    // transfer.
    EXPECT_FALSE(stack.drive(invite.transferToBalance(0))) << "less than a cent";
    EXPECT_EQ(stack.requests(UserApi::kTransferPath), 1);
}

// Runs no controller: it checks the fake that other tests rely on. The amount travels as whole
// cents, and 1000 - 250 leaves 750.
TEST_F(InviteControllerTest, TheFakeWithdrawalLowersTheCommissionAndOpensATicket) {
    const bool sent = stack.drive(stack.ticketApi->withdraw("alipay", "ida@pay.example", 250));
    EXPECT_TRUE(sent);
    EXPECT_EQ(stack.serviceAccount().commission, 750);
    const FakeJson& tickets = stack.envelope.service.ticketDesk().tickets(stack.currentEmail);
    EXPECT_EQ(fakeDemoTextIn(tickets.front()["subject"], FakeLanguage::enUS), FakeTicketDesk::kWithdrawSubject);
    EXPECT_EQ(stack.bodiesTo(TicketApi::kWithdrawPath).value(0),
              json(R"({"withdraw_method": "alipay", "withdraw_account": "ida@pay.example", "amount": 250})"));
    // Uses run instead of drive to get hold of the failure. 751 is one cent over the remaining 750
    // and must leave the balance as it is.
    EXPECT_TRUE(stack.envelope.run(stack.ticketApi->withdraw("alipay", "x", 751)).hasFailed())
        << "more than the commission is refused";
    EXPECT_EQ(stack.serviceAccount().commission, 750);
}
